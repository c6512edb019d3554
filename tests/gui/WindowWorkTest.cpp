// The window while its work runs: a step or a transfer against a service that stopped answering
// is cancelled from the busy box, and the window comes back as it was; without threads to be
// had, a command fails with its own message and the window stays up.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QToolTip>
#include <cstdio>
#include <thread>

#include "GuiFixture.h"
#include "app/Config.h"
#include "commands/Texts.h"
#include "protocol/Protocol.h"
#include "support/RawHttpServer.h"
#include "support/ShellQuote.h"
#include "ui/CMainDialog.h"
#include "ui/CParloApp.h"
#include "ui/WebView.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CMainDialog;
namespace fs = std::filesystem;

namespace {

class WindowWork : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        LogIn();
        StoreGameFolder(game.slashed());
    }
    std::unique_ptr<CMainDialog> Open(AppContext& context, bool webPage = false) {
        ui::MainDialogOptions options;
        options.loadWebPage = webPage;
        options.picker = [](QWidget*, const QString&) { return QString(); };
        auto w = std::make_unique<CMainDialog>(context, prompter, QIcon(), options);
        w->show();
        return w;
    }
    static void Click(CMainDialog& w, int id) { QTest::mouseClick(w.control(id), Qt::LeftButton, {}, QPoint(4, 4)); }
    static std::string Shown(CMainDialog& w, int id) {
        return w.control(id)->property("text").toString().toStdString();
    }
};

// The backup service as long as it answers: the usage and the free space; everything else, and
// every request once `silent`, is accepted and never answered.
class StallingService {
public:
    StallingService() {
        server_.OnRequest([this](const RawRequest& r, RawHttpServer::Script& s) {
            const bool account = r.RequestLine().find(std::string(protocol::kAccountPath)) != std::string::npos;
            if (!silent && account && r.body.find("mode=du") != std::string::npos) {
                s.reply = RawHttpServer::Response(
                    200, "+OK<br>Interface=300000|WTF=2000|WDB=0|Fonts=0|LASTUPLOAD=2026-12-24 10:00");
            } else if (!silent && account && r.body.find("mode=freespace") != std::string::npos) {
                s.reply = RawHttpServer::Response(200, "+OK<br>10%");
            } else if (refuseFiles) {
                s.reply = RawHttpServer::Response(404, "not here");
            } else {
                s.stallAt = 0;
                s.stallFor = std::chrono::seconds(120);
            }
        });
        server_.Start();
    }
    std::string host() const { return server_.host(); }
    bool WaitForRequests(size_t n) { return server_.WaitForRequests(n); }
    size_t Requests() const { return server_.Requests().size(); }
    std::atomic<bool> silent{false};
    std::atomic<bool> refuseFiles{false};  // archives get 404 in place of silence

private:
    RawHttpServer server_;
};

// What the window and the game folder look like, to compare before and after.
struct Snapshot {
    std::vector<std::string> texts;
    std::vector<bool> boxes;
    std::vector<std::string> files;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(CMainDialog& w, const fs::path& game) {
    Snapshot s;
    for (int id : {CMainDialog::kTotal, CMainDialog::kAddonSize, CMainDialog::kLastUpload, CMainDialog::kAutoPath})
        s.texts.push_back(w.control(id)->property("text").toString().toStdString());
    for (int id : {CMainDialog::kUpAddon, CMainDialog::kUpCache, CMainDialog::kDownAddon, CMainDialog::kAuto})
        s.boxes.push_back(w.IsChecked(id));
    for (const auto& e : fs::recursive_directory_iterator(game))
        if (e.is_regular_file()) s.files.push_back(fs::relative(e.path(), game).string() + "=" + ReadFile(e.path()));
    std::sort(s.files.begin(), s.files.end());
    return s;
}

TEST_F(WindowWork, EveryStepCancelsAgainstAServiceThatStoppedAnswering) {
    enum Kind { kStep, kTransfer };
    struct Case {
        const char* what;
        int command;
        bool silentFirst;
        Kind kind;
    };
    const Case cases[] = {
        {"capacity query", CMainDialog::kUpload, true, kStep},
        {"upload", CMainDialog::kUpload, false, kTransfer},
        {"download", CMainDialog::kDownload, false, kTransfer},
        {"delete-all", CMainDialog::kDeleteAll, true, kStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StallingService service;
        Config config = ctx->config();
        config.backupHost = service.host();
        AppContext context(config);
        context.SetUserId(kMemberId);
        context.SetDisplayName(kMemberName);
        context.maxUploadLimit = ctx->maxUploadLimit;
        g_appContext = &context;
        prompter.clear();
        auto w = Open(context);
        ASSERT_TRUE(prompter.events().empty());
        w->SetTransferProgress(0, 0, ProgressMode::Full);  // a bar full from an earlier transfer
        const Snapshot before = Take(*w, game.path());
        const size_t requestsBefore = service.Requests();
        service.silent = c.silentFirst;

        std::shared_ptr<BusyBoxSeen> box;
        if (c.kind == kStep) {
            // The step's own click returns only once it is over: the second click comes from
            // the event loop the step keeps running.
            QTimer::singleShot(0, [&] {
                ASSERT_TRUE(service.WaitForRequests(requestsBefore + 1));
                box = AnswerBusyBox(true);
                Click(*w, CMainDialog::kDownload);
            });
            Click(*w, c.command);
        } else {
            Click(*w, c.command);
            ASSERT_TRUE(g_transferBusy.load()) << testing::PrintToString(prompter.events());
            ASSERT_TRUE(service.WaitForRequests(requestsBefore + (c.command == CMainDialog::kUpload ? 2 : 1)));
            box = AnswerBusyBox(true);
            Click(*w, CMainDialog::kReset);
        }
        ASSERT_TRUE(WaitFor([&] { return box && box->seen.load(); }));
        EXPECT_LT(box->openedAfterMs, 1000) << "the window did not answer";
        EXPECT_EQ(box->text, kBusyMessage);
        ASSERT_EQ(box->buttons.size(), 2u);
        EXPECT_EQ(box->buttons[1], kCancelStepButtonText);

        // Back as it was: no transfer, nothing shown for the cancel, the strip empty, nothing
        // applied and no archive left in Sarvo/Temp.
        ASSERT_TRUE(WaitFor([&] { return !g_transferBusy.load() && !w->Cancellable() && !TransfersAborted(); }));
        QTest::qWait(50);
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{});
        EXPECT_EQ(w->progressWidth(), 0);
        EXPECT_EQ(Take(*w, game.path()), before);
        EXPECT_TRUE(w->isVisible());

        // The window answers as before: the reset asks its question.
        prompter.clear();
        prompter.Answer(false);
        Click(*w, CMainDialog::kReset);
        EXPECT_EQ(prompter.events(), std::vector{Ask(kResetQuestion)});
        w.reset();
        g_appContext = ctx.get();
    }
}

TEST_F(WindowWork, AFailedTransferLeavesTheStripEmpty) {
    StallingService service;
    service.refuseFiles = true;
    Config config = ctx->config();
    config.backupHost = service.host();
    AppContext context(config);
    context.SetUserId(kMemberId);
    g_appContext = &context;
    auto w = Open(context);
    w->SetTransferProgress(0, 0, ProgressMode::Full);  // full from an earlier download
    prompter.clear();
    Click(*w, CMainDialog::kDownload);
    ASSERT_TRUE(WaitFor([&] { return !g_transferBusy.load(); }));
    w->Workers().Join();
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_EQ(prompter.messages()[0].rfind("파일을 다운로드하지 못하였습니다.", 0), 0u) << prompter.messages()[0];
    EXPECT_EQ(w->progressWidth(), 0);
    w.reset();
    g_appContext = ctx.get();
}

// A game folder path too long for its field: cut in the middle, the whole path and where it was
// found in the tooltip.
TEST_F(WindowWork, ALongGameFolderIsCutInTheMiddle) {
    const fs::path deep = game.path() / "Program Files (x86)/Blizzard Entertainment/World of Warcraft/_retail_";
    WriteFile(deep / "WTF/Config.wtf", "SET locale \"koKR\"\n");
    StoreGameFolder(deep.string() + "/");
    auto w = Open(*ctx);
    auto* field = qobject_cast<QLineEdit*>(w->control(CMainDialog::kAutoPath));
    const QString shown = field->text(), full = QString::fromStdString(deep.string() + "/");
    EXPECT_EQ(w->FieldPath(CMainDialog::kAutoPath), full.toStdString());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.section(QChar(0x2026), 0, 0)));
    EXPECT_TRUE(full.endsWith(shown.section(QChar(0x2026), 1)));
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->contentsRect().width() - 8);
    EXPECT_EQ(field->cursorPosition(), 0) << "the start of the path is in view";
    EXPECT_EQ(field->toolTip(), full + "\n" + QString::fromUtf8(kGameFolderFromStoreText));
    EXPECT_EQ(w->ShownGameFolder(), full.toStdString());
}

// Pictures for docs/ (scripts/screenshots): the busy box with its cancel button over the
// window, and the cut game folder field with its tooltip, at the scale the run was given.
TEST_F(WindowWork, Screenshots) {
    const char* dir = std::getenv("PARLO_SCREENSHOTS");
    if (!dir) GTEST_SKIP() << "PARLO_SCREENSHOTS names no folder";
    const std::string suffix = std::getenv("PARLO_SCREENSHOT_SUFFIX") ? std::getenv("PARLO_SCREENSHOT_SUFFIX") : "";
    ui::InstallQtKorean(*QCoreApplication::instance());  // "확인" as the program shows it
    const fs::path deep = game.path() / "home/player/Games/Blizzard Entertainment/World of Warcraft/_retail_";
    WriteFile(deep / "WTF/Config.wtf", "SET locale \"koKR\"\n");
    StoreGameFolder(deep.string() + "/");
    auto w = Open(*ctx);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->SetTransferProgress(40, 100, ProgressMode::Percent);
    const QImage window = w->grab().toImage();

    // The busy box, drawn over the middle of the window.
    g_transferBusy = true;
    QImage shot = window;
    QTimer::singleShot(200, [&] {
        QMessageBox* box = w->busyBox();
        ASSERT_NE(box, nullptr);
        const QImage boxImage = box->grab().toImage();
        QPainter p(&shot);
        const QSizeF logical = QSizeF(boxImage.size()) / boxImage.devicePixelRatio();
        p.drawImage(QPointF((w->width() - logical.width()) / 2, (w->height() - logical.height()) / 2), boxImage);
        p.end();
        box->done(QMessageBox::Ok);
    });
    Click(*w, CMainDialog::kUpload);
    g_transferBusy = false;
    ASSERT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/busy-cancel" + suffix + ".png")));

    // The automatic field and its tooltip below it.
    QWidget* field = w->control(CMainDialog::kAutoPath);
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height() + 2)), field->toolTip(), field);
    QTest::qWait(300);
    QWidget* tip = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->inherits("QTipLabel") && t->isVisible()) tip = t;
    ASSERT_NE(tip, nullptr);
    const QImage tipImage = tip->grab().toImage();
    const qreal ratio = window.devicePixelRatio();
    const QRect around(field->x() - 60, field->y() - 30, w->width() - (field->x() - 60), 130);
    const QSizeF tipSize = QSizeF(tipImage.size()) / tipImage.devicePixelRatio();
    const QSize canvas(
        std::max<int>(around.width(), 60 + static_cast<int>(tipSize.width()) + 10),
        std::max<int>(around.height(), 30 + field->height() + 2 + static_cast<int>(tipSize.height()) + 10));
    QImage crop(canvas * ratio, QImage::Format_ARGB32);
    crop.setDevicePixelRatio(ratio);
    crop.fill(QColor(240, 240, 240));
    QPainter p(&crop);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(around.size())), window,
                QRectF(QPointF(around.topLeft()) * ratio, QSizeF(around.size()) * ratio));
    p.drawImage(QPointF(field->x() - around.x(), field->y() - around.y() + field->height() + 2), tipImage);
    p.end();
    QToolTip::hideText();
    ASSERT_TRUE(crop.save(QString::fromStdString(std::string(dir) + "/game-folder-field" + suffix + ".png")));
}

// The configuration's errors, as LoadConfig words them, in Korean for the window's box.
TEST(ConfigErrorBox, IsKoreanAndNamesTheFile) {
    TempDir dir;
    const fs::path bad = dir.path() / "parlo.conf";
    WriteFile(bad, "# mine\nbackup_host = 127.0.0.1:1\ncolour = blue\n");
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"/nonexistent", "설정 파일을 읽을 수 없습니다.\n\n/nonexistent"},
        {bad.string(), "설정 파일의 3번째 줄이 올바르지 않습니다.\n\n" + bad.string()},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_FALSE(LoadConfig(c.path, error)) << c.path;
        EXPECT_EQ(ui::ConfigErrorMessage(error), c.expected) << error;
    }
}

// Runs this test's body again in a child with no thread to be had: as root under an ordinary
// user (root's limit does not bind), with RLIMIT_NPROC below what the user already runs.
TEST_F(WindowWork, WithoutThreadsACommandFailsWithItsMessageAndTheWindowStays) {
    if (!std::getenv("PARLO_THREADLESS_CHILD")) {
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        TempDir home;
        ::chmod(home.path().c_str(), 0777);
        std::string command =
            "env PARLO_THREADLESS_CHILD=1 QT_QPA_PLATFORM=offscreen HOME=" + Quote(home.path().string()) + " " +
            Quote(self) + " --gtest_filter=WindowWork.WithoutThreads* 2>&1";
        if (::getuid() == 0) {
            if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0)
                GTEST_SKIP() << "no ordinary user to run as (setpriv failed)";
            if (std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups test -x " + Quote(self)).c_str()) != 0)
                GTEST_SKIP() << "the ordinary user cannot reach " << self << " (the build lies below a private folder)";
            command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
        }
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;) out.append(buf, n);
        const int status = ::pclose(child);
        if (out.find("[  SKIPPED ]") != std::string::npos && out.find("[  PASSED  ] 0 tests") != std::string::npos)
            GTEST_SKIP() << out;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    // The child: the service and the window first, then no more threads.
    Config config = ctx->config();
    AppContext context(config);
    context.SetUserId(kMemberId);
    context.SetDisplayName(kMemberName);
    context.maxUploadLimit = ctx->maxUploadLimit;
    g_appContext = &context;
    auto w = Open(context);
    QTest::qWait(100);
    // The soft limit only, given back at the end (the leak checker at exit needs a thread).
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
    rlimit none{1, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
    struct GiveBack {
        rlimit limit;
        ~GiveBack() { ::setrlimit(RLIMIT_NPROC, &limit); }
    } giveBack{before};
    try {
        std::thread([] {}).join();
        GTEST_SKIP() << "the process limit does not bind for this user";
    } catch (const std::system_error&) {}
    QSignalSpy page(w->webView(), &ui::WebView::pageLoaded);
    w->webView()->Navigate("http://" + config.backupHost + std::string(protocol::kWebViewPagePath));
    ASSERT_TRUE(page.wait(5000));
    EXPECT_FALSE(page.at(0).at(0).toBool()) << "no thread, no page";
    prompter.clear();

    struct Case {
        int command;
        const char* message;
    };
    for (const Case& c : {Case{CMainDialog::kUpload, kCapacityRefusedMessage},
                          Case{CMainDialog::kDownload, kDownloadThreadFailedMessage},
                          Case{CMainDialog::kDeleteAll, kTemporaryFailureMessage}}) {
        prompter.clear();
        if (c.command == CMainDialog::kDownload) w->SetChecked(CMainDialog::kDownAddon, true);
        Click(*w, c.command);
        const std::vector<std::string> messages = prompter.messages();
        ASSERT_FALSE(messages.empty()) << c.message;
        EXPECT_EQ(messages.back(), c.message);
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(g_transferBusy.load());
        EXPECT_FALSE(TransfersAborted());
    }
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo/Temp/__Interface.zip")) << "nothing was built";
    w.reset();
    g_appContext = ctx.get();
}

}  // namespace
