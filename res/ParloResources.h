// The skin pictures compiled into the static library parlo_resources.
//
// A program linking that library must call InitParloResources() once, after the
// QApplication exists and before any ":/skin/..." path is opened; a static
// library's resources are not registered on their own.
#pragma once

#include <QPoint>
#include <QtGlobal>

inline void InitParloResources() { Q_INIT_RESOURCE(parlo); }

namespace parlo::skin {

// Bitmaps, by resource number: ":/skin/<id>.png".
inline constexpr char kLoginBackground[] = ":/skin/129.png";  // 471 x 259
inline constexpr char kLoginPressed[] = ":/skin/130.png";     // 86 x 49
inline constexpr char kLoginOver[] = ":/skin/131.png";
inline constexpr char kLoginAway[] = ":/skin/132.png";
inline constexpr char kMainBackground[] = ":/skin/133.png";  // 644 x 433
inline constexpr char kDeleteAll[] = ":/skin/134.png";       // 150 x 24, all states
inline constexpr char kDownloadOver[] = ":/skin/135.png";    // 141 x 55
inline constexpr char kDownloadAway[] = ":/skin/136.png";
inline constexpr char kDownloadPressed[] = ":/skin/137.png";
inline constexpr char kReset[] = ":/skin/138.png";       // 109 x 24, all states
inline constexpr char kBrowse[] = ":/skin/139.png";      // 72 x 20, all states
inline constexpr char kUploadOver[] = ":/skin/140.png";  // 141 x 55
inline constexpr char kUploadAway[] = ":/skin/141.png";
inline constexpr char kUploadPressed[] = ":/skin/142.png";
inline constexpr char kProgressStrip[] = ":/skin/143.png";  // 1 x 8

// Pointing hand of every skinned button; the hot spot is the fingertip.
inline constexpr char kHandCursor[] = ":/skin/cursor_hand.png";  // 32 x 32
inline constexpr QPoint kHandHotSpot{5, 0};

// Program icon, one file per size.
inline constexpr char kIcon16[] = ":/skin/icon_16.png";
inline constexpr char kIcon32[] = ":/skin/icon_32.png";
inline constexpr char kIcon48[] = ":/skin/icon_48.png";

}  // namespace parlo::skin
