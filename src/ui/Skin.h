#pragma once
// The pictures, cursor, icon, fonts and colours the two dialogs are dressed in. Their geometry is
// the layout table of res/layout/DialogLayout.h. Every picture and the cursor also come drawn at
// twice the size ("@2x"), which HiDPI screens get instead of an enlarged copy.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QRect>

class QDialog;
class QPainter;

namespace parlo::ui {

class CSkinButton;

// Registers the resource library; call once after the QApplication exists.
void InitSkinResources();

// Pictures by their resource number (129 to 143). A null image when it is missing.
QImage SkinPicture(int id);
// The same picture drawn at twice the size; its device pixel ratio is 2, so it has the logical
// size of the 1x picture.
QImage SkinPicture2x(int id);
QPixmap HandCursorPixmap();
QPixmap HandCursorPixmap2x();  // 64 × 64, ratio 2, the fingertip at twice the hot spot
inline constexpr QPoint kHandHotSpot{5, 0};
QIcon AppIcon();

// Device pixels per logical pixel where `p` paints: the screen's ratio for a window, the
// target's when a widget is rendered into a pixmap or image.
qreal PaintRatio(const QPainter& p);

// One skin picture at both sizes. On a device of ratio 1 it paints the 1x picture untouched; on
// any finer device the 2x picture at the same logical place and size.
class SkinImage {
public:
    SkinImage() = default;
    explicit SkinImage(int id);

    const QImage& ForRatio(qreal ratio) const;
    QSize size() const { return normal_.size(); }
    bool isNull() const { return normal_.isNull(); }
    void Draw(QPainter& p, QPoint at) const;
    // Stretched onto `target` (logical pixels).
    void Draw(QPainter& p, const QRect& target) const;

private:
    QImage normal_, doubled_;
};

// 9-point 굴림, else an installed Korean face, so Hangul never shows as boxes.
QFont DialogFont();
// Bold 굴림 whose cell (ascent plus descent) is `cellHeight` pixels high, same fallback: the
// largest pixel size whose cell fits.
QFont BoldFont(int cellHeight);

// The light colours the skinned dialogs are drawn for, whatever the desktop's theme: black text,
// white fields and boxes, so an unchecked box looks unchecked on the light panels.
QPalette SkinPalette();

inline constexpr QColor kKeyColour{0, 0, 0};
inline constexpr QColor kUsageTextColour{0, 54, 255};
inline constexpr QColor kFolderTextColour{117, 117, 117};

// The frame both dialogs share: titled "Parlo" with only a close button, the dialog font, the
// skin's fixed palette (inherited by every control made afterwards) and a fixed client size.
void DressDialog(QDialog* dialog, QSize clientSize);

// How both dialogs dress a button: the hand cursor, no border, no background fill (the dialog's
// picture shows through) and the three pictures (mouse over, away, pressed) at both sizes, key
// colour cut out.
void DressButton(CSkinButton* button, int over, int away, int pressed);

}  // namespace parlo::ui
