// The main window on real widgets against the real service: initialisation, game folder
// controls, the four buttons, the refused close and the progress strip on real pixels.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>

#include "GuiFixture.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "transfer/UploadThread.h"
#include "ui/CMainDialog.h"
#include "ui/CSkinButton.h"
#include "ui/Skin.h"
#include "ui/WebView.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CMainDialog;
using parlo::ui::CSkinButton;

namespace {

// Drives a real CMainDialog with simulated clicks, keys and context menu events, then checks the
// controls, the context, the stored folder and the files on disk. SetUp logs in before a window
// exists; a test then usually stores a game folder before calling Open, because the window looks
// for its folder while it is being constructed. Questions and messages land in the fixture's
// prompter as an ordered list of events, so tests clear it before the step they judge. The flag
// g_transferBusy is shared with the worker thread: tests either set it to imitate a running
// transfer, or wait for it to drop and join the workers before reading results.
class MainDialogTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        LogIn();
    }
    // Builds the window; the picker answers with `pick` (empty: cancelled) and counts its calls.
    std::unique_ptr<CMainDialog> Open(QString pick = QString()) {
        ui::MainDialogOptions options;
        // The web page plays no part in these tests; WebViewShowsTheServicePageOrStaysBlank builds
        // its own window for it.
        options.loadWebPage = false;
        // Stands in for the folder dialog, which would block the test. `pick` is captured by value
        // because the window may ask long after Open has returned, for instance on a Browse click.
        // The counter is reached through `this`, so the window must not outlive the fixture.
        options.picker = [this, pick](QWidget*, const QString&) {
            ++pickerCalls;
            return pick;
        };
        auto w = std::make_unique<CMainDialog>(*ctx, prompter, QIcon(), options);
        return w;
    }
    // Check boxes and radio buttons share QAbstractButton, so one cast serves both. `id` must name
    // a button, since the cast gives null for other widgets.
    static bool Checked(CMainDialog& w, int id) { return qobject_cast<QAbstractButton*>(w.control(id))->isChecked(); }
    // The game folder fields hold the full path behind a text that may be cut in the middle.
    static QString Text(CMainDialog& w, int id) {
        if (id == CMainDialog::kAutoPath || id == CMainDialog::kManualPath)
            return QString::fromStdString(w.FieldPath(id));
        // Reading the Qt property lets labels and line edits be treated alike, without a cast for
        // each type.
        return w.control(id)->property("text").toString();
    }
    // The events are delivered synchronously, so a modal flow started by the click is over when
    // this returns. A worker thread it started may still be running.
    static void Click(CMainDialog& w, int id) { QTest::mouseClick(w.control(id), Qt::LeftButton, {}, QPoint(4, 4)); }
    int pickerCalls = 0;
};

TEST_F(MainDialogTest, StoredFolderFoundAndNothingUploadedYet) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    EXPECT_EQ(pickerCalls, 0);
    EXPECT_TRUE(prompter.events().empty());
    EXPECT_TRUE(Checked(*w, CMainDialog::kUpAddon));
    EXPECT_TRUE(Checked(*w, CMainDialog::kUpCache));
    EXPECT_FALSE(Checked(*w, CMainDialog::kUpFont));
    EXPECT_TRUE(Checked(*w, CMainDialog::kAuto));
    EXPECT_FALSE(Checked(*w, CMainDialog::kManual));
    EXPECT_EQ(Text(*w, CMainDialog::kAutoPath).toStdString(), game.slashed());
    EXPECT_EQ(Text(*w, CMainDialog::kManualPath), "");
    EXPECT_TRUE(std::filesystem::is_directory(game.path() / "Sarvo/Temp"));
    EXPECT_EQ(Text(*w, CMainDialog::kUserName), QString::fromUtf8(kMemberName));
    for (int id : {CMainDialog::kAddonSize, CMainDialog::kCacheSize, CMainDialog::kFontSize})
        EXPECT_EQ(Text(*w, id), "0.0M") << id;
    // Just the used amount is compared; the limit after the slash is left open.
    EXPECT_TRUE(Text(*w, CMainDialog::kTotal).startsWith(QString::fromUtf8("총사용량:0.0M/")));
    EXPECT_EQ(Text(*w, CMainDialog::kLastUpload), QString::fromUtf8(kNoUploadYetText));
    for (int id : {CMainDialog::kDownAddon, CMainDialog::kDownCache, CMainDialog::kDownFont})
        EXPECT_FALSE(Checked(*w, id)) << id;
    EXPECT_EQ(w->ShownGameFolder(), game.slashed());
    for (int id : {CMainDialog::kUpload, CMainDialog::kDownload, CMainDialog::kBrowse, CMainDialog::kReset,
                   CMainDialog::kDeleteAll}) {
        // QCursor::pixmap is null for the standard shapes, so a picture here proves that a custom
        // cursor was set.
        const QCursor cursor = w->control(id)->cursor();
        EXPECT_FALSE(cursor.pixmap().isNull()) << id;
        EXPECT_EQ(cursor.hotSpot(), QPoint(5, 0)) << id;
    }
}

TEST_F(MainDialogTest, MissingFolderThenPickedOrCancelled) {
    {
        // With no folder stored, the constructor itself reports the missing path and asks the
        // picker. The answer must come out in slashed form in the field, the context and the
        // store.
        auto w = Open(QString::fromStdString(game.path().string()));  // no trailing "/"
        EXPECT_EQ(prompter.events().front(), Msg(kInstallPathMissingAtStart));
        EXPECT_EQ(pickerCalls, 1);
        EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
        EXPECT_FALSE(Checked(*w, CMainDialog::kAuto));
        EXPECT_EQ(Text(*w, CMainDialog::kManualPath).toStdString(), game.slashed());
        EXPECT_EQ(ctx->GameFolder(), game.slashed());
        EXPECT_EQ(StoredGameFolder(), game.slashed());
    }
    // The first window wrote the folder to the store and to the context, and both outlive it. Both
    // are emptied so that the second window starts knowing no folder.
    ForgetGameFolder();
    ctx->GameFolder().clear();
    prompter.clear();
    pickerCalls = 0;
    auto w = Open();
    EXPECT_EQ(pickerCalls, 1);
    // After a cancelled pick neither radio button is set, and nothing is written to the context or
    // the store.
    EXPECT_FALSE(Checked(*w, CMainDialog::kManual));
    EXPECT_FALSE(Checked(*w, CMainDialog::kAuto));
    EXPECT_EQ(w->ShownGameFolder(), "");
    EXPECT_EQ(ctx->GameFolder(), "");
    EXPECT_EQ(StoredGameFolder(), "<none>");
    // Upload and download refuse until a folder is chosen.
    prompter.clear();
    Click(*w, CMainDialog::kUpload);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{kNoGameFolderMessage});
}

TEST_F(MainDialogTest, ManualWithTypedTextAndAutomaticWithTheValueGone) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    TempDir other;
    std::filesystem::create_directories(other.path() / "WTF");
    auto* manualPath = qobject_cast<QLineEdit*>(w->control(CMainDialog::kManualPath));
    // Filling the field is just preparation: the click on kManual below is what must put the typed
    // folder to use.
    manualPath->setText(QString::fromStdString(other.path().string()));
    Click(*w, CMainDialog::kManual);
    EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
    EXPECT_EQ(ctx->GameFolder(), other.slashed());
    EXPECT_EQ(StoredGameFolder(), game.slashed()) << "a typed path is not stored";
    EXPECT_EQ(w->ShownGameFolder(), other.slashed()) << "the field shows the folder in use";

    // The value disappears while the window is open, so the click on kAuto has to look it up again
    // instead of relying on what was found at the start.
    ForgetGameFolder();
    prompter.clear();
    Click(*w, CMainDialog::kAuto);
    EXPECT_EQ(prompter.events(), std::vector{Msg(kInstallPathMissingAuto)});
    EXPECT_EQ(Text(*w, CMainDialog::kAutoPath), "");
    // The failed switch must put the selection back on manual, in step with the folder still in
    // use.
    EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
    EXPECT_FALSE(Checked(*w, CMainDialog::kAuto));
    EXPECT_EQ(ctx->GameFolder(), other.slashed()) << "the game folder is unchanged";
    // Unlike at start-up, a failed automatic lookup is just reported and does not open the picker.
    EXPECT_EQ(pickerCalls, 0);

    // The picker button: cancelled changes nothing, a pick is applied and stored.
    Click(*w, CMainDialog::kBrowse);
    EXPECT_EQ(pickerCalls, 1);
    EXPECT_EQ(ctx->GameFolder(), other.slashed());
}

TEST_F(MainDialogTest, EveryCommandButtonRefusesWhileBusyAndCloseIsRefused) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    w->show();
    prompter.clear();
    // Imitates a running transfer without starting a worker. Nothing else will lower the flag, so
    // the test does it before the final close.
    g_transferBusy = true;
    const std::vector<std::string> buttons{QMessageBox::tr("OK").toStdString(), kCancelStepButtonText};
    for (int id : {CMainDialog::kUpload, CMainDialog::kDownload, CMainDialog::kReset, CMainDialog::kDeleteAll}) {
        prompter.clear();
        // The answer has to be armed before the click, because the box is modal and Click does not
        // return until it is gone.
        auto box = AnswerBusyBox(false);
        Click(*w, id);
        EXPECT_TRUE(box->seen) << id;
        EXPECT_EQ(box->text, kBusyMessage) << id;
        EXPECT_EQ(box->buttons.size(), 2u) << id;
        EXPECT_EQ(box->buttons.back(), kCancelStepButtonText) << id;
        // The busy box does not go through the prompter, so an empty event list and a wait count
        // of zero show that the flow behind the button never began.
        EXPECT_TRUE(prompter.events().empty()) << id;
        EXPECT_EQ(prompter.waitCount(), 0) << id;
    }
    prompter.clear();
    auto box = AnswerBusyBox(false);
    EXPECT_FALSE(w->close());
    // close() may return before the box has come up, so this check waits for it, unlike the ones
    // after a click.
    EXPECT_TRUE(WaitFor([&] { return box->seen.load(); }));
    EXPECT_TRUE(w->isVisible());
    box = AnswerBusyBox(false, 300);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    // Events keep running for 400 ms before `seen` is read; an immediate check would miss a box
    // that comes up late.
    QTest::qWait(400);
    EXPECT_FALSE(box->seen) << "Escape does nothing";
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(prompter.events().empty());
    g_transferBusy = false;
    EXPECT_TRUE(w->close());
}

TEST_F(MainDialogTest, ButtonsReachTheirFlows) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    w->show();

    // Reset and download answered No: only their question.
    prompter.Answer(false);
    Click(*w, CMainDialog::kReset);
    EXPECT_EQ(prompter.events(), std::vector{Ask(kResetQuestion)});
    prompter.clear();
    w->SetChecked(CMainDialog::kDownAddon, true);
    prompter.Answer(false);
    Click(*w, CMainDialog::kDownload);
    EXPECT_EQ(prompter.events(), std::vector{Ask(kDownloadQuestion)});

    // Upload for real: the worker reports on the GUI thread and refreshes the display.
    std::string addon(400000, '\0');
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed gives the same bytes on each run. The
    // unsigned arithmetic wraps modulo 2^32 by definition, and the top byte is taken because the
    // low bits repeat with short periods. The first step gives 3554416254, whose top byte is 211.
    for (char& c : addon) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    WriteFile(game.path() / "Interface/AddOns/Bag/Bag.dat", addon);  // about 0.4M that does not shrink
    prompter.clear();
    Click(*w, CMainDialog::kUpload);
    // Both conditions are needed: the flag alone may drop before the result has been reported, and
    // the message alone may come while the transfer still counts as busy. Questions are not
    // counted by messages().
    ASSERT_TRUE(WaitFor([&] { return !g_transferBusy.load() && prompter.messages().size() >= 1; }));
    // A lowered flag does not mean the thread has ended; joining makes sure that no worker is
    // still running during the checks.
    w->Workers().Join();
    EXPECT_EQ(prompter.events(), (std::vector{Ask(kUploadQuestion), Msg(kUploadDoneMessage)})) << service_->log();
    // 260 pixels is the full width, so the strip stays filled after the upload.
    EXPECT_EQ(w->progressWidth(), 260);
    EXPECT_TRUE(Checked(*w, CMainDialog::kDownAddon));
    // The text has one decimal, so the upload must be large enough to show. 400000 incompressible
    // bytes round to 0.4, while a tiny or well compressed file would still read 0.0M.
    EXPECT_NE(Text(*w, CMainDialog::kAddonSize), "0.0M");
    EXPECT_NE(Text(*w, CMainDialog::kLastUpload), QString::fromUtf8(kNoUploadYetText));
    EXPECT_EQ(prompter.waitDepth(), 0);

    // Delete-all: its question, the service's answer, and the display back at zero.
    prompter.clear();
    // No worker to wait for here: the question, the result and the refreshed display are in place
    // when Click returns.
    Click(*w, CMainDialog::kDeleteAll);
    EXPECT_EQ(prompter.events(), (std::vector{Ask(kDeleteAllQuestion), Msg(kRemoveAllDoneMessage)}));
    EXPECT_EQ(Text(*w, CMainDialog::kAddonSize), "0.0M");
    EXPECT_FALSE(Checked(*w, CMainDialog::kDownAddon));
}

TEST_F(MainDialogTest, DownloadButtonMenuUndoesAndRestoresTheSnapshot) {
    StoreGameFolder(game.slashed());
    // One file starts in the game folder and the other in the snapshot under Sarvo/Recent. After
    // the undo each must be found on the opposite side, because undo exchanges the two states and
    // keeps the replaced one as the new snapshot.
    WriteFile(game.path() / "Interface/now.lua", "now");
    WriteFile(game.path() / "Sarvo/Recent/Interface/before.lua", "before");
    auto w = Open();
    w->show();
    QWidget* button = w->control(CMainDialog::kDownload);
    // The event is built by hand because QTest delivers mouse events straight to the widget, which
    // does not produce a context menu event.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &right);
    // The menu is looked up after sendEvent has returned, so it must be shown without blocking and
    // stay alive as a named child of the button.
    auto* menu = button->findChild<QMenu*>("downloadMenu");
    ASSERT_NE(menu, nullptr) << "a right click shows no menu";
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8(kUndoMenuText));
    EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf8(kOriginalMenuText));

    // Both act on the download side's boxes.
    prompter.clear();
    menu->actions()[0]->trigger();
    EXPECT_EQ(prompter.events(), std::vector{Msg(kChooseUndoMessage)});
    w->SetChecked(CMainDialog::kDownAddon, true);
    prompter.clear();
    menu->actions()[0]->trigger();
    EXPECT_EQ(prompter.events(), (std::vector{Ask(kUndoQuestion), Msg(kUndoDoneMessage)}));
    EXPECT_EQ(ReadFile(game.path() / "Interface/before.lua"), "before");
    EXPECT_EQ(ReadFile(game.path() / "Sarvo/Recent/Interface/now.lua"), "now");
    prompter.clear();
    menu->actions()[1]->trigger();
    EXPECT_EQ(prompter.events(), std::vector{Msg(kNoOriginalMessage)}) << "told before any question";
    EXPECT_EQ(prompter.waitDepth(), 0);
}

TEST_F(MainDialogTest, UploadButtonMenuSendsEverything) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    w->show();
    w->SetChecked(CMainDialog::kUpAddon, true);
    // Runs one upload to its end, whichever way `start` sets it off. Clearing first matters: a
    // message left from the previous run would satisfy the wait at once. A failed ASSERT leaves
    // just this lambda, not the whole test.
    auto upload = [&](const std::function<void()>& start) {
        prompter.clear();
        prompter.Answer(true);
        start();
        ASSERT_TRUE(WaitFor([&] { return !g_transferBusy.load() && prompter.messages().size() >= 1; }));
        w->Workers().Join();
    };
    upload([&] { Click(*w, CMainDialog::kUpload); });
    EXPECT_EQ(prompter.events(), (std::vector{Ask(kUploadQuestion), Msg(kUploadDoneMessage)})) << service_->log();
    // The files are the same as a moment ago, so the flow still asks but then reports that nothing
    // changed.
    upload([&] { Click(*w, CMainDialog::kUpload); });
    EXPECT_EQ(prompter.events(), (std::vector{Ask(kUploadQuestion), Msg(kNothingChangedMessage)}));

    QWidget* button = w->control(CMainDialog::kUpload);
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &right);
    auto* menu = button->findChild<QMenu*>("uploadMenu");
    ASSERT_NE(menu, nullptr) << "a right click shows no menu";
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8(kUploadAllMenuText));
    // The plain button has just ended in kNothingChangedMessage for the same files, so a completed
    // upload here shows that the menu entry sends them regardless.
    upload([&] { menu->actions()[0]->trigger(); });
    EXPECT_EQ(prompter.events(), (std::vector{Ask(kUploadQuestion), Msg(kUploadDoneMessage)}));
}

TEST_F(MainDialogTest, ProgressStripOnRealPixels) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The picture is a single column of eight pixels that is repeated to the right, so each strip
    // column on screen must equal its pixels (0, 0) to (0, 7).
    const QImage strip = ui::SkinPicture(143);
    ASSERT_EQ(strip.size(), QSize(1, 8));
    const QImage background = ui::SkinPicture(133);

    struct Case {
        uint64_t done;
        int64_t total;
        ProgressMode mode;
        int width;
    };
    // The width is the done share of 260 pixels: 50 of 100 gives 130. Full mode fills the strip
    // whatever the counts are, so a total of 0 must not matter there.
    for (const Case& c : {Case{0, 100, ProgressMode::Percent, 0}, Case{50, 100, ProgressMode::Percent, 130},
                          Case{0, 0, ProgressMode::Full, 260}}) {
        // Reported from a worker thread, as a transfer does.
        std::thread([&] { w->SetTransferProgress(c.done, c.total, c.mode); }).join();
        // join() just means that the call has returned in the worker; the GUI thread still needs
        // its event loop to take over the value and repaint.
        QTest::qWait(50);
        const QImage shot = w->grab().toImage();
        int stripColumns = 0;
        // The scan covers 340 to 619, wider than the full strip at 351 to 610, so columns painted
        // too far left or right are caught. At half progress the strip covers 351 to 480.
        for (int x = 340; x < 620; ++x) {
            bool isStrip = true;
            for (int y = 0; y < 8; ++y) isStrip = isStrip && shot.pixelColor(x, 398 + y) == strip.pixelColor(0, y);
            if (isStrip) {
                EXPECT_GE(x, 351);
                EXPECT_LT(x, 351 + c.width);
                ++stripColumns;
            }
        }
        EXPECT_EQ(stripColumns, c.width) << c.width;
        // Outside the strip the background picture shows.
        EXPECT_EQ(shot.pixelColor(351 + c.width, 400), background.pixelColor(351 + c.width, 400)) << c.width;
        // Row 397 lies directly above the strip, which covers rows 398 to 405.
        EXPECT_EQ(shot.pixelColor(360, 397), background.pixelColor(360, 397));
    }
    // The scan takes its expected colours from this same picture, so fixed values for the top and
    // bottom pixels make sure that the right picture was loaded.
    EXPECT_EQ(ui::SkinPicture(143).pixelColor(0, 0), QColor(0, 11, 26));
    EXPECT_EQ(ui::SkinPicture(143).pixelColor(0, 7), QColor(0, 3, 10));
}

TEST_F(MainDialogTest, EnterAndEscapeAreSwallowed) {
    StoreGameFolder(game.slashed());
    auto w = Open();
    w->show();
    prompter.clear();
    // A push button, a text field and a check box handle keys differently. Those they ignore
    // travel up to the window, where a QDialog would by default press its default button on Return
    // and close on Escape.
    for (int id : {CMainDialog::kUpload, CMainDialog::kManualPath, CMainDialog::kUpAddon}) {
        w->control(id)->setFocus();
        QTest::keyClick(w->control(id), Qt::Key_Return);
        QTest::keyClick(w->control(id), Qt::Key_Escape);
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(prompter.events().empty());
    EXPECT_TRUE(Checked(*w, CMainDialog::kUpAddon));
}

}  // namespace

namespace {

TEST_F(MainDialogTest, WebViewShowsTheServicePageOrStaysBlank) {
    StoreGameFolder(game.slashed());
    for (bool reachable : {true, false}) {
        // This is a copy, so changing the host affects just the context built from it and not the
        // fixture's.
        Config c = ctx->config();
        // Nothing is expected to listen on this local port, so the page load fails without leaving
        // the machine.
        if (!reachable) c.backupHost = "127.0.0.1:1";
        AppContext other(c);
        other.SetDisplayName(kMemberName);
        ui::MainDialogOptions options;
        options.picker = [](QWidget*, const QString&) { return QString(); };
        // The window keeps using `other`, which is declared first and therefore destroyed after
        // it.
        CMainDialog w(other, prompter, QIcon(), options);
        // The spy is attached after construction and still sees the signal, provided that loading
        // finishes from the event loop, which wait() runs.
        QSignalSpy loaded(w.webView(), &ui::WebView::pageLoaded);
        ASSERT_TRUE(loaded.wait(30000));
        EXPECT_EQ(loaded.at(0).at(0).toBool(), reachable);
        EXPECT_EQ(w.webView()->toPlainText().trimmed().isEmpty(), !reachable)
            << w.webView()->toPlainText().toStdString();
    }
}

}  // namespace
