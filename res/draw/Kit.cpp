/*
 * Loads the font files and supplies the image, box and text primitives the pictures are built
 * from. LoadFonts stores the family names that MakeFont later reads, so it has to succeed before
 * text is drawn. Image sizes and rectangles are in logical pixels; the scale travels with each
 * image as its device pixel ratio, which LogicalSize and DeviceRect read back.
 */
#include "Kit.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>

namespace art {

namespace {
QString g_body;
QString g_title;
QString g_control;

// Registers one font file with the application. Qt reports failure as a negative id, which is
// treated like a file without families. A null family means the name is not wanted; error must
// always point to a string.
bool Add(const QString& path, QString* family, QString* error) {
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        *error = "cannot load font " + path;
        return false;
    }
    if (family) *family = families.first();
    return true;
}
}  // namespace

bool LoadFonts(const QString& dir, QString* error) {
    // The chain stops at the first file that fails, so error names that one. The bold files pass
    // no family: they are registered so that setBold in MakeFont finds a real bold face under the
    // regular family's name.
    return Add(dir + "/NanumBarunGothic.ttf", &g_body, error) &&
           Add(dir + "/NanumBarunGothicBold.ttf", nullptr, error) &&
           Add(dir + "/NanumSquareRoundB.ttf", &g_title, error) && Add(dir + "/NanumGothic.ttf", &g_control, error) &&
           Add(dir + "/NanumGothicBold.ttf", nullptr, error);
}

QFont MakeFont(Face face, int pixelSize) {
    const QString& family = face == Face::Title                                    ? g_title
                            : (face == Face::Control || face == Face::ControlBold) ? g_control
                                                                                   : g_body;
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(face == Face::BodyBold || face == Face::Title || face == Face::ControlBold);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QImage NewImage(QSize size, const QColor& fill, int scale) {
    QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(fill);
    return img;
}

QSize LogicalSize(const QImage& image) { return image.deviceIndependentSize().toSize(); }

// Assumes a whole-number scale. At scale 2 the logical rectangle (10, 5, 20 x 8) becomes (20, 10,
// 40 x 16).
QRect DeviceRect(const QImage& image, const QRect& logical) {
    const int s = qRound(image.devicePixelRatio());
    return QRect(logical.topLeft() * s, logical.size() * s);
}

QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_RGB888); }

void Frame(QPainter& p, const QRect& r, const QColor& c) {
    // The corner pixels belong to two strips each, so a translucent colour would come out stronger
    // there.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

void InputBox(QPainter& p, const QRect& r) {
    p.fillRect(r, Qt::white);
    Frame(p, r, pal::kFieldEdge);
    // soft inset: a faint line under the top edge
    p.fillRect(QRect(r.left() + 1, r.top() + 1, r.width() - 2, 1), QColor(226, 231, 238));
}

void RoundBox(QPainter& p, const QRectF& r, qreal radius, const QBrush& fill, const QColor& edge) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // Insetting by half a pixel centres the 1-pixel pen on the outermost pixels, so the edge stays
    // inside r. An invalid edge colour means no outline.
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(edge.isValid() ? QPen(edge, 1.0) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawPath(path);
    p.restore();
}

void Label(QPainter& p, const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour) {
    p.save();
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, flags, text);
    p.restore();
}

void ShadowLabel(QPainter& p, const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour,
                 const QColor& shadow) {
    // a faint halo rather than a drop shadow: an offset copy would read as an
    // underline below the flat bottom strokes of Hangul
    QColor soft = shadow;
    // An opaque shadow gets alpha 255 / 6 = 42 per copy; the four shifted copies overlap and add
    // up around the glyphs.
    soft.setAlpha(shadow.alpha() / 6);
    for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        Label(p, r.translated(d), flags, text, font, soft);
    Label(p, r, flags, text, font, colour);
}

// Alpha is ignored and the result is opaque. t is not clamped, so it should stay within 0 to 1.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

}  // namespace art
