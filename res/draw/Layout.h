// Where the dialogs put their controls, in dialog units, and the conversion to
// pixels (x * 7 / 4, y * 12 / 8) that the dialogs use as well.
#pragma once

#include <QRect>
#include <QRectF>
#include <cmath>

namespace art {

struct Dlu {
    int x, y, w, h;
};

// Exact pixel rectangle of a control (fractions kept).
inline QRectF ToPx(Dlu d)
{
    return QRectF(d.x * 7.0 / 4.0, d.y * 12.0 / 8.0, d.w * 7.0 / 4.0, d.h * 12.0 / 8.0);
}

// Smallest whole-pixel rectangle holding the control, whichever way the
// dialog rounds.
inline QRect Cover(Dlu d)
{
    const QRectF r = ToPx(d);
    const int l = int(std::floor(r.left()));
    const int t = int(std::floor(r.top()));
    const int rr = int(std::ceil(r.right()));
    const int b = int(std::ceil(r.bottom()));
    return QRect(l, t, rr - l, b - t);
}

// The control rectangle in integer arithmetic, as the dialogs place it.
inline QRect Place(Dlu d)
{
    return QRect(d.x * 7 / 4, d.y * 12 / 8, d.w * 7 / 4, d.h * 12 / 8);
}

// Where a picture of the given size lands when centred on a control.
inline QRect Centred(Dlu d, QSize pic)
{
    const QRect r = Place(d);
    return QRect(r.left() + (r.width() - pic.width()) / 2,
                 r.top() + (r.height() - pic.height()) / 2, pic.width(), pic.height());
}

namespace login {
inline constexpr QSize kSize{471, 259};
inline constexpr Dlu kId{68, 106, 83, 12};
inline constexpr Dlu kPassword{68, 123, 83, 12};
inline constexpr Dlu kButton{158, 102, 49, 33};
} // namespace login

namespace mainwin {
inline constexpr QSize kSize{644, 433};
inline constexpr Dlu kUpload{14, 70, 81, 37};          // 1002
inline constexpr Dlu kUpAddon{18, 111, 59, 10};        // 1004
inline constexpr Dlu kUpCache{18, 125, 57, 10};        // 1005
inline constexpr Dlu kUpFont{18, 139, 49, 10};         // 1006
inline constexpr Dlu kDownload{274, 70, 81, 37};       // 1003
inline constexpr Dlu kDownAddon{278, 111, 63, 10};     // 1007
inline constexpr Dlu kDownCache{278, 125, 57, 10};     // 1008
inline constexpr Dlu kDownFont{278, 139, 49, 10};      // 1009
inline constexpr Dlu kUserName{14, 197, 55, 8};        // 1017
inline constexpr Dlu kTotal{106, 197, 68, 8};          // 1018
inline constexpr Dlu kAuto{196, 196, 25, 10};          // 1010
inline constexpr Dlu kManual{196, 213, 25, 10};        // 1011
inline constexpr Dlu kBrowse{313, 213, 43, 14};        // 1012
inline constexpr Dlu kReset{200, 239, 62, 16};         // 1015
inline constexpr Dlu kDeleteAll{264, 239, 87, 16};     // 1016
inline constexpr Dlu kWebView{102, 63, 164, 91};       // 1027
inline constexpr Dlu kAddonSize{53, 219, 117, 8};      // 1019
inline constexpr Dlu kCacheSize{46, 233, 124, 8};      // 1020
inline constexpr Dlu kFontSize{46, 247, 124, 8};       // 1021
inline constexpr Dlu kLastUpload{69, 261, 101, 8};     // 1022
inline constexpr Dlu kManualPath{225, 214, 85, 14};    // 1014
inline constexpr Dlu kAutoPath{225, 197, 130, 14};     // 1023
// Progress trough: grey frame lines at these columns and rows.
inline constexpr int kTroughLeft = 349, kTroughRight = 611, kTroughTop = 396, kTroughBottom = 407;
} // namespace mainwin

} // namespace art
