// parlo-draw-art: draws every picture of Parlo's dialog skins into a folder, each at 1x and, for
// HiDPI screens, at 2x ("NAME@2x.png": the same picture drawn on a grid twice as fine).
//   parlo-draw-art OUT_DIR [--preview PREVIEW_DIR]
//   parlo-draw-art --check DIR    checks a folder of pictures against the skin's rules
// Run with QT_QPA_PLATFORM=offscreen; res/redraw calls it for the committed set.
#include "Icons.h"
#include "Kit.h"
#include "Layout.h"
#include "Pictures.h"
#include "Preview.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using namespace art;

namespace {

// One picture of the set. main builds the same list in both modes: drawing saves the image, while
// checking uses only the name, the expected size, the id, the scale and the button flag to judge
// the files in the folder. An id of 0 also frees a picture from the opacity rule and keeps it out
// of the previews.
struct Output {
    int id;        // resource number, 0 for those without one
    QString name;  // file name in the output folder
    QImage image;
    QSize expected;  // in device pixels
    // A button may hold no pure black pixel, black being the key colour.
    bool isButton;
    // Stays 1 for the icons, whose names carry their size, so the 2x comparison passes them over.
    int scale = 1;
};

// CheckFolder cuts "@2x" out of a name to find the 1x partner, so the suffix must stay the same in
// both places.
QString FileName(const char* base, int scale) {
    return scale == 1 ? QString("%1.png").arg(base) : QString("%1@%2x.png").arg(base).arg(scale);
}

// Every skin picture at one scale.
void AddSkin(std::vector<Output>& outputs, int scale) {
    // The backgrounds come first because each button is drawn over the piece of background it will
    // cover.
    const QImage login = LoginBackground(scale);
    const QImage main = MainBackground(scale);
    auto under = [](const QImage& bg, Dlu control, QSize size) {
        // QImage::copy counts in device pixels, hence DeviceRect. By the arithmetic of
        // DialogLayout.h, kUpload is 81 × 7 / 4 = 141 by 37 × 12 / 8 = 55 pixels at (24, 105),
        // which a picture of bigSize fills exactly.
        return bg.copy(DeviceRect(bg, Centred(control, size)));
    };
    const QSize bigSize(141, 55), loginSize(86, 49);
    const QImage loginUnder = under(login, login::kButton, loginSize);
    const QImage upUnder = under(main, mainwin::kUpload, bigSize);
    const QImage downUnder = under(main, mainwin::kDownload, bigSize);

    // Drawn once and used for both the over and the pressed picture; CheckFolder requires the two
    // files to hold the same colours.
    const QImage loginOver = LoginButton(loginUnder, Look::Over);
    const QImage uploadOver = UploadButton(upUnder, Look::Over);
    const QImage downloadOver = DownloadButton(downUnder, Look::Over);

    const int s = scale;
    // The expected sizes are stated apart from the images, so that main can catch a picture drawn
    // at the wrong size. The factor s turns logical sizes into device pixels.
    const std::vector<Output> set = {
        {129, FileName("login_bg_129", s), login, login::kSize * s, false, s},
        {130, FileName("btn_login_pressed_130", s), loginOver, loginSize * s, true, s},
        {131, FileName("btn_login_over_131", s), loginOver, loginSize * s, true, s},
        {132, FileName("btn_login_away_132", s), LoginButton(loginUnder, Look::Away), loginSize * s, true, s},
        {133, FileName("main_bg_133", s), main, mainwin::kSize * s, false, s},
        {134, FileName("btn_delete_all_134", s), DeleteAllButton(under(main, mainwin::kDeleteAll, {150, 24})),
         QSize(150, 24) * s, true, s},
        {135, FileName("btn_download_over_135", s), downloadOver, bigSize * s, true, s},
        {136, FileName("btn_download_away_136", s), DownloadButton(downUnder, Look::Away), bigSize * s, true, s},
        {137, FileName("btn_download_pressed_137", s), downloadOver, bigSize * s, true, s},
        {138, FileName("btn_reset_138", s), ResetButton(under(main, mainwin::kReset, {109, 24})), QSize(109, 24) * s,
         true, s},
        {139, FileName("btn_browse_139", s), BrowseButton(under(main, mainwin::kBrowse, {72, 20})), QSize(72, 20) * s,
         true, s},
        {140, FileName("btn_upload_over_140", s), uploadOver, bigSize * s, true, s},
        {141, FileName("btn_upload_away_141", s), UploadButton(upUnder, Look::Away), bigSize * s, true, s},
        {142, FileName("btn_upload_pressed_142", s), uploadOver, bigSize * s, true, s},
        {143, FileName("progress_143", s), ProgressStrip(s), QSize(1, 8) * s, false, s},
        {0, FileName("cursor_hand", s), HandCursor(s), QSize(32, 32) * s, false, s},
    };
    outputs.insert(outputs.end(), set.begin(), set.end());
}

// Judges colour alone: the conversion drops alpha, and only (0, 0, 0) counts, so (0, 0, 1) passes.
// A null image has no rows and gives false.
bool HasKeyColour(const QImage& img) {
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        // QImage pads its rows to four bytes: 141 pixels take 423 bytes and one of padding. Each
        // row therefore has to be fetched by its own start.
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            if (row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0) return true;
    }
    return false;
}

struct Likeness {
    bool doubled;      // every 2 x 2 block of the big picture is one pixel of the small one
    double worstTile;  // mean difference per channel (0 to 255) between the small picture and the
                       // big one halved, in the 16 x 16 tile where they differ most
};

// Antialiased edges and hinted glyphs land a little differently on the finer grid; a moved,
// missing or restyled element differs by far more in its tile.
constexpr double kMaxTileDifference = 32.0;

// Needs big to be exactly twice the size of small, which the caller checks, since the pixel reads
// are not bounded here. Both become ARGB32 so that the four channels compare alike whatever format
// the files had. Judging by the worst tile keeps a local change from being averaged away over a
// large picture.
Likeness Compare(const QImage& smallImage, const QImage& bigImage) {
    const QImage small = smallImage.convertToFormat(QImage::Format_ARGB32);
    const QImage big = bigImage.convertToFormat(QImage::Format_ARGB32);
    constexpr int kTile = 16;
    bool doubled = true;
    double worst = 0;
    for (int ty = 0; ty < small.height(); ty += kTile)
        for (int tx = 0; tx < small.width(); tx += kTile) {
            double sum = 0;
            // Tiles at the right and bottom edges are cut short: a picture 141 wide ends in a tile
            // of 13 columns. Dividing by the pixels really visited keeps their mean comparable.
            int count = 0;
            for (int y = ty; y < std::min(ty + kTile, small.height()); ++y)
                for (int x = tx; x < std::min(tx + kTile, small.width()); ++x) {
                    const QRgb s = small.pixel(x, y);
                    int r = 0, g = 0, b = 0, a = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const QRgb p = big.pixel(2 * x + dx, 2 * y + dy);
                            // One differing pixel anywhere clears this for the rest of the
                            // picture.
                            doubled = doubled && p == s;
                            r += qRed(p), g += qGreen(p), b += qBlue(p), a += qAlpha(p);
                        }
                    sum += std::abs(r / 4.0 - qRed(s)) + std::abs(g / 4.0 - qGreen(s)) + std::abs(b / 4.0 - qBlue(s)) +
                           std::abs(a / 4.0 - qAlpha(s));
                    ++count;
                }
            // If half of a full tile's 256 pixels differ by 100 in red, green and blue, the sum is
            // 128 × 300 = 38400 and the mean 38400 / 1024 = 37.5, which is above
            // kMaxTileDifference.
            worst = std::max(worst, sum / (4.0 * count));
        }
    return {doubled, worst};
}

// The rules the dialogs rely on, checked on the files as committed.
int CheckFolder(const QDir& dir, const std::vector<Output>& expected, QTextStream& err) {
    int faults = 0;
    auto fault = [&](const QString& what) {
        err << what << "\n";
        ++faults;
    };
    std::map<QString, QImage> loaded;
    for (const Output& o : expected) {
        const QImage img(dir.filePath(o.name));
        // Stored even when null, so the later steps can test for it and skip the picture.
        loaded[o.name] = img;
        if (img.isNull()) {
            fault(o.name + ": missing or unreadable");
            continue;
        }
        if (img.size() != o.expected)
            fault(QString("%1: %2 x %3, expected %4 x %5")
                      .arg(o.name)
                      .arg(img.width())
                      .arg(img.height())
                      .arg(o.expected.width())
                      .arg(o.expected.height()));
        if (o.isButton && HasKeyColour(img)) fault(o.name + ": contains the key colour black");
        // hasAlphaChannel looks at the format, not the pixels: a file saved with an alpha channel
        // fails even if each pixel is opaque.
        if (o.id && img.hasAlphaChannel()) fault(o.name + ": a bitmap must be opaque");
    }
    for (int scale : {1, 2}) {
        const QImage strip = loaded[FileName("progress_143", scale)];
        const QImage drawn = ProgressStrip(scale);
        // A wrong size has already been reported above; testing it again keeps the pixel reads
        // inside the strip.
        if (!strip.isNull() && strip.size() == drawn.size())
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (strip.pixel(x, y) != drawn.pixel(x, y))
                        fault(QString("%1: row %2 has the wrong colour").arg(FileName("progress_143", scale)).arg(y));
        const QString handName = FileName("cursor_hand", scale);
        const QImage hand = loaded[handName];
        const int last = 32 * scale - 1;
        // Full opacity is required, so a hot spot on a half-covered, antialiased edge pixel would
        // fail.
        if (!hand.isNull() && qAlpha(hand.pixel(kHandHotSpot * scale)) != 255)
            fault(handName + ": the hot spot is not on the hand");
        if (!hand.isNull() && hand.hasAlphaChannel() && qAlpha(hand.pixel(last, last)) != 0)
            fault(handName + ": the corner must be transparent");
        const std::pair<const char*, const char*> same[] = {{"btn_login_pressed_130", "btn_login_over_131"},
                                                            {"btn_download_pressed_137", "btn_download_over_135"},
                                                            {"btn_upload_pressed_142", "btn_upload_over_140"}};
        // Converting both sides makes this a comparison of colours, not of the format each file
        // was stored in. If just one of a pair is missing, the pair is reported as different too.
        for (const auto& [a, b] : same)
            if (loaded[FileName(a, scale)].convertToFormat(QImage::Format_RGB888) !=
                loaded[FileName(b, scale)].convertToFormat(QImage::Format_RGB888))
                fault(QString("%1 differs from %2").arg(FileName(a, scale), FileName(b, scale)));
    }
    // Each 2x picture shows the 1x one's layout, drawn anew rather than pixel-doubled. The strip is
    // exempt: its rows are single colours at every scale.
    for (const Output& o : expected) {
        if (o.scale != 2 || o.id == 143) continue;
        const QString base = QString(o.name).replace("@2x", "");
        const QImage big = loaded[o.name], small = loaded[base];
        // The expected sizes are in the ratio 2, so whatever is skipped here was already reported
        // in the first loop.
        if (big.isNull() || small.isNull() || big.size() != small.size() * 2) continue;
        const Likeness l = Compare(small, big);
        if (l.doubled) fault(o.name + ": a pixel-doubled copy of " + base + ", not drawn at 2x");
        if (l.worstTile > kMaxTileDifference)
            fault(QString("%1: does not match the layout of %2 (a tile differs by %3)")
                      .arg(o.name, base)
                      .arg(l.worstTile, 0, 'f', 1));
    }
    return faults == 0 ? 0 : 1;
}

}  // namespace

// Both modes load the fonts and draw the whole set before they part. The exit status is 2 for
// wrong arguments, 1 for a failure or a broken rule and 0 otherwise.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    const bool check = args.size() == 3 && args[1] == "--check";
    if (!check && args.size() != 2 && !(args.size() == 4 && args[2] == "--preview")) {
        err << "usage: parlo-draw-art OUT_DIR [--preview PREVIEW_DIR] | parlo-draw-art --check DIR\n";
        return 2;
    }
    QString error;
    // Must come before AddSkin; a failure ends the program, so no picture is drawn without these
    // fonts.
    if (!LoadFonts(QStringLiteral("/usr/share/fonts/truetype/nanum"), &error)) {
        err << error << " (install fonts-nanum)\n";
        return 1;
    }

    std::vector<Output> outputs;
    AddSkin(outputs, 1);
    AddSkin(outputs, 2);
    // These three sizes are left out of the loop below, which would otherwise list the same file
    // names twice.
    outputs.push_back({0, "icon_16.png", ProgramIcon(16), {16, 16}, false});
    outputs.push_back({0, "icon_32.png", ProgramIcon(32), {32, 32}, false});
    outputs.push_back({0, "icon_48.png", ProgramIcon(48), {48, 48}, false});
    // The desktop entry's icon sizes beyond the windows' own.
    for (int s : kDesktopIconSizes)
        if (s != 16 && s != 32 && s != 48)
            outputs.push_back({0, QString("icon_%1.png").arg(s), DesktopIcon(s), {s, s}, false});

    if (check) return CheckFolder(QDir(args[2]), outputs, err);

    const QDir out(args[1]);
    if (!out.mkpath(".")) {
        err << "cannot create " << args[1] << "\n";
        return 1;
    }
    std::map<int, std::map<int, QImage>> byScale;  // scale -> resource id -> picture
    // Size and key colour are tested before a picture is saved. The first failure stops the run,
    // and the pictures written before it stay in the folder.
    for (const Output& o : outputs) {
        if (o.image.size() != o.expected) {
            err << o.name << ": drawn at the wrong size\n";
            return 1;
        }
        if (o.isButton && HasKeyColour(o.image)) {
            err << o.name << ": contains the key colour black\n";
            return 1;
        }
        if (!o.image.save(out.filePath(o.name), "PNG")) {
            err << "cannot write " << out.filePath(o.name) << "\n";
            return 1;
        }
        // Both scales use the same ids, hence the outer key. Pictures with id 0 are left out, as
        // they would overwrite one another.
        if (o.id) byScale[o.scale][o.id] = o.image;
    }

    if (args.size() == 4) {
        const QDir pv(args[3]);
        pv.mkpath(".");
        for (const auto& [scale, byId] : byScale) {
            // The init capture is needed before C++20, where a lambda cannot capture a structured
            // binding by its name.
            auto name = [scale = scale](const char* base) { return FileName(base, scale); };
            PreviewLogin(byId, false).save(pv.filePath(name("preview_login")));
            PreviewLogin(byId, true).save(pv.filePath(name("preview_login_hover")));
            PreviewMain(byId, false, 130).save(pv.filePath(name("preview_main")));
            PreviewMain(byId, true, 260).save(pv.filePath(name("preview_main_hover")));
        }
    }
    return 0;
}
