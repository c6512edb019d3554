/*
 * Draws the scenic parts of the pictures as vector shapes: a night landscape, a shield emblem and
 * the lettered name. NightBanner paints from back to front, so sky, glow, stars, moon, far ridge,
 * keep and hill each cover what came before. One seeded generator is handed through the stars and
 * the ridge in turn, so an extra draw from it changes everything random that follows. Sizes derive
 * from the given rectangle, and the public functions restore the painter's state when done.
 */
#include "Scenery.h"

#include "Kit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace art {

namespace {

// Small deterministic generator, so that every redraw gives the same sky.
struct Lcg {
    // Updated by unsigned arithmetic, which wraps on overflow; the generator relies on that.
    unsigned state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        // The low 8 bits, the least random ones in such a generator, are dropped. The remaining 24
        // give a value from 0 up to but not including 1: state 0 steps to 1013904223, which yields
        // about 0.236.
        return double(state >> 8) / double(1u << 24);
    }
};

// Builds a closed zigzag silhouette from left to right. It overshoots r by a few pixels at the
// sides and bottom so that no antialiased border shows, and it relies on the caller's clip to hide
// the excess. peaks must be at least 1.
QPainterPath Ridge(const QRect& r, double baseY, double amplitude, int peaks, Lcg& rng) {
    QPainterPath path;
    path.moveTo(r.left() - 2, r.bottom() + 2);
    // With a width of 471 and 6 peaks, each step is 475 / 6, about 79 pixels.
    const double step = double(r.width() + 4) / peaks;
    double x = r.left() - 2;
    path.lineTo(x, baseY);
    for (int i = 0; i < peaks; ++i) {
        // The summit falls between 35% and 65% of the step, so it never meets a valley. It rises
        // by 45% to 100% of the amplitude, the valleys by at most 15%; y grows downwards, hence
        // the subtraction.
        const double peakX = x + step * (0.35 + 0.3 * rng.Next());
        const double peakY = baseY - amplitude * (0.45 + 0.55 * rng.Next());
        const double nextX = x + step;
        const double valleyY = baseY - amplitude * 0.15 * rng.Next();
        path.lineTo(peakX, peakY);
        path.lineTo(nextX, valleyY);
        x = nextX;
    }
    path.lineTo(r.right() + 2, r.bottom() + 2);
    path.closeSubpath();
    return path;
}

// Measures are in units of s, with cx as the middle and groundY as the foot. The keep spans 40
// units across the towers and stands 39 units high: a 28-unit middle tower under an 11-unit roof.
void Keep(QPainter& p, double cx, double groundY, double s, const QColor& c, const QColor& light) {
    QPainterPath path;
    // walls and towers, drawn from the left
    path.addRect(cx - 16 * s, groundY - 12 * s, 32 * s, 12 * s);
    path.addRect(cx - 20 * s, groundY - 20 * s, 8 * s, 20 * s);
    path.addRect(cx + 12 * s, groundY - 20 * s, 8 * s, 20 * s);
    path.addRect(cx - 5 * s, groundY - 28 * s, 10 * s, 28 * s);
    auto roof = [&](double left, double width, double top, double height) {
        QPainterPath t;
        // The eaves stick out one unit beyond the tower on each side.
        t.moveTo(left - 1 * s, top);
        t.lineTo(left + width / 2, top - height);
        t.lineTo(left + width + 1 * s, top);
        t.closeSubpath();
        path.addPath(t);
    };
    roof(cx - 20 * s, 8 * s, groundY - 20 * s, 8 * s);
    roof(cx + 12 * s, 8 * s, groundY - 20 * s, 8 * s);
    roof(cx - 5 * s, 10 * s, groundY - 28 * s, 11 * s);
    // battlements of the wall
    for (int i = 0; i < 4; ++i) path.addRect(cx - 11 * s + i * 6.5 * s, groundY - 15 * s, 3 * s, 3 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path.simplified());
    // lit windows
    p.setBrush(light);
    // The windows are painted after the silhouette because they lie on top of it; the last
    // rectangle is the doorway, which reaches down to the ground line.
    p.drawRect(QRectF(cx - 1.2 * s, groundY - 22 * s, 2.4 * s, 3.5 * s));
    p.drawRect(QRectF(cx - 17 * s, groundY - 15 * s, 2 * s, 3 * s));
    p.drawRect(QRectF(cx + 15 * s, groundY - 15 * s, 2 * s, 3 * s));
    p.drawRect(QRectF(cx - 2 * s, groundY - 9 * s, 4 * s, 9 * s));
}

}  // namespace

void NightBanner(QPainter& p, const QRect& r, unsigned seed) {
    p.save();
    // The glow, halo, ridge and hill all reach beyond r, so without the clip they would spill onto
    // the rest of the picture.
    p.setClipRect(r);
    p.setRenderHint(QPainter::Antialiasing, true);
    Lcg rng{seed};

    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0.0, pal::kNightTop);
    sky.setColorAt(0.75, pal::kNightBottom);
    sky.setColorAt(1.0, QColor(70, 96, 150));
    p.fillRect(r, sky);

    // warm glow behind the hills on the right
    const QPointF glowAt(r.left() + r.width() * 0.78, r.bottom() - r.height() * 0.15);
    QRadialGradient glow(glowAt, r.height() * 1.1);
    glow.setColorAt(0.0, QColor(255, 190, 110, 120));
    glow.setColorAt(0.5, QColor(220, 130, 90, 40));
    // The last stop has to be fully transparent: the gradient's final colour continues beyond its
    // radius, and the fill covers the whole banner.
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(r, glow);

    // stars, denser and brighter towards the top
    p.setPen(Qt::NoPen);
    // The count follows the area: a banner of 471 x 100 gets 47100 / 260 = 181 stars.
    const int stars = r.width() * r.height() / 260;
    for (int i = 0; i < stars; ++i) {
        const double x = r.left() + rng.Next() * r.width();
        // The power pulls values towards 0, the top edge. A draw of 0.5 becomes about 0.33, which
        // places the star at 26% of the height; the factor 0.8 keeps the lowest fifth free of star
        // centres.
        const double yf = std::pow(rng.Next(), 1.6);
        const double y = r.top() + yf * r.height() * 0.8;
        const double size = 0.5 + rng.Next() * (rng.Next() > 0.9 ? 1.0 : 0.5);
        // Alpha ranges from 92 to 230 at the top and shrinks to a fifth of that at the lowest
        // stars.
        p.setBrush(QColor(255, 255, 255, int(230 * (1.0 - yf * 0.8) * (0.4 + 0.6 * rng.Next()))));
        p.drawEllipse(QPointF(x, y), size, size);
    }

    // moon with a halo
    const QPointF moon(r.left() + r.width() * 0.86, r.top() + r.height() * 0.3);
    const double mr = r.height() * 0.13;
    QRadialGradient halo(moon, mr * 4);
    halo.setColorAt(0.0, QColor(255, 244, 214, 110));
    halo.setColorAt(1.0, QColor(255, 244, 214, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, mr * 4, mr * 4);
    // The centre of the gradient is shifted up and to the left, so the disc looks lit from that
    // side.
    QRadialGradient disc(moon - QPointF(mr * 0.3, mr * 0.3), mr * 1.2);
    disc.setColorAt(0.0, QColor(255, 251, 236));
    disc.setColorAt(1.0, QColor(240, 222, 176));
    p.setBrush(disc);
    p.drawEllipse(moon, mr, mr);

    // far range, near range
    const double h = r.height();
    QLinearGradient far(0, r.top() + h * 0.45, 0, r.bottom());
    far.setColorAt(0.0, QColor(66, 96, 150));
    far.setColorAt(1.0, QColor(40, 64, 110));
    p.setBrush(far);
    // Summits reach between 0.44 and about 0.63 of the banner height, counted from the top. Wide
    // banners get a peak for every 70 pixels, narrow ones at least four.
    p.drawPath(Ridge(r, r.top() + h * 0.78, h * 0.34, qMax(4, r.width() / 70), rng));

    QLinearGradient nearGrad(0, r.top() + h * 0.6, 0, r.bottom());
    nearGrad.setColorAt(0.0, QColor(26, 44, 80));
    nearGrad.setColorAt(1.0, QColor(14, 26, 50));
    const QColor nearColour(22, 38, 70);
    // hill carrying the keep
    const double keepX = r.left() + r.width() * 0.7;
    const double groundY = r.top() + h * 0.8;
    // Drawn before the hill and sunk one pixel below its crest, so the hill covers the foot and no
    // sky shows between them.
    Keep(p, keepX, groundY + 1, h / 95.0, nearColour, QColor(255, 206, 120));
    QPainterPath hill;
    hill.moveTo(r.left() - 2, r.bottom() + 2);
    hill.lineTo(r.left() - 2, r.top() + h * 0.9);
    // This curve and the next meet at keepX with their control points level at groundY, which
    // makes the crest smooth and flat under the keep.
    hill.cubicTo(r.left() + r.width() * 0.3, r.top() + h * 0.86, keepX - h * 0.5, groundY, keepX, groundY);
    hill.cubicTo(keepX + h * 0.5, groundY, r.left() + r.width() * 0.86, r.top() + h * 0.84, r.right() + 2,
                 r.top() + h * 0.9);
    hill.lineTo(r.right() + 2, r.bottom() + 2);
    hill.closeSubpath();
    p.setBrush(nearGrad);
    p.drawPath(hill);

    // a gold rule closes the banner
    QLinearGradient rule(r.left(), 0, r.right(), 0);
    rule.setColorAt(0.0, pal::kGoldDeep);
    rule.setColorAt(0.5, pal::kGold);
    rule.setColorAt(1.0, pal::kGoldDeep);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The two bottom rows of r, painted last so that the hill does not cover them, and without
    // antialiasing to keep the line sharp.
    p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), rule);
    p.restore();
}

void Emblem(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(box.topLeft());
    const double w = box.width(), h = box.height();
    // Maps fractions of the box to pixels, so the emblem takes on whatever proportions the
    // caller's box has.
    auto pt = [&](double x, double y) { return QPointF(x * w, y * h); };
    QPainterPath shield;
    shield.moveTo(pt(0.5, 0.0));
    shield.quadTo(pt(0.72, 0.09), pt(0.96, 0.09));
    shield.lineTo(pt(0.96, 0.46));
    shield.cubicTo(pt(0.96, 0.74), pt(0.74, 0.9), pt(0.5, 1.0));
    shield.cubicTo(pt(0.26, 0.9), pt(0.04, 0.74), pt(0.04, 0.46));
    shield.lineTo(pt(0.04, 0.09));
    shield.quadTo(pt(0.28, 0.09), pt(0.5, 0.0));
    shield.closeSubpath();

    // gold rim, then the blue field inset by the rim width
    QLinearGradient gold(0, 0, 0, h);
    gold.setColorAt(0.0, QColor(255, 226, 140));
    gold.setColorAt(1.0, pal::kGoldDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPath(shield);

    const double rim = qMax(1.0, w * 0.08);
    // Calls on a QTransform apply to points in reverse order: the shield is moved so that (w/2,
    // 0.47h) is the origin, shrunk, and moved back. Since that point lies above the middle, the
    // rim is thicker at the tip: for a 100 x 114 box it is about 8.3 at the top and 9.3 at the
    // bottom.
    QTransform inset;
    inset.translate(w / 2, h * 0.47);
    inset.scale((w - 2 * rim) / w, (h - 2.2 * rim) / h);
    inset.translate(-w / 2, -h * 0.47);
    QLinearGradient field(0, 0, 0, h);
    field.setColorAt(0.0, QColor(64, 128, 226));
    field.setColorAt(1.0, QColor(22, 52, 120));
    p.setBrush(field);
    p.drawPath(inset.map(shield));

    // up arrow on the left, down arrow on the right
    auto arrow = [&](double cx, bool up, const QColor& c) {
        // Fractions of the box, with the widths given as halves. The up arrow at 0.33 ends at 0.49
        // and the down arrow at 0.67 starts at 0.51, so a larger halfHead would soon make them
        // touch.
        const double top = 0.24, bottom = 0.7, head = 0.2, halfShaft = 0.065, halfHead = 0.16;
        QPainterPath a;
        if (up) {
            a.moveTo(pt(cx, top));
            a.lineTo(pt(cx + halfHead, top + head));
            a.lineTo(pt(cx + halfShaft, top + head));
            a.lineTo(pt(cx + halfShaft, bottom));
            a.lineTo(pt(cx - halfShaft, bottom));
            a.lineTo(pt(cx - halfShaft, top + head));
            a.lineTo(pt(cx - halfHead, top + head));
        } else {
            a.moveTo(pt(cx, bottom));
            a.lineTo(pt(cx + halfHead, bottom - head));
            a.lineTo(pt(cx + halfShaft, bottom - head));
            a.lineTo(pt(cx + halfShaft, top));
            a.lineTo(pt(cx - halfShaft, top));
            a.lineTo(pt(cx - halfShaft, bottom - head));
            a.lineTo(pt(cx - halfHead, bottom - head));
        }
        a.closeSubpath();
        p.setBrush(c);
        p.drawPath(a);
    };
    arrow(0.33, true, QColor(255, 255, 255));
    arrow(0.67, false, QColor(255, 214, 120));
    p.restore();
}

void Wordmark(QPainter& p, QPointF baseline, int pixelSize) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath text;
    // The text becomes a path so that it can be filled with a gradient; baseline is where its
    // first letter starts.
    text.addText(baseline, MakeFont(Face::Title, pixelSize), "Parlo");
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 8, 24, 150));
    // The shadow drops by a sixteenth of the font size, 2 pixels at size 32, and by no less than
    // 1.
    p.drawPath(text.translated(0, qMax(1.0, pixelSize / 16.0)));
    // The gradient spans the actual height of the glyphs rather than the font's line height, so
    // the full range of colours shows.
    const QRectF b = text.boundingRect();
    QLinearGradient fill(b.topLeft(), b.bottomLeft());
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(0.55, QColor(255, 240, 200));
    fill.setColorAt(1.0, QColor(240, 196, 104));
    p.setBrush(fill);
    p.drawPath(text);
    p.restore();
}

}  // namespace art
