// Every picture of the dialog skins.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace art {

QImage LoginBackground();                     // 129, 471 x 259
QImage MainBackground();                      // 133, 644 x 433

enum class Look { Over, Away };
// The button pictures take the background they sit on (`under`, a crop of the
// dialog picture at the picture's place) so that their rounded corners blend in.
QImage LoginButton(const QImage& under, Look look);        // 131 over (= 130), 132 away
QImage UploadButton(const QImage& under, Look look);       // 140 over (= 142), 141 away
QImage DownloadButton(const QImage& under, Look look);     // 135 over (= 137), 136 away
QImage DeleteAllButton(const QImage& under);               // 134
QImage ResetButton(const QImage& under);                   // 138
QImage BrowseButton(const QImage& under);                  // 139

QImage ProgressStrip();                       // 143, 1 x 8
QImage HandCursor();                          // 32 x 32, hot spot kHandHotSpot
inline constexpr QPoint kHandHotSpot{5, 0};
QImage ProgramIcon(int size);                 // 16, 32, 48

// Every pure black pixel becomes (1, 1, 1): black is the buttons' key colour.
QImage WithoutKeyColour(const QImage& image);

} // namespace art
