// The desktop icons (hicolor theme): the emblem drawn anew at every size the menus ask for.
#include "Icons.h"

#include "Kit.h"
#include "Pictures.h"
#include "Scenery.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <vector>

namespace art {

namespace {

// Three passes of a box blur on the alpha channel approach a Gaussian; enough for a shadow.
QImage BlurredAlpha(const QImage& shape, int radius) {
    const int w = shape.width(), h = shape.height();
    std::vector<int> a(size_t(w) * h), t(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = qAlpha(shape.pixel(x, y));
    auto pass = [&](std::vector<int>& from, std::vector<int>& to, bool across) {
        const int n = across ? w : h, lines = across ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> int& { return across ? from[size_t(l) * w + i] : from[size_t(i) * w + l]; };
            auto out = [&](int i) -> int& { return across ? to[size_t(l) * w + i] : to[size_t(i) * w + l]; };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? at(i) : 0;
            for (int i = 0; i < n; ++i) {
                out(i) = sum / (2 * radius + 1);
                const int leaving = i - radius, entering = i + radius + 1;
                if (leaving >= 0) sum -= at(leaving);
                if (entering < n) sum += at(entering);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(a, t, true);
        pass(t, a, false);
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.setPixel(x, y, qRgba(0, 0, 0, a[size_t(y) * w + x]));
    return out;
}

// 24 pixels: the shield and arrows on the pixel grid, as at 16, one step larger.
QImage GridEmblem24() {
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    auto shield = [](qreal l, qreal t, qreal r, qreal side, qreal tip) {
        const qreal mid = (l + r) / 2;
        QPainterPath s;
        s.moveTo(l, t);
        s.quadTo(mid - 3, t, mid, t - 1);
        s.quadTo(mid + 3, t, r, t);
        s.lineTo(r, side);
        s.cubicTo(r, side + 5.0, mid + 3.5, tip - 2.0, mid, tip);
        s.cubicTo(mid - 3.5, tip - 2.0, l, side + 5.0, l, side);
        s.closeSubpath();
        return s;
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QLinearGradient gold(0, 0, 0, 24);
    gold.setColorAt(0.0, QColor(255, 226, 140));
    gold.setColorAt(1.0, pal::kGoldDeep);
    p.setBrush(gold);
    p.drawPath(shield(2, 2, 22, 12, 24));
    QLinearGradient field(0, 0, 0, 24);
    field.setColorAt(0.0, QColor(64, 128, 226));
    field.setColorAt(1.0, QColor(22, 52, 120));
    p.setBrush(field);
    p.drawPath(shield(4, 3.6, 20, 12, 21.8));
    // The arrows sit on whole pixels so that they stay sharp: up on the left, down on the right.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor white(255, 255, 255), amber(255, 214, 120);
    for (int row = 0; row < 4; ++row) {
        p.fillRect(QRect(9 - row, 5 + row, 1 + 2 * row, 1), white);
        p.fillRect(QRect(12 + row, 13 + row, 7 - 2 * row, 1), amber);
    }
    p.fillRect(QRect(8, 9, 3, 8), white);
    p.fillRect(QRect(14, 5, 3, 8), amber);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// 64 pixels and up: the emblem with a soft shadow below it and light falling on its top half,
// so that it stands off both light and dark menus.
QImage LargeEmblem(int size) {
    const qreal margin = size / 32.0;
    const qreal h = size - 3 * margin, w = h * 0.88;
    QImage layer(size, size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    Emblem(p, QRectF((size - w) / 2.0, margin, w, h));
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QLinearGradient light(0, margin, 0, margin + h * 0.5);
    light.setColorAt(0.0, QColor(255, 255, 255, 70));
    light.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(0, 0, size, margin + h * 0.5), light);
    p.end();

    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter q(&img);
    q.setOpacity(0.45);
    q.drawImage(QPointF(0, margin * 1.2), BlurredAlpha(layer, qMax(1, size / 48)));
    q.setOpacity(1.0);
    q.drawImage(0, 0, layer);
    q.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QImage DesktopIcon(int size) {
    if (size == 16 || size == 32 || size == 48) return ProgramIcon(size);
    if (size == 24) return GridEmblem24();
    return LargeEmblem(size);
}

}  // namespace art
