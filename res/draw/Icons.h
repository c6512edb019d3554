// The program icon at the sizes of the hicolor icon theme, for the desktop entry.
#pragma once

#include <QImage>

namespace art {

// Every size the package installs. 16, 32 and 48 are the windows' own icons.
inline constexpr int kDesktopIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// Drawn at that size, never scaled from another.
QImage DesktopIcon(int size);

}  // namespace art
