#pragma once
// The two dialog templates: where every control sits, in dialog units, and how dialog units
// become pixels. The windows (src/ui) place their controls from this table and the artwork
// program (res/draw) paints the pictures around the same rectangles, so the two cannot drift
// apart. Qt's geometry types only; nothing here touches a widget.
#include <QRect>
#include <QRectF>
#include <QSize>
#include <cmath>

namespace parlo::layout {

// A control's rectangle in dialog units of the templates' font (9-point 굴림).
struct Dlu {
    int x, y, w, h;
};

// That font's base units are 7 × 12 pixels: x px = dlu × 7 / 4, y px = dlu × 12 / 8.
inline constexpr int kUnitNumX = 7, kUnitDenX = 4, kUnitNumY = 12, kUnitDenY = 8;

// Integer arithmetic, as the dialogs place their controls.
constexpr int PxX(int dlu) { return dlu * kUnitNumX / kUnitDenX; }
constexpr int PxY(int dlu) { return dlu * kUnitNumY / kUnitDenY; }
constexpr QRect Place(Dlu d) { return QRect(PxX(d.x), PxY(d.y), PxX(d.w), PxY(d.h)); }

// The exact pixel rectangle, fractions kept.
inline QRectF ToPx(Dlu d) {
    return QRectF(d.x * double(kUnitNumX) / kUnitDenX, d.y * double(kUnitNumY) / kUnitDenY,
                  d.w * double(kUnitNumX) / kUnitDenX, d.h * double(kUnitNumY) / kUnitDenY);
}

// The smallest whole-pixel rectangle that holds the control, whichever way it is rounded.
inline QRect Cover(Dlu d) {
    const QRectF r = ToPx(d);
    const int l = int(std::floor(r.left()));
    const int t = int(std::floor(r.top()));
    const int rr = int(std::ceil(r.right()));
    const int b = int(std::ceil(r.bottom()));
    return QRect(l, t, rr - l, b - t);
}

// Where a picture of the given size lands when centred on a placed control.
constexpr QRect Centred(Dlu d, QSize picture) {
    const QRect r = Place(d);
    return QRect(r.left() + (r.width() - picture.width()) / 2, r.top() + (r.height() - picture.height()) / 2,
                 picture.width(), picture.height());
}

// Login dialog (template 102, 269 × 173 units).
namespace login {
inline constexpr QSize kClientSize{471, 259};
inline constexpr QSize kBackground{471, 259};     // picture 129
inline constexpr Dlu kId{68, 106, 83, 12};        // 1000
inline constexpr Dlu kPassword{68, 123, 83, 12};  // 1002
inline constexpr Dlu kButton{158, 102, 49, 33};   // 1001
}  // namespace login

// Main window (template 103, 369 × 289 units).
namespace mainwin {
inline constexpr QSize kClientSize{646, 433};
inline constexpr QSize kBackground{644, 433};        // picture 133; the window's last two columns show none
inline constexpr Dlu kUpload{14, 70, 81, 37};        // 1002
inline constexpr Dlu kUpAddon{18, 111, 59, 10};      // 1004
inline constexpr Dlu kUpCache{18, 125, 57, 10};      // 1005
inline constexpr Dlu kUpFont{18, 139, 49, 10};       // 1006
inline constexpr Dlu kDownload{274, 70, 81, 37};     // 1003
inline constexpr Dlu kDownAddon{278, 111, 63, 10};   // 1007
inline constexpr Dlu kDownCache{278, 125, 57, 10};   // 1008
inline constexpr Dlu kDownFont{278, 139, 49, 10};    // 1009
inline constexpr Dlu kUserName{14, 197, 55, 8};      // 1017
inline constexpr Dlu kTotal{106, 197, 68, 8};        // 1018
inline constexpr Dlu kAuto{196, 196, 25, 10};        // 1010
inline constexpr Dlu kManual{196, 213, 25, 10};      // 1011
inline constexpr Dlu kBrowse{313, 213, 43, 14};      // 1012
inline constexpr Dlu kReset{200, 239, 62, 16};       // 1015
inline constexpr Dlu kDeleteAll{264, 239, 87, 16};   // 1016
inline constexpr Dlu kWebView{102, 63, 164, 91};     // 1027
inline constexpr Dlu kAddonSize{53, 219, 117, 8};    // 1019
inline constexpr Dlu kCacheSize{46, 233, 124, 8};    // 1020
inline constexpr Dlu kFontSize{46, 247, 124, 8};     // 1021
inline constexpr Dlu kLastUpload{69, 261, 101, 8};   // 1022
inline constexpr Dlu kManualPath{225, 214, 85, 14};  // 1014
inline constexpr Dlu kAutoPath{225, 197, 130, 14};   // 1023

// The progress strip, in pixels: 260 wide at 100 %, 8 high.
inline constexpr QRect kProgressStrip{351, 398, 260, 8};
// The trough's 1-pixel grey frame in the picture: a full strip leaves one pixel of the trough
// showing on its left, above and below it, and touches the frame on the right.
inline constexpr int kTroughLeft = kProgressStrip.left() - 2;
inline constexpr int kTroughRight = kProgressStrip.right() + 1;
inline constexpr int kTroughTop = kProgressStrip.top() - 2;
inline constexpr int kTroughBottom = kProgressStrip.bottom() + 2;
}  // namespace mainwin

}  // namespace parlo::layout
