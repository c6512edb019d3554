#include "Kit.h"
#include "Pictures.h"
#include "Scenery.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace art {

QImage ProgressStrip()
{
    static const QRgb kColumn[8] = {qRgb(0, 11, 26),   qRgb(95, 173, 209), qRgb(50, 136, 182),
                                    qRgb(46, 127, 172), qRgb(40, 116, 160), qRgb(35, 106, 148),
                                    qRgb(29, 98, 138),  qRgb(0, 3, 10)};
    QImage img(1, 8, QImage::Format_RGB888);
    for (int y = 0; y < 8; ++y)
        img.setPixel(0, y, kColumn[y]);
    return img;
}

QImage HandCursor()
{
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
void SmallEmblem(QPainter& p)
{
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
    p.drawPath(shield(2, 1, 14, 9, 14.4));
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

} // namespace

QImage ProgramIcon(int size)
{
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
    Emblem(p, QRectF((size - w) / 2.0, 0, w, h));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace art
