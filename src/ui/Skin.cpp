/*
 * Supplies the look shared by the dialogs: pictures from the compiled-in resources, cursors, the
 * palette, fonts and icon. The picture loaders register the resources themselves, so callers need
 * no set-up first. SkinImage holds a picture at both sizes and chooses between them at each draw
 * by the ratio of the device really painted on. DressDialog and DressButton put these parts
 * together for a whole window or button.
 */
#include "ui/Skin.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <cmath>

#include "ParloResources.h"
#include "ui/CSkinButton.h"

namespace parlo::ui {

// The flag makes repeated calls cheap, which lets each loader call this before it opens a
// ":/skin/" path.
void InitSkinResources() {
    static bool done = false;
    if (!done) {
        InitParloResources();
        done = true;
    }
}

// An id without a picture gives a null image, which CSkinButton::SetBitmaps treats as absent.
QImage SkinPicture(int id) {
    InitSkinResources();
    return QImage(QStringLiteral(":/skin/%1.png").arg(id));
}

QImage SkinPicture2x(int id) {
    InitSkinResources();
    QImage image(QStringLiteral(":/skin/%1@2x.png").arg(id));
    // The file does not carry the ratio to the painter by itself; with 2 set, 200x100 pixels cover
    // 100x50 logical ones and line up with the 1x picture.
    image.setDevicePixelRatio(2);
    return image;
}

QPixmap HandCursorPixmap() {
    InitSkinResources();
    return QPixmap(QString::fromLatin1(skin::kHandCursor));
}

QPixmap HandCursorPixmap2x() {
    InitSkinResources();
    QPixmap pixmap(QStringLiteral(":/skin/cursor_hand@2x.png"));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

qreal PaintRatio(const QPainter& p) {
    // Painting into a grab or an image is redirected away from the widget: the engine's device
    // is where the pixels land.
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : p.device();
    return target ? target->devicePixelRatio() : 1.0;
}

SkinImage::SkinImage(int id) : normal_(SkinPicture(id)), doubled_(SkinPicture2x(id)) {}

// Any ratio above 1 takes the doubled picture, 1.25 as well as 2, since shrinking keeps more
// detail than enlarging. If it could not be loaded, the normal one is used at every ratio.
const QImage& SkinImage::ForRatio(qreal ratio) const { return ratio > 1.0 && !doubled_.isNull() ? doubled_ : normal_; }

void SkinImage::Draw(QPainter& p, QPoint at) const {
    const qreal ratio = PaintRatio(p);
    const QImage& image = ForRatio(ratio);
    p.save();
    // Between 1x and 2x (150 %) the 2x picture is filtered down, not sampled.
    p.setRenderHint(QPainter::SmoothPixmapTransform, ratio != image.devicePixelRatio());
    p.drawImage(at, image);
    p.restore();
}

// Stretches the whole picture to `target` without keeping its proportions. Only the doubled
// picture is smoothed, and only when its ratio differs from the device's; the normal one is
// stretched with hard pixel edges.
void SkinImage::Draw(QPainter& p, const QRect& target) const {
    const qreal ratio = PaintRatio(p);
    const QImage& image = ForRatio(ratio);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, &image == &doubled_ && ratio != image.devicePixelRatio());
    p.drawImage(target, image);
    p.restore();
}

QPalette SkinPalette() {
    struct Role {
        QPalette::ColorRole role;
        QColor normal, disabled;
    };
    const QColor black(0, 0, 0), white(255, 255, 255), face(240, 240, 240), greyText(120, 120, 120);
    const QColor highlight(0, 120, 215);
    // Disabled text turns grey, and a disabled Base takes the face colour, so a disabled field
    // blends into the dialog.
    const Role roles[] = {
        {QPalette::WindowText, black, greyText},
        {QPalette::Button, face, face},
        {QPalette::Light, white, white},
        {QPalette::Midlight, {227, 227, 227}, {227, 227, 227}},
        {QPalette::Dark, {160, 160, 160}, {160, 160, 160}},
        {QPalette::Mid, {160, 160, 160}, {160, 160, 160}},
        {QPalette::Text, black, greyText},
        {QPalette::BrightText, white, white},
        {QPalette::ButtonText, black, greyText},
        {QPalette::Base, white, face},
        {QPalette::Window, face, face},
        {QPalette::Shadow, {105, 105, 105}, {105, 105, 105}},
        {QPalette::Highlight, highlight, {204, 204, 204}},
        {QPalette::HighlightedText, white, white},
        {QPalette::Link, {0, 0, 255}, {0, 0, 255}},
        {QPalette::LinkVisited, {128, 0, 128}, {128, 0, 128}},
        {QPalette::AlternateBase, {245, 245, 245}, {245, 245, 245}},
        {QPalette::ToolTipBase, {255, 255, 220}, {255, 255, 220}},
        {QPalette::ToolTipText, black, black},
        {QPalette::PlaceholderText, greyText, greyText},
    };
    QPalette pal;
    // Every role of every group is set, so nothing falls back to the desktop's palette; a role
    // newer than this table follows the highlight.
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = static_cast<QPalette::ColorRole>(r);
        QColor normal = highlight, disabled = highlight;
        for (const Role& known : roles)
            if (known.role == role) normal = known.normal, disabled = known.disabled;
        pal.setColor(QPalette::Active, role, normal);
        // Inactive equals Active, so a selection keeps its colour when the window loses the focus.
        pal.setColor(QPalette::Inactive, role, normal);
        pal.setColor(QPalette::Disabled, role, disabled);
    }
    return pal;
}

// Call this before the dialog is shown: setWindowFlags hides a visible window. CustomizeWindowHint
// turns off the default decorations, so only the title, system menu and close button named here
// are asked for, with no minimise or maximise. Font and palette pass on to the child controls.
void DressDialog(QDialog* dialog, QSize clientSize) {
    dialog->setWindowTitle(QStringLiteral("Parlo"));
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    dialog->setFont(DialogFont());
    dialog->setPalette(SkinPalette());
    dialog->setFixedSize(clientSize);
}

// SetBitmaps has to precede SetHiDpiBitmaps: it stores the key colours the 2x set is keyed with
// and clears any 2x pictures already there. Its update() also covers SetTransparent, which is told
// not to repaint.
void DressButton(CSkinButton* button, int over, int away, int pressed) {
    button->SetCursorPixmap(HandCursorPixmap(), kHandHotSpot, HandCursorPixmap2x());
    button->SetDrawBorder(false);
    button->SetTransparent(false);
    button->SetBitmaps(SkinPicture(over), kKeyColour, SkinPicture(away), kKeyColour, SkinPicture(pressed), kKeyColour);
    button->SetHiDpiBitmaps(SkinPicture2x(over), SkinPicture2x(away), SkinPicture2x(pressed));
}

QIcon AppIcon() {
    InitSkinResources();
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/skin/icon_%1.png").arg(size), QSize(size, size));
    return icon;
}

// The order is the order of preference. The first two names are listed even when not installed, as
// Qt passes over a family it cannot find; the others are added only when present, without
// duplicates.
static QStringList KoreanFamilies() {
    QStringList families{QStringLiteral("굴림"), QStringLiteral("Gulim")};
    const QStringList installed = QFontDatabase::families();
    for (const char* name : {"NanumGothic", "Nanum Gothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"})
        if (installed.contains(QString::fromUtf8(name))) families << QString::fromUtf8(name);
    // Anything that says it can write Korean.
    for (const QString& f : QFontDatabase::families(QFontDatabase::Korean))
        if (!families.contains(f)) families << f;
    return families;
}

QFont DialogFont() {
    QFont f;
    f.setFamilies(KoreanFamilies());
    // A point size follows the screen's logical resolution: 9 points are 12 pixels at 96 dpi.
    f.setPointSize(9);
    return f;
}

// Finds the largest pixel size whose full line height fits `cellHeight`, trying downwards from it.
// With a face 1.25 times as high as its pixel size, a cell of 20 ends at 16. The search stops at 2
// even if that is still too high, and a `cellHeight` of 1 or less leaves the default size.
QFont BoldFont(int cellHeight) {
    QFont f;
    f.setFamilies(KoreanFamilies());
    f.setBold(true);
    // A pixel size names the em square; the cell adds the face's ascent and descent beyond it.
    for (int px = cellHeight; px > 1; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= cellHeight) break;
    }
    return f;
}

}  // namespace parlo::ui
