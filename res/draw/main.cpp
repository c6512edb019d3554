// parlo-draw-art: draws every picture of Parlo's dialog skins into a folder.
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
#include <cstdio>
#include <map>

using namespace art;

namespace {

struct Output {
    int id;          // resource number, 0 for those without one
    QString name;    // file name in the output folder
    QImage image;
    QSize expected;
    bool isButton;
};

bool HasKeyColour(const QImage& img)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            if (row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0)
                return true;
    }
    return false;
}

// The rules the dialogs rely on, checked on the files as committed.
int CheckFolder(const QDir& dir, const std::vector<Output>& expected, QTextStream& err)
{
    int faults = 0;
    auto fault = [&](const QString& what) {
        err << what << "\n";
        ++faults;
    };
    std::map<QString, QImage> loaded;
    for (const Output& o : expected) {
        const QImage img(dir.filePath(o.name));
        loaded[o.name] = img;
        if (img.isNull()) {
            fault(o.name + ": missing or unreadable");
            continue;
        }
        if (img.size() != o.expected)
            fault(QString("%1: %2 x %3, expected %4 x %5").arg(o.name).arg(img.width()).arg(img.height())
                      .arg(o.expected.width()).arg(o.expected.height()));
        if (o.isButton && HasKeyColour(img))
            fault(o.name + ": contains the key colour black");
        if (o.id && img.hasAlphaChannel())
            fault(o.name + ": a bitmap must be opaque");
    }
    const QImage strip = loaded["progress_143.png"];
    const QImage drawn = ProgressStrip();
    if (!strip.isNull() && strip.size() == drawn.size())
        for (int y = 0; y < 8; ++y)
            if (strip.pixel(0, y) != drawn.pixel(0, y))
                fault(QString("progress_143.png: row %1 has the wrong colour").arg(y));
    const QImage hand = loaded["cursor_hand.png"];
    if (!hand.isNull() && qAlpha(hand.pixel(kHandHotSpot)) != 255)
        fault("cursor_hand.png: the hot spot is not on the hand");
    if (!hand.isNull() && hand.hasAlphaChannel() && qAlpha(hand.pixel(31, 31)) != 0)
        fault("cursor_hand.png: the corner must be transparent");
    const std::pair<const char*, const char*> same[] = {
        {"btn_login_pressed_130.png", "btn_login_over_131.png"},
        {"btn_download_pressed_137.png", "btn_download_over_135.png"},
        {"btn_upload_pressed_142.png", "btn_upload_over_140.png"}};
    for (const auto& [a, b] : same)
        if (loaded[a].convertToFormat(QImage::Format_RGB888) != loaded[b].convertToFormat(QImage::Format_RGB888))
            fault(QString("%1 differs from %2").arg(a, b));
    return faults == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    const bool check = args.size() == 3 && args[1] == "--check";
    if (!check && args.size() != 2 && !(args.size() == 4 && args[2] == "--preview")) {
        err << "usage: parlo-draw-art OUT_DIR [--preview PREVIEW_DIR] | parlo-draw-art --check DIR\n";
        return 2;
    }
    QString error;
    if (!LoadFonts(QStringLiteral("/usr/share/fonts/truetype/nanum"), &error)) {
        err << error << " (install fonts-nanum)\n";
        return 1;
    }

    const QImage login = LoginBackground();
    const QImage main = MainBackground();
    auto under = [](const QImage& bg, Dlu control, QSize size) { return bg.copy(Centred(control, size)); };
    const QSize bigSize(141, 55), loginSize(86, 49);
    const QImage loginUnder = under(login, login::kButton, loginSize);
    const QImage upUnder = under(main, mainwin::kUpload, bigSize);
    const QImage downUnder = under(main, mainwin::kDownload, bigSize);

    const QImage loginOver = LoginButton(loginUnder, Look::Over);
    const QImage uploadOver = UploadButton(upUnder, Look::Over);
    const QImage downloadOver = DownloadButton(downUnder, Look::Over);

    std::vector<Output> outputs = {
        {129, "login_bg_129.png", login, login::kSize, false},
        {130, "btn_login_pressed_130.png", loginOver, loginSize, true},
        {131, "btn_login_over_131.png", loginOver, loginSize, true},
        {132, "btn_login_away_132.png", LoginButton(loginUnder, Look::Away), loginSize, true},
        {133, "main_bg_133.png", main, mainwin::kSize, false},
        {134, "btn_delete_all_134.png", DeleteAllButton(under(main, mainwin::kDeleteAll, {150, 24})), {150, 24}, true},
        {135, "btn_download_over_135.png", downloadOver, bigSize, true},
        {136, "btn_download_away_136.png", DownloadButton(downUnder, Look::Away), bigSize, true},
        {137, "btn_download_pressed_137.png", downloadOver, bigSize, true},
        {138, "btn_reset_138.png", ResetButton(under(main, mainwin::kReset, {109, 24})), {109, 24}, true},
        {139, "btn_browse_139.png", BrowseButton(under(main, mainwin::kBrowse, {72, 20})), {72, 20}, true},
        {140, "btn_upload_over_140.png", uploadOver, bigSize, true},
        {141, "btn_upload_away_141.png", UploadButton(upUnder, Look::Away), bigSize, true},
        {142, "btn_upload_pressed_142.png", uploadOver, bigSize, true},
        {143, "progress_143.png", ProgressStrip(), {1, 8}, false},
        {0, "cursor_hand.png", HandCursor(), {32, 32}, false},
        {0, "icon_16.png", ProgramIcon(16), {16, 16}, false},
        {0, "icon_32.png", ProgramIcon(32), {32, 32}, false},
        {0, "icon_48.png", ProgramIcon(48), {48, 48}, false},
    };
    // The desktop entry's icon sizes beyond the windows' own.
    for (int s : kDesktopIconSizes)
        if (s != 16 && s != 32 && s != 48)
            outputs.push_back({0, QString("icon_%1.png").arg(s), DesktopIcon(s), {s, s}, false});

    if (check)
        return CheckFolder(QDir(args[2]), outputs, err);

    const QDir out(args[1]);
    if (!out.mkpath(".")) {
        err << "cannot create " << args[1] << "\n";
        return 1;
    }
    std::map<int, QImage> byId;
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
        if (o.id)
            byId[o.id] = o.image;
    }

    if (args.size() == 4) {
        const QDir pv(args[3]);
        pv.mkpath(".");
        PreviewLogin(byId, false).save(pv.filePath("preview_login.png"));
        PreviewLogin(byId, true).save(pv.filePath("preview_login_hover.png"));
        PreviewMain(byId, false, 130).save(pv.filePath("preview_main.png"));
        PreviewMain(byId, true, 260).save(pv.filePath("preview_main_hover.png"));
    }
    return 0;
}
