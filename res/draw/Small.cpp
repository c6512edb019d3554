/*
 * Builds the small pictures in memory and returns each by value: the progress strip, the hand
 * cursor and the emblem icon. Strip and cursor take a scale, which sets how many device pixels one
 * logical pixel gets, while the icon takes its final size in pixels. The 1x cursor is set pixel by
 * pixel and the 16-pixel icon is laid out on whole pixels; larger ones are painted as smooth
 * shapes. Painted images use the premultiplied format and are converted to ARGB32 once the painter
 * has ended.
 */
#include "Kit.h"
#include "Pictures.h"
#include "Scenery.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace art {

QImage ProgressStrip(int scale) {
    static const QRgb kColumn[8] = {qRgb(0, 11, 26),    qRgb(95, 173, 209), qRgb(50, 136, 182), qRgb(46, 127, 172),
                                    qRgb(40, 116, 160), qRgb(35, 106, 148), qRgb(29, 98, 138),  qRgb(0, 3, 10)};
    // Each colour is one logical row; at 2x that row is two device rows of the same colour.
    QImage img(scale, 8 * scale, QImage::Format_RGB888);
    img.setDevicePixelRatio(scale);
    // At scale 2 the image is 2 × 16: y = 0 and 1 take kColumn[0], y = 14 and 15 take kColumn[7],
    // so the index stays inside the table.
    for (int y = 0; y < 8 * scale; ++y)
        for (int x = 0; x < scale; ++x) img.setPixel(x, y, kColumn[y / scale]);
    return img;
}

namespace {

// The hand of the 1x grid below as outlines through its pixel centres, for finer grids: the
// silhouette, then the lines between thumb and fingers. The fingertip is flat so that the hot
// spot's pixel lies wholly on the outline.
void HandOutline(QPainter& p) {
    // Row 0 of the grid becomes y = 0.5, and the pen, 1 wide, then covers y from 0 to 1 just as
    // that row does. At 2x the hot spot is device pixel (10, 0), which lies wholly inside this
    // stroke.
    QPainterPath hand;
    hand.moveTo(3.5, 1.5);
    hand.quadTo(3.5, 0.5, 4.5, 0.5);
    hand.lineTo(6.5, 0.5);
    hand.quadTo(7.5, 0.5, 7.5, 1.5);
    hand.lineTo(7.5, 5.5);
    hand.lineTo(10.5, 5.5);
    hand.quadTo(11.5, 5.5, 11.5, 6.5);
    hand.lineTo(14.5, 6.5);
    hand.quadTo(15.5, 6.5, 15.5, 7.5);
    hand.lineTo(16.5, 7.5);
    hand.quadTo(17.5, 7.5, 17.5, 8.5);
    hand.lineTo(18.5, 9.5);
    hand.lineTo(18.5, 15.5);
    hand.lineTo(17.5, 16.5);
    hand.lineTo(17.5, 18.5);
    hand.lineTo(16.5, 19.5);
    hand.lineTo(16.5, 21.5);
    hand.lineTo(4.5, 21.5);
    hand.lineTo(4.5, 20.0);
    hand.lineTo(0.5, 12.5);
    hand.lineTo(0.5, 10.5);
    hand.quadTo(0.5, 9.5, 1.5, 9.5);
    hand.lineTo(3.5, 9.5);
    hand.closeSubpath();

    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(Qt::black, 1.0);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::white);
    p.drawPath(hand);
    // These lines come after the path, whose white fill would hide them. This one carries the
    // finger's left edge down to row 11, as column 3 does in the grid.
    p.drawLine(QPointF(3.5, 9.5), QPointF(3.5, 11.5));
    const QPointF fingerGaps[] = {{7.5, 5.5}, {11.5, 6.5}, {15.5, 7.5}};
    for (const QPointF& top : fingerGaps) p.drawLine(top, QPointF(top.x(), 10.5));
}

}  // namespace

QImage HandCursor(int scale) {
    if (scale != 1) {
        QImage img(QSize(32, 32) * scale, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set before the painter opens, HandOutline can keep its 1x coordinates and
        // still land on the finer grid.
        img.setDevicePixelRatio(scale);
        img.fill(Qt::transparent);
        QPainter p(&img);
        HandOutline(p);
        p.end();
        return img.convertToFormat(QImage::Format_ARGB32);
    }

    // X outline, o fill, . transparent; the fingertip is the hot spot (5, 0).
    static const char* const kRows[] = {
        "....XXX",
        "...XoooX",
        "...XoooX",
        "...XoooX",
        "...XoooX",
        "...XoooXXXX",
        "...XoooXoooXXX",
        "...XoooXoooXoooXX",
        "...XoooXoooXoooXoX",
        ".XXXoooXoooXoooXooX",
        "XooXoooXoooXoooXooX",
        "XooXooooooooooooooX",
        "XoooooooooooooooooX",
        ".XooooooooooooooooX",
        ".XooooooooooooooooX",
        "..XoooooooooooooooX",
        "..XooooooooooooooX",
        "...XoooooooooooooX",
        "...XoooooooooooooX",
        "....XoooooooooooX",
        "....XoooooooooooX",
        "....XXXXXXXXXXXXX",
    };
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. The loop sets only X and o, so the dots, the space
    // right of each row and the lines below the last row rely on this fill.
    img.fill(Qt::transparent);
    int y = 0;
    for (const char* row : kRows) {
        for (int x = 0; row[x]; ++x) {
            if (row[x] == 'X')
                img.setPixel(x, y, qRgba(0, 0, 0, 255));
            else if (row[x] == 'o')
                img.setPixel(x, y, qRgba(255, 255, 255, 255));
        }
        ++y;
    }
    return img;
}

namespace {

// At 16 pixels the emblem is laid out on the pixel grid so that it stays sharp.
void SmallEmblem(QPainter& p) {
    // Straight sides run down to side, then two mirrored curves meet at tip on the centre line.
    auto shield = [](qreal l, qreal t, qreal r, qreal side, qreal tip) {
        QPainterPath s;
        s.moveTo(l, t);
        s.lineTo(r, t);
        s.lineTo(r, side);
        s.cubicTo(r, side + 3.0, (l + r) / 2 + 2.0, tip - 1.5, (l + r) / 2, tip);
        s.cubicTo((l + r) / 2 - 2.0, tip - 1.5, l, side + 3.0, l, side);
        s.closeSubpath();
        return s;
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QLinearGradient gold(0, 0, 0, 16);
    gold.setColorAt(0.0, QColor(255, 226, 140));
    gold.setColorAt(1.0, pal::kGoldDeep);
    p.setBrush(gold);
    p.drawPath(shield(1, 0, 15, 9, 16));
    QLinearGradient field(0, 0, 0, 16);
    field.setColorAt(0.0, QColor(64, 128, 226));
    field.setColorAt(1.0, QColor(22, 52, 120));
    p.setBrush(field);
    // Lies 1 pixel inside the gold shape at the top and sides and 1.6 at the tip, so the gold left
    // uncovered forms the rim.
    p.drawPath(shield(2, 1, 14, 9, 14.4));
    // The arrows are whole-pixel bars. The left one widens 2, 4, 6 over rows 3 to 5 and has its
    // shaft in rows 6 to 11; the right one is the same shape upside down.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor white(255, 255, 255), amber(255, 214, 120);
    p.fillRect(QRect(4, 3, 2, 1), white);
    p.fillRect(QRect(3, 4, 4, 1), white);
    p.fillRect(QRect(2, 5, 6, 1), white);
    p.fillRect(QRect(4, 6, 2, 6), white);
    p.fillRect(QRect(10, 3, 2, 6), amber);
    p.fillRect(QRect(8, 9, 6, 1), amber);
    p.fillRect(QRect(9, 10, 4, 1), amber);
    p.fillRect(QRect(10, 11, 2, 1), amber);
}

}  // namespace

QImage ProgramIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    if (size == 16) {
        SmallEmblem(p);
        p.end();
        return img.convertToFormat(QImage::Format_ARGB32);
    }
    const qreal h = size;
    const qreal w = size * 0.88;
    // Full height and centred across: at 32 pixels w is 28.16 and the box starts at x = 1.92.
    Emblem(p, QRectF((size - w) / 2.0, 0, w, h));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace art
