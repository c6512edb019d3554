// Shared drawing helpers: the fonts, the palette and a few crisp primitives.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace art {

// Faces loaded straight from the Nanum font files, so that the pictures do not
// depend on what fontconfig would pick.
// Control is the face the dialogs fall back to for their own texts; its Latin
// letters are also better spaced at small sizes.
enum class Face { Body, BodyBold, Title, Control, ControlBold };

bool LoadFonts(const QString& dir, QString* error);
QFont MakeFont(Face face, int pixelSize);

namespace pal {
inline const QColor kInk{30, 40, 56};        // dark text on light panels
inline const QColor kInkSoft{88, 100, 118};  // secondary text
inline const QColor kNightTop{9, 18, 40};    // banner sky
inline const QColor kNightBottom{38, 72, 128};
inline const QColor kGold{236, 186, 84};
inline const QColor kGoldDeep{176, 118, 36};
inline const QColor kBody{214, 222, 232};  // window body behind the panels
inline const QColor kBodyLine{186, 196, 210};
inline const QColor kCard{246, 248, 251};  // light panels
inline const QColor kHeader{36, 58, 98};   // panel header bands
inline const QColor kHeaderLight{58, 90, 146};
inline const QColor kBlue{42, 104, 204};
inline const QColor kBluePanel{231, 240, 252};
inline const QColor kBlueEdge{146, 180, 228};
inline const QColor kOrange{232, 118, 36};
inline const QColor kOrangePanel{253, 239, 226};
inline const QColor kOrangeEdge{236, 180, 132};
inline const QColor kGreyPanel{226, 229, 234};
inline const QColor kGreyEdge{176, 183, 194};
inline const QColor kFieldEdge{150, 162, 180};
inline const QColor kTroughEdge{140, 146, 156};
}  // namespace pal

// A picture of `size` logical pixels drawn at `scale` (1, or 2 for HiDPI screens): it holds
// size × scale device pixels, and a painter on it works in logical pixels, so one drawing serves
// both sizes. At scale 1 it is a plain image.
QImage NewImage(QSize size, const QColor& fill, int scale = 1);
// The logical size of such a picture.
QSize LogicalSize(const QImage& image);
// The device pixels under a logical rectangle of such a picture.
QRect DeviceRect(const QImage& image, const QRect& logical);
// 24-bit copy without alpha, as the dialogs store their bitmaps.
QImage Opaque(const QImage& image);

// 1-pixel frame along the inside of r.
void Frame(QPainter& p, const QRect& r, const QColor& c);
// A white input box with a thin frame and a soft inner shadow at the top.
void InputBox(QPainter& p, const QRect& r);
// Filled rounded rectangle on the pixel grid (r in whole pixels).
void RoundBox(QPainter& p, const QRectF& r, qreal radius, const QBrush& fill, const QColor& edge);
void Label(QPainter& p, const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour);
void ShadowLabel(QPainter& p, const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour,
                 const QColor& shadow);

// Mix of two colours, t = 0 gives a, t = 1 gives b.
QColor Mix(const QColor& a, const QColor& b, qreal t);

}  // namespace art
