// Login, account queries and a full backup -> restore through the command flows, against the
// real parlo-service on loopback.
#include <gtest/gtest.h>

#include <signal.h>

#include "commands/Commands.h"
#include "commands/LoginFlow.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "integration/transfer/GameTree.h"
#include "integration/transfer/TestView.h"
#include "net/AccountQueries.h"
#include "net/Http.h"
#include "platform/CodePage.h"
#include "support/ScriptedPrompter.h"
#include "support/ServiceProcess.h"
#include "transfer/DownloadThread.h"
#include "transfer/UploadThread.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Ask;
using test::Msg;
using test::ScriptedPrompter;
using Events = std::vector<ScriptedPrompter::Event>;

// Drives login, backup, restore and delete-all through the same command functions the window
// calls, against a service process started anew for each test. A test logs in on the shared
// context, points it at a temporary game folder, runs a command through a view that records what
// it is told, waits for the worker, then compares messages and folder contents. Two further views
// break in on a running command, one by killing the service and one by raising the stop flag. The
// service is declared before the context, so it is destroyed after it.
class ServiceRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        SetSystemCodePage("UTF-8");
        service = std::make_unique<test::ServiceProcess>();
        service->addMember("hong", "홍길동", "s3cret&pw");
        // The HTTP settings are process-wide, so the old ones are kept here and put back in
        // TearDown; otherwise later tests would go on using this service's CA file.
        saved = GetHttpSettings();
        HttpSettings s = saved;
        s.caFile = service->caFile();
        SetHttpSettings(s);
        ctx = std::make_unique<AppContext>(test::TestConfig(service->httpHost(), service->httpsHost()));
    }
    void TearDown() override { SetHttpSettings(saved); }

    std::unique_ptr<test::ServiceProcess> service;
    HttpSettings saved;
    ScriptedPrompter prompter;
    std::unique_ptr<AppContext> ctx;
};

TEST_F(ServiceRoundTrip, Login) {
    struct Case {
        const char* id;
        const char* password;
        std::string clientCode;
        LoginOutcome outcome;
        Events events;
    };
    const std::string good = ctx->config().clientCode;
    // The id "hong&pw=s3cret" would add a second form field if it were sent unescaped; it must be
    // refused like a wrong password. The valid password holds an "&" too, so the last case
    // succeeds only if the whole value arrives.
    const Case cases[] = {
        {"", "", good, LoginOutcome::FocusId, {Msg(kEnterIdMessage)}},
        {"hong", "", good, LoginOutcome::FocusPassword, {Msg(kEnterPasswordMessage)}},
        {"hong", "wrong", good, LoginOutcome::FocusId, {Msg("아이디 또는 패스워드가 올바르지 않습니다.")}},
        {"hong&pw=s3cret", "x", good, LoginOutcome::FocusId, {Msg("아이디 또는 패스워드가 올바르지 않습니다.")}},
        {"hong",
         "s3cret&pw",
         std::string(48, '0'),
         LoginOutcome::FocusId,
         {Msg("등록되지 않은 프로그램입니다. 최신 Parlo를 설치해 주십시오.")}},
        {"hong", "s3cret&pw", good, LoginOutcome::Success, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.password);
        // A prompter and a context of its own for each case, so that neither messages nor a
        // logged-in user carry over to the next one.
        ScriptedPrompter p;
        Config config = test::TestConfig(service->httpHost(), service->httpsHost());
        config.clientCode = c.clientCode;
        AppContext cx(config);
        EXPECT_EQ(OnLogin(cx, c.id, c.password, p), c.outcome);
        EXPECT_EQ(p.events(), c.events);
        EXPECT_EQ(cx.GetUserId(), c.outcome == LoginOutcome::Success ? c.id : "");
        EXPECT_EQ(cx.GetDisplayName(), c.outcome == LoginOutcome::Success ? "홍길동" : "");
    }
    // Nobody listening: the temporary failure.
    ScriptedPrompter p;
    AppContext dead(test::TestConfig("127.0.0.1:1", "127.0.0.1:1"));
    // The outcome is the same FocusId that a refused password gives; only the message tells the
    // two apart.
    EXPECT_EQ(OnLogin(dead, "hong", "pw", p), LoginOutcome::FocusId);
    EXPECT_EQ(p.events(), Events{Msg(kTemporaryFailureMessage)});
}

TEST_F(ServiceRoundTrip, BackupRestoreAndDeleteAll) {
    ASSERT_EQ(OnLogin(*ctx, "hong", "s3cret&pw", prompter), LoginOutcome::Success);
    ASSERT_TRUE(ctx->LoadServerSettings().Is(SettingsCode::Loaded));
    ASSERT_GT(ctx->maxUploadLimit, 0);
    EXPECT_TRUE(QueryUploadCapacity(ctx->config().backupHost).Is(AccountCode::Ok));

    test::TempDir dir;
    test::MakeGameFolder(dir.path());
    // TreeOf passes over the Sarvo work folders, so archives and rotated copies made later do not
    // disturb comparisons with this snapshot.
    const auto original = test::TreeOf(dir.path());
    ctx->GameFolder() = dir.slashed();
    test::TestView view(*ctx, prompter);
    view.shown = dir.slashed();

    view.RefreshAccountDisplay();
    AccountDisplay d = view.display();
    // The limit is shown in whole decimal megabytes, the remainder dropped: a limit of 52,428,800
    // bytes would read "52M".
    EXPECT_EQ(d.totalText, "총사용량:0.0M/" + std::to_string(ctx->maxUploadLimit / 1000000) + "M");
    EXPECT_EQ(d.lastUploadText, kNoUploadYetText);
    EXPECT_EQ(view.DownloadChoice(), BoxChoice{});

    // Backup of all three boxes.
    view.TickUpload({{true, true, true}});
    ASSERT_EQ(OnUpload(*ctx, view), CommandResult::Started);
    // Started means only that the worker is running. Its messages, files and usage figures are
    // complete once it has been joined, so each check below comes after this.
    view.Wait();
    EXPECT_EQ(prompter.events(), (Events{Ask(kUploadQuestion), Msg(kUploadDoneMessage)}));
    EXPECT_TRUE(view.Workers().LastSucceeded());
    for (const char* name : {"__Interface.zip", "__WTF.zip", "__WDB.zip", "__Fonts.zip"})
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "Sarvo/Temp" / name)) << name;  // kept for a restore
    // The test never ticks the download boxes: the view copies them from the account refresh, so
    // they are set only if the upload ended with one. They also choose what OnDownload restores
    // below.
    EXPECT_EQ(view.DownloadChoice(), (BoxChoice{{true, true, true}}));
    EXPECT_NE(view.display().lastUploadText, kNoUploadYetText);
    EXPECT_GT(view.usage.storedBytes[kFonts.index], 0);

    // The game folder gets damaged, then everything is restored.
    fs::remove_all(dir.path() / "Interface");
    test::WriteFile(dir.path() / "WTF/Config.wtf", "changed");
    // Together the three changes cover a missing folder, an altered file and an extra file. The
    // extra one has to vanish for the trees to match, so a restore that merely unpacked over the
    // existing folders would fail here.
    test::WriteFile(dir.path() / "Fonts/extra.ttf", "x");
    prompter.clear();
    ASSERT_EQ(OnDownload(*ctx, view), CommandResult::Started);
    view.Wait();
    EXPECT_EQ(prompter.events(), (Events{Ask(kDownloadQuestion), Msg(kDownloadDoneMessage)}));
    EXPECT_EQ(test::TreeOf(dir.path()), original);
    // The replaced folders are kept in the rotation folder.
    EXPECT_EQ(test::ReadFile(dir.path() / "Sarvo/Recent/WTF/Config.wtf"), "changed");
    // The same view recorded the backup's progress as well, so only the end of the list is looked
    // at: the last call is Full, and the one before it has done equal to total.
    const auto progress = view.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().mode, ProgressMode::Full);
    EXPECT_EQ(progress[progress.size() - 2].mode, ProgressMode::PercentLessFive);
    EXPECT_EQ(progress[progress.size() - 2].done, static_cast<uint64_t>(progress[progress.size() - 2].total));

    // Delete everything on the service.
    prompter.clear();
    // This command returns Done, not Started, so there is no worker to wait for and the display is
    // already refreshed when it returns.
    EXPECT_EQ(OnDeleteAllUploads(*ctx, view), CommandResult::Done);
    EXPECT_EQ(prompter.events(), (Events{Ask(kDeleteAllQuestion), Msg(kRemoveAllDoneMessage)}));
    d = view.display();
    EXPECT_EQ(d.addonText, "0.0M");
    EXPECT_EQ(d.cacheText, "0.0M");
    EXPECT_EQ(d.fontText, "0.0M");
}

// The service dies in the middle of a transfer; a progress hook kills it once bytes moved.
class KillingView : public test::TestView {
public:
    KillingView(AppContext& c, Prompter& p, pid_t pid, uint64_t after) : TestView(c, p), pid_(pid), after_(after) {}
    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override {
        // Progress calls keep coming after the threshold is passed, so the flag limits this to one
        // signal. SIGKILL cannot be handled, which leaves the service no chance to finish the
        // request.
        if (!killed_ && done >= after_) {
            killed_ = true;
            ::kill(pid_, SIGKILL);
        }
        TestView::SetTransferProgress(done, total, mode);
    }

private:
    pid_t pid_;
    uint64_t after_;
    bool killed_ = false;
};

// The user cancels at a set point: as the archive build begins (the second of the upload's steps)
// or as a download's last byte arrives, just before the restore applies it.
class CancellingView : public test::TestView {
public:
    enum When { kAtTheBuild, kAtTheLastByte };
    CancellingView(AppContext& c, Prompter& p, When when) : TestView(c, p), when_(when) {}
    void RunModal(const std::function<void()>& work) override {
        // Steps are counted as they begin, and the flag goes up before work() runs, so the second
        // step finds the stop already requested. Nothing lowers the flag again, so each view can
        // stand for one cancel only.
        if (when_ == kAtTheBuild && ++steps_ == 2) stop_ = true;
        work();
    }
    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override {
        // Without the test for a positive total, a call with done 0 and total 0 would count as the
        // last byte and cancel before anything had arrived.
        if (when_ == kAtTheLastByte && total > 0 && done >= static_cast<uint64_t>(total)) stop_ = true;
        TestView::SetTransferProgress(done, total, mode);
    }
    // The pointer leads into this view, so a worker polling it must be joined before the view goes
    // out of scope.
    const std::atomic<bool>* StopFlag() const override { return &stop_; }

private:
    When when_;
    int steps_ = 0;
    std::atomic<bool> stop_{false};
};

TEST_F(ServiceRoundTrip, ACancelledBuildOrApplyLeavesEverythingAsItWas) {
    ASSERT_EQ(OnLogin(*ctx, "hong", "s3cret&pw", prompter), LoginOutcome::Success);
    ASSERT_TRUE(ctx->LoadServerSettings().Is(SettingsCode::Loaded));
    test::TempDir dir;
    test::MakeGameFolder(dir.path());
    ctx->GameFolder() = dir.slashed();
    const auto original = test::TreeOf(dir.path());
    {
        CancellingView view(*ctx, prompter, CancellingView::kAtTheBuild);
        view.shown = dir.slashed();
        view.TickUpload({{true, true, true}});
        prompter.Answer(true);
        EXPECT_EQ(OnUpload(*ctx, view), CommandResult::Stopped);
        EXPECT_EQ(prompter.events(), Events{Ask(kUploadQuestion)}) << "a cancel is not worded";
        EXPECT_TRUE(fs::is_empty(dir.path() / "Sarvo/Temp"));
        // The boxes start out empty in a new view, so the check below proves something only after
        // the service has been asked.
        view.RefreshAccountDisplay();
        EXPECT_EQ(view.DownloadChoice(), BoxChoice{}) << "nothing was sent";
    }
    test::TestView up(*ctx, prompter);
    up.shown = dir.slashed();
    up.TickUpload({{true, true, true}});
    prompter.clear();
    prompter.Answer(true);
    ASSERT_EQ(OnUpload(*ctx, up), CommandResult::Started);
    up.Wait();
    ASSERT_TRUE(up.Workers().LastSucceeded());
    test::WriteFile(dir.path() / "WTF/Config.wtf", "changed since");
    fs::remove(dir.path() / "Sarvo/parlo.kept");  // fetched, not taken from what is kept
    // Taken after the edit, so the live Config.wtf differs from the one in the backup and even a
    // partly applied restore would show up as a difference.
    const auto changed = test::TreeOf(dir.path());
    {
        CancellingView view(*ctx, prompter, CancellingView::kAtTheLastByte);
        view.shown = dir.slashed();
        // Refresh first, tick second: the refresh overwrites the download boxes with what the
        // service holds.
        view.RefreshAccountDisplay();
        view.TickDownload({{true, true, true}});
        prompter.clear();
        prompter.Answer(true);
        // Here the cancel comes while the worker runs, so the command still reports Started and
        // the failure shows in LastSucceeded.
        ASSERT_EQ(OnDownload(*ctx, view), CommandResult::Started);
        view.Wait();
        EXPECT_FALSE(view.Workers().LastSucceeded());
        EXPECT_EQ(test::TreeOf(dir.path()), changed) << "nothing applied";
        EXPECT_FALSE(fs::exists(dir.path() / "Sarvo/restore.journal"));
    }
}

TEST_F(ServiceRoundTrip, ServiceStopsMidUpload) {
    ASSERT_EQ(OnLogin(*ctx, "hong", "s3cret&pw", prompter), LoginOutcome::Success);
    test::TempDir dir;
    test::MakeGameFolder(dir.path());
    ctx->GameFolder() = dir.slashed();
    const auto before = test::TreeOf(dir.path());

    {  // 24 MB cannot all be in flight when the service dies.
        // The worker is started directly on an archive placed by hand, skipping the build step, so
        // random bytes will do. The kill comes after 1 << 20 (1,048,576) of 25,165,824 bytes,
        // about a twenty-fourth of the way.
        test::WriteFile(dir.path() / "Sarvo/Temp/__Interface.zip", test::RandomBytes(24 << 20, 7));
        KillingView view(*ctx, prompter, service->pid(), 1 << 20);
        ASSERT_TRUE(StartUploadWorker(view, view.Workers(), *ctx, kInterfaceBit));
        view.Wait();
        const auto messages = prompter.messages();
        ASSERT_FALSE(messages.empty());
        // Only the first message is compared, since the account refresh uses the same prompter and
        // may add its own once the service is gone.
        EXPECT_EQ(messages[0], ErrorCodeMessage(kUploadFailedFormat, -7));
        EXPECT_TRUE(fs::is_empty(dir.path() / "Sarvo/Temp"));
        // The busy flag is global, so one left set by a failed transfer would outlast this view
        // and this test.
        EXPECT_FALSE(g_transferBusy.load());
        EXPECT_EQ(test::TreeOf(dir.path()), before);
    }
}

TEST_F(ServiceRoundTrip, ServiceStopsMidDownload) {
    ASSERT_EQ(OnLogin(*ctx, "hong", "s3cret&pw", prompter), LoginOutcome::Success);
    test::TempDir dir;
    test::MakeGameFolder(dir.path());
    ctx->GameFolder() = dir.slashed();
    const auto before = test::TreeOf(dir.path());
    // A large stored archive, uploaded by the worker itself.
    test::WriteFile(dir.path() / "Sarvo/Temp/__WTF.zip", test::RandomBytes(48 << 20, 8));
    {
        test::TestView up(*ctx, prompter);
        ASSERT_TRUE(StartUploadWorker(up, up.Workers(), *ctx, kWtfBit));
        up.Wait();
        ASSERT_TRUE(up.Workers().LastSucceeded()) << ::testing::PrintToString(prompter.messages());
    }
    fs::remove(dir.path() / "Sarvo/Temp/__WTF.zip");  // nothing kept here: it is fetched
    prompter.clear();
    KillingView view(*ctx, prompter, service->pid(), 1 << 20);
    // This view never refreshes its account figures, so the stored size that StoredUsage hands out
    // is filled in by hand, equal to the 50,331,648 bytes uploaded above.
    view.usage.storedBytes[kWtf.index] = 48 << 20;
    ASSERT_TRUE(StartDownloadWorker(view, view.Workers(), *ctx, kWtfBit));
    view.Wait();
    const auto messages = prompter.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], ErrorCodeMessage(kDownloadFailedFormat, -7));
    // The part that did arrive must not stay under the archive's name, where a later restore could
    // take it for a kept archive.
    EXPECT_FALSE(fs::exists(dir.path() / "Sarvo/Temp/__WTF.zip"));
    EXPECT_FALSE(g_transferBusy.load());
    EXPECT_EQ(test::TreeOf(dir.path()), before);
}

}  // namespace
}  // namespace parlo
