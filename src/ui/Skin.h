#pragma once
// The pictures, cursor, icon and fonts the two dialogs are dressed in. Their geometry is the
// layout table of res/layout/DialogLayout.h.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>

class QDialog;

namespace parlo::ui {

class CSkinButton;

// Registers the resource library; call once after the QApplication exists.
void InitSkinResources();

// Pictures by their resource number (129 to 143). A null image when it is missing.
QImage SkinPicture(int id);
QPixmap HandCursorPixmap();
inline constexpr QPoint kHandHotSpot{5, 0};
QIcon AppIcon();

// 9-point 굴림, else an installed Korean face, so Hangul never shows as boxes.
QFont DialogFont();
// Bold 굴림 at a pixel height, same fallback.
QFont BoldFont(int pixelHeight);

inline constexpr QColor kKeyColour{0, 0, 0};
inline constexpr QColor kUsageTextColour{0, 54, 255};
inline constexpr QColor kFolderTextColour{117, 117, 117};

// The frame both dialogs share: titled "Parlo" with only a close button, the dialog font and a
// fixed client size.
void DressDialog(QDialog* dialog, QSize clientSize);

// How both dialogs dress a button: the hand cursor, no border, no background fill (the dialog's
// picture shows through) and the three pictures (mouse over, away, pressed), key colour cut out.
void DressButton(CSkinButton* button, int over, int away, int pressed);

}  // namespace parlo::ui
