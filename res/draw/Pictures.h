// Every picture of the dialog skins. `scale` 2 draws the same picture at twice the size for
// HiDPI screens (the "@2x" files): same layout in logical pixels, every stroke and glyph drawn
// at the finer grid, never a scaled-up copy of the 1x picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace art {

QImage LoginBackground(int scale = 1);  // 129, 471 x 259
QImage MainBackground(int scale = 1);   // 133, 644 x 433

enum class Look { Over, Away };
// The button pictures take the background they sit on (`under`, a crop of the
// dialog picture at the picture's place) so that their rounded corners blend in; they are drawn
// at the scale of `under`.
QImage LoginButton(const QImage& under, Look look);     // 131 over (= 130), 132 away
QImage UploadButton(const QImage& under, Look look);    // 140 over (= 142), 141 away
QImage DownloadButton(const QImage& under, Look look);  // 135 over (= 137), 136 away
QImage DeleteAllButton(const QImage& under);            // 134
QImage ResetButton(const QImage& under);                // 138
QImage BrowseButton(const QImage& under);               // 139

QImage ProgressStrip(int scale = 1);  // 143, 1 x 8: eight rows of fixed colours
QImage HandCursor(int scale = 1);     // 32 x 32, hot spot kHandHotSpot × scale
inline constexpr QPoint kHandHotSpot{5, 0};
QImage ProgramIcon(int size);  // 16, 32, 48

// Every pure black pixel becomes (1, 1, 1): black is the buttons' key colour.
QImage WithoutKeyColour(const QImage& image);

}  // namespace art
