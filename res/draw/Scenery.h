// The night landscape of the banners and the Parlo emblem (shared with the icon).
#pragma once

#include <QPainter>
#include <QRect>

namespace art {

// Sky, stars, moon, two mountain ranges and a keep on a hill, filling r.
void NightBanner(QPainter& p, const QRect& r, unsigned seed);
// Shield with the two transfer arrows inside box (width : height about 7 : 8).
void Emblem(QPainter& p, const QRectF& box);
// "Parlo" in the banner style, baseline at (x, y).
void Wordmark(QPainter& p, QPointF baseline, int pixelSize);

}  // namespace art
