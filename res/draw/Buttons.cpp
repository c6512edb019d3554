/*
 * Paints the dialogs' push buttons on top of a crop of the background they will sit on. The public
 * functions choose a colour tone, a caption and a shape; Start makes a paintable copy of the crop,
 * Body lays down shadow, face and highlights, and the caption goes on top. The finished picture is
 * flattened to 24 bits and then passed through WithoutKeyColour, which has to be the last step
 * because later drawing could bring pure black back. The captions need LoadFonts to have run.
 */
#include "Kit.h"
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace art {

namespace {

struct Tone {
    QColor top, bottom, edge, shadowText;
};

// The copy is in a format QPainter can blend in and keeps the device pixel ratio of the crop, so
// the drawing code works in logical pixels at either scale. The caller's image stays as it was.
QImage Start(const QImage& under) { return under.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// Rounded, softly lit body of a button filling the picture minus a 1-pixel margin.
void Body(QPainter& p, QSize size, qreal radius, const Tone& t) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel offsets put the 1-pixel outline on pixel centres at the top and sides. The
    // height gives up a further half pixel to make room for the shadow: on a 100 x 40 button the
    // body runs from y 0.5 to 39, and the shade, moved down by 1, ends exactly at 40.
    const QRectF outer(0.5, 0.5, size.width() - 1.0, size.height() - 1.5);
    // soft drop shadow on the panel below
    QPainterPath shade;
    shade.addRoundedRect(outer.translated(0, 1.0), radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 20, 40, 60));
    p.drawPath(shade);

    QPainterPath body;
    body.addRoundedRect(outer, radius, radius);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0.0, t.top);
    g.setColorAt(1.0, t.bottom);
    p.setBrush(g);
    p.setPen(QPen(t.edge, 1.0));
    p.drawPath(body);

    // gloss on the upper half and a bright rim just inside the top edge
    QPainterPath gloss;
    // Stops half way down the body: at height 40 it covers y 2 to 19.75, and its gradient ends at
    // 20. The radius shrinks by the same 1.5 as the inset, so the corners stay concentric with the
    // outline.
    gloss.addRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -outer.height() * 0.5), radius - 1.5, radius - 1.5);
    QLinearGradient gg(0, 0, 0, size.height() * 0.5);
    gg.setColorAt(0.0, QColor(255, 255, 255, 90));
    gg.setColorAt(1.0, QColor(255, 255, 255, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(gg);
    p.drawPath(gloss);
    QPainterPath rim;
    rim.addRoundedRect(outer.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
    p.drawPath(rim);
}

// The points are laid out around the centre c, and s mirrors them vertically, so one outline
// serves both directions. At size 20 the head is 20 wide and 10 tall with its base passing through
// c, and the shaft is 7.2 wide.
void Arrow(QPainter& p, QPointF c, qreal size, bool up, const QColor& fill) {
    const qreal h = size, headH = size * 0.5, headW = size * 0.5, shaft = size * 0.18;
    const qreal s = up ? 1.0 : -1.0;
    QPainterPath a;
    a.moveTo(c.x(), c.y() - s * h / 2);
    a.lineTo(c.x() + headW, c.y() - s * (h / 2 - headH));
    a.lineTo(c.x() + shaft, c.y() - s * (h / 2 - headH));
    a.lineTo(c.x() + shaft, c.y() + s * h / 2);
    a.lineTo(c.x() - shaft, c.y() + s * h / 2);
    a.lineTo(c.x() - shaft, c.y() - s * (h / 2 - headH));
    a.lineTo(c.x() - headW, c.y() - s * (h / 2 - headH));
    a.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(a);
}

QImage BigButton(const QImage& under, const Tone& t, bool up, const QString& label, const QString& sub) {
    QImage img = Start(under);
    QPainter p(&img);
    const QSize size = LogicalSize(img);
    Body(p, size, 9, t);

    // arrow in a disc on the left
    const QPointF c(29.5, size.height() / 2.0 - 0.5);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
    p.setBrush(QColor(255, 255, 255, 46));
    p.drawEllipse(c, 16.5, 16.5);
    Arrow(p, c + QPointF(0, 0.5), 20, up, QColor(255, 255, 255));

    // The disc ends at x = 29.5 + 16.5 = 46, so the text starts at 52; taking 58 off the width
    // leaves 6 pixels free on the right.
    const QRect textArea(52, 0, size.width() - 58, size.height() - 1);
    ShadowLabel(p, QRect(textArea.left(), 7, textArea.width(), 24), Qt::AlignCenter, label,
                MakeFont(Face::BodyBold, 16), Qt::white, t.shadowText);
    Label(p, QRect(textArea.left(), 30, textArea.width(), 16), Qt::AlignCenter, sub, MakeFont(Face::BodyBold, 11),
          QColor(255, 255, 255, 215));
    p.end();
    return WithoutKeyColour(Opaque(img));
}

QImage SmallButton(const QImage& under, const Tone& t, const QString& label, int pixelSize) {
    QImage img = Start(under);
    QPainter p(&img);
    const QSize size = LogicalSize(img);
    Body(p, size, 5, t);
    ShadowLabel(p, QRect(0, 0, size.width(), size.height() - 1), Qt::AlignCenter, label,
                MakeFont(Face::BodyBold, pixelSize), Qt::white, t.shadowText);
    p.end();
    return WithoutKeyColour(Opaque(img));
}

// Each Over tone is darker than the Away tone of the same hue, so a button darkens in its Over
// look.
const Tone kBlueOver{QColor(60, 122, 224), QColor(18, 64, 156), QColor(14, 46, 118), QColor(8, 30, 80)};
const Tone kBlueAway{QColor(108, 168, 244), QColor(44, 110, 210), QColor(34, 88, 176), QColor(16, 50, 120)};
const Tone kOrangeOver{QColor(246, 140, 48), QColor(198, 82, 10), QColor(150, 60, 8), QColor(110, 40, 4)};
const Tone kOrangeAway{QColor(255, 176, 92), QColor(232, 114, 30), QColor(196, 92, 20), QColor(130, 56, 8)};
const Tone kCrimson{QColor(214, 92, 82), QColor(164, 44, 38), QColor(124, 30, 26), QColor(90, 18, 14)};
const Tone kSlate{QColor(110, 130, 160), QColor(58, 76, 108), QColor(42, 56, 82), QColor(24, 34, 52)};

}  // namespace

QImage LoginButton(const QImage& under, Look look) {
    const Tone& t = look == Look::Over ? kBlueOver : kBlueAway;
    QImage img = Start(under);
    QPainter p(&img);
    const QSize size = LogicalSize(img);
    Body(p, size, 8, t);
    ShadowLabel(p, QRect(0, 0, size.width(), size.height() - 1), Qt::AlignCenter, QStringLiteral("로그인"),
                MakeFont(Face::BodyBold, 16), Qt::white, t.shadowText);
    p.end();
    return WithoutKeyColour(Opaque(img));
}

QImage UploadButton(const QImage& under, Look look) {
    return BigButton(under, look == Look::Over ? kBlueOver : kBlueAway, true, QStringLiteral("업로드"),
                     QStringLiteral("PC → 서버"));
}

QImage DownloadButton(const QImage& under, Look look) {
    return BigButton(under, look == Look::Over ? kOrangeOver : kOrangeAway, false, QStringLiteral("다운로드"),
                     QStringLiteral("서버 → PC"));
}

QImage DeleteAllButton(const QImage& under) {
    return SmallButton(under, kCrimson, QStringLiteral("업로드 된 파일 삭제"), 13);
}

QImage ResetButton(const QImage& under) { return SmallButton(under, kCrimson, QStringLiteral("PC 초기화"), 13); }

QImage BrowseButton(const QImage& under) { return SmallButton(under, kSlate, QStringLiteral("경로지정"), 13); }

QImage WithoutKeyColour(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y) {
        // Rows are fetched one by one because RGB888 lines are padded to a multiple of 4 bytes.
        // The call also detaches out, so the caller's image is not altered when the conversion had
        // nothing to do and shares its data.
        uchar* row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            uchar* px = row + 3 * x;
            // Only an exact (0, 0, 0) is lifted; (0, 0, 1) already differs from the key colour and
            // stays.
            if (px[0] == 0 && px[1] == 0 && px[2] == 0) px[0] = px[1] = px[2] = 1;
        }
    }
    return out;
}

}  // namespace art
