// The game folder controls of the main window where Linux players have the game: prefixes found
// at the start, the picker's start folder, typed paths below the home folder, folders without
// the game, and the flavour chooser.
#include <unistd.h>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "GuiFixture.h"
#include "commands/Texts.h"
#include "support/WinePrefixFixture.h"
#include "ui/CFlavourDialog.h"
#include "ui/CMainDialog.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CMainDialog;
namespace fs = std::filesystem;

namespace {

// Every test starts logged in, with `home` standing in for the user's home folder. The picker and
// the chooser are replaced by callbacks that answer at once and record what they were given, so no
// test waits for a real dialog.
class GameFolderControls : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        LogIn();
        home = configHome.path() / "home";
    }
    // The picker answers `pick` (empty: cancelled), the chooser `flavour` (empty: cancelled).
    std::unique_ptr<CMainDialog> Open(std::string pick = {}, std::string flavour = {}, Prompter* p = nullptr) {
        ui::MainDialogOptions options;
        options.loadWebPage = false;
        // An empty `pick` becomes an empty QString, which stands for a cancelled picker. The
        // lambda writes to the fixture through `this`, so a window must not outlive its test.
        options.picker = [this, pick](QWidget*, const QString& start) {
            pickerStarts.push_back(start.toStdString());
            return QString::fromStdString(pick);
        };
        options.chooser = [this, flavour](const std::vector<std::string>& f, QWidget*) -> std::optional<std::string> {
            offered = f;
            if (flavour.empty()) return std::nullopt;
            return flavour;
        };
        // The window may already show messages and run the picker while it is being built, so the
        // records can hold entries as soon as this returns. Tests that need only later events
        // clear them first.
        return std::make_unique<CMainDialog>(*ctx, p ? *p : prompter, QIcon(), options);
    }
    // The id must be that of a button: the cast gives null for other widgets.
    static bool Checked(CMainDialog& w, int id) { return qobject_cast<QAbstractButton*>(w.control(id))->isChecked(); }
    // The game folder fields hold the full path behind a text that may be cut in the middle.
    static std::string Text(CMainDialog& w, int id) {
        if (id == CMainDialog::kAutoPath || id == CMainDialog::kManualPath) return w.FieldPath(id);
        // Reading the Qt property serves labels, buttons and edits alike; a widget without a
        // "text" property yields an empty string.
        return w.control(id)->property("text").toString().toStdString();
    }
    static void Click(CMainDialog& w, int id) { QTest::mouseClick(w.control(id), Qt::LeftButton, {}, QPoint(4, 4)); }
    // Setting the text sends no key events; the click on the manual button that follows makes the
    // window take the path.
    static void Type(CMainDialog& w, const std::string& text) {
        qobject_cast<QLineEdit*>(w.control(CMainDialog::kManualPath))->setText(QString::fromStdString(text));
        Click(w, CMainDialog::kManual);
    }

    fs::path home;
    // One entry for each picker call, in order, so comparing the whole vector also checks how
    // often the picker opened.
    std::vector<std::string> pickerStarts;
    // The list from the latest chooser call only; it stays empty while the chooser has not been
    // asked.
    std::vector<std::string> offered;
};

TEST_F(GameFolderControls, APrefixsGameIsUsedAtTheStartAndNotStored) {
    // The raw string keeps the doubled backslashes, which is how Wine's registry files escape a
    // single one. Drive C: is the prefix's drive_c folder, so the value leads to `retail` below.
    MakeWinePrefix(home / ".wine", {{kWineKey64, R"(C:\\Program Files (x86)\\World of Warcraft\\_retail_\\)"}});
    const fs::path retail = home / ".wine/drive_c/Program Files (x86)/World of Warcraft/_retail_";
    MakeGame(retail);
    auto w = Open();
    EXPECT_TRUE(prompter.events().empty());
    EXPECT_TRUE(pickerStarts.empty());
    EXPECT_TRUE(Checked(*w, CMainDialog::kAuto));
    EXPECT_EQ(Text(*w, CMainDialog::kAutoPath), retail.string() + "/");
    EXPECT_EQ(ctx->GameFolder(), retail.string() + "/");
    EXPECT_EQ(StoredGameFolder(), "<none>");
    const std::string tip = w->control(CMainDialog::kAutoPath)->toolTip().toStdString();
    // rfind with position 0 matches only at the start: the tip must begin with the full path, then
    // a second line naming the prefix.
    EXPECT_EQ(tip.rfind(retail.string() + "/\nWine 프리픽스: ", 0), 0u) << tip;
    EXPECT_NE(tip.find((home / ".wine").string()), std::string::npos) << tip;

    // The picker opens at the game folder in use.
    Click(*w, CMainDialog::kBrowse);
    EXPECT_EQ(pickerStarts, std::vector<std::string>{retail.string() + "/"});
}

TEST_F(GameFolderControls, PickerOpensAtTheFirstPrefixsDriveCElseAtHome) {
    // The order matters: the prefix made in the second pass stays on disk, so running true first
    // would leave it there for the pass that needs none.
    for (bool withPrefix : {false, true}) {
        SCOPED_TRACE(withPrefix);
        if (withPrefix) MakeWinePrefix(home / ".wine", {});  // a prefix without the game
        prompter.clear();
        pickerStarts.clear();
        auto w = Open();
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{kInstallPathMissingAtStart});
        EXPECT_EQ(pickerStarts,
                  std::vector<std::string>{withPrefix ? (home / ".wine/drive_c").string() : home.string()});
    }
}

TEST_F(GameFolderControls, TypedPathsAreTakenBelowTheHomeFolder) {
    StoreGameFolder(game.slashed());
    MakeGame(home / "Games/월드 오브 워크래프트/_retail_");
    const std::string retail = (home / "Games/월드 오브 워크래프트/_retail_/").string();
    // An empty current directory away from home: a relative path wrongly resolved against it would
    // fail the loop or leave something here, which the emptiness check below catches.
    TempDir cwd;
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path());
    auto w = Open();
    // Three spellings of one place: relative to home, with "~", and with dot components. The first
    // and third name the folder above the flavour, so `_retail_` has to be added to reach
    // `retail`.
    for (const char* typed : {"Games/월드 오브 워크래프트", "~/Games/월드 오브 워크래프트/_retail_",
                              "./Games/../Games/월드 오브 워크래프트/"}) {
        SCOPED_TRACE(typed);
        // Back to another folder before each pass; otherwise the second and third would succeed on
        // the result of the first.
        ctx->GameFolder() = game.slashed();
        prompter.clear();
        Type(*w, typed);
        EXPECT_TRUE(prompter.events().empty());
        EXPECT_EQ(ctx->GameFolder(), retail);
        EXPECT_EQ(Text(*w, CMainDialog::kManualPath), retail);
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(retail + "Sarvo/Temp"));
    EXPECT_TRUE(fs::is_empty(cwd.path())) << "nothing below the current directory";
    EXPECT_FALSE(fs::exists(home / "Games/월드 오브 워크래프트/Sarvo"));
    EXPECT_EQ(StoredGameFolder(), game.slashed()) << "typed paths are not stored";
}

TEST_F(GameFolderControls, AFolderWithoutTheGameIsRefusedAndThePreviousKept) {
    StoreGameFolder(game.slashed());
    const fs::path install = home / "World of Warcraft";
    // The folder exists but holds no game, which gets a different message from the missing folder
    // typed further down.
    fs::create_directories(install / "Data");
    auto w = Open(install.string());
    ASSERT_EQ(ctx->GameFolder(), game.slashed());

    Click(*w, CMainDialog::kBrowse);  // the folder above a game that is not there yet
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{kNoGameInFolderMessage});
    prompter.clear();
    Type(*w, "World of Warcraft/typo");
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{kFolderNotThereMessage});
    EXPECT_EQ(ctx->GameFolder(), game.slashed());
    EXPECT_EQ(StoredGameFolder(), game.slashed());
    EXPECT_FALSE(fs::exists(install / "Sarvo"));
    EXPECT_FALSE(fs::exists(install / "typo"));

    // The same folder once the game is installed below it: its one flavour is the game folder.
    MakeGame(install / "_retail_");
    prompter.clear();
    Click(*w, CMainDialog::kBrowse);
    EXPECT_TRUE(prompter.events().empty());
    // The chooser would answer with a cancel here, so arriving at the flavour shows that a single
    // one is taken without asking.
    EXPECT_EQ(ctx->GameFolder(), (install / "_retail_/").string());
    EXPECT_EQ(StoredGameFolder(), (install / "_retail_/").string());
    EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
    EXPECT_FALSE(fs::exists(install / "Sarvo"));
}

TEST_F(GameFolderControls, SeveralFlavoursGoToTheChooser) {
    StoreGameFolder(game.slashed());
    const fs::path install = home / "World of Warcraft";
    MakeGame(install / "_classic_era_", "WowClassic.exe");
    MakeGame(install / "_retail_");
    // Retail is expected first although it was made last and sorts after `_classic_era_` by name.
    const std::vector<std::string> flavours{(install / "_retail_/").string(), (install / "_classic_era_/").string()};
    {
        auto w = Open(install.string());  // cancelled: nothing changes, and it says so
        Click(*w, CMainDialog::kBrowse);
        EXPECT_EQ(offered, flavours);
        EXPECT_EQ(ctx->GameFolder(), game.slashed());
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{kFlavourDeclinedKeptMessage});
        EXPECT_TRUE(Checked(*w, CMainDialog::kAuto));
    }
    prompter.clear();
    auto w = Open(install.string(), flavours[1]);
    Click(*w, CMainDialog::kBrowse);
    EXPECT_EQ(ctx->GameFolder(), flavours[1]);
    EXPECT_EQ(Text(*w, CMainDialog::kManualPath), flavours[1]);
    EXPECT_EQ(StoredGameFolder(), flavours[1]);
    EXPECT_FALSE(fs::exists(install / "Sarvo"));
    EXPECT_TRUE(prompter.events().empty());
}

TEST_F(GameFolderControls, CancellingTheChooserKeepsThePreviousFolderAndSaysSo) {
    const fs::path install = home / "World of Warcraft";
    MakeGame(install / "_classic_era_", "WowClassic.exe");
    MakeGame(install / "_retail_");
    // Two flavours below the stored folder force the question while the window is being built, and
    // the default chooser cancels it.
    StoreGameFolder(install.string() + "/");  // the folder above the flavours
    auto w = Open();
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{kFlavourDeclinedNoneMessage}) << "no folder yet";
    EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
    EXPECT_FALSE(Checked(*w, CMainDialog::kAuto));
    EXPECT_EQ(ctx->GameFolder(), "");

    Type(*w, game.path().string());  // a folder in use, then automatic declined again
    ASSERT_EQ(ctx->GameFolder(), game.slashed());
    prompter.clear();
    Click(*w, CMainDialog::kAuto);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{kFlavourDeclinedKeptMessage});
    EXPECT_EQ(ctx->GameFolder(), game.slashed());
    EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
    EXPECT_FALSE(Checked(*w, CMainDialog::kAuto));
    EXPECT_EQ(w->ShownGameFolder(), game.slashed());
}

// Records what the automatic field shows when a message box opens.
class PeekingPrompter : public ScriptedPrompter {
public:
    void Message(const std::string& text, MessageKind kind) override {
        // Peeks before the message is recorded, so the value is the field's state at that moment.
        // Messages shown before `peek` is set are recorded without one.
        if (peek) shownAtMessage.push_back(peek());
        ScriptedPrompter::Message(text, kind);
    }
    std::function<std::string()> peek;
    std::vector<std::string> shownAtMessage;
};

TEST_F(GameFolderControls, AutomaticEmptiesItsFieldBeforeTheMessage) {
    StoreGameFolder(game.slashed());
    PeekingPrompter peeking;
    auto w = Open({}, {}, &peeking);
    // Set only now because it reads the finished window. `peeking` is declared before `w`, so it
    // outlives the window that refers to it.
    peeking.peek = [&] { return Text(*w, CMainDialog::kAutoPath); };
    ASSERT_EQ(Text(*w, CMainDialog::kAutoPath), game.slashed());
    fs::remove_all(game.path() / "Interface");
    fs::remove_all(game.path() / "WTF");  // the stored folder no longer holds the game
    Click(*w, CMainDialog::kAuto);
    EXPECT_EQ(peeking.messages(), std::vector<std::string>{kInstallPathMissingAuto});
    EXPECT_EQ(peeking.shownAtMessage, std::vector<std::string>{""});
    EXPECT_TRUE(Checked(*w, CMainDialog::kManual));
}

TEST(FlavourDialog, OffersTheFoldersByNameRetailFirstOnTheLightPalette) {
    const std::vector<std::string> flavours{"/g/World of Warcraft/_retail_/", "/g/World of Warcraft/_classic_/"};
    ui::CFlavourDialog dialog(flavours);
    // Fatal on purpose: the next lines dereference items 0 and 1.
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_EQ(dialog.list()->item(0)->text(), "_retail_");
    EXPECT_EQ(dialog.list()->item(1)->toolTip().toStdString(), flavours[1]);
    EXPECT_EQ(dialog.Chosen(), flavours[0]);
    EXPECT_EQ(dialog.okButton()->text().toStdString(), kOkButtonText);
    EXPECT_GT(dialog.palette().color(QPalette::Window).lightness(), 200);

    // Run as the window runs it: OK after picking the second line, then a cancel.
    auto answer = [&](bool ok) {
        // Queued before the dialog opens and run by its own event loop. The call below blocks
        // until the dialog closes, so nothing after it could press a button.
        QTimer::singleShot(0, [ok] {
            auto* d = qobject_cast<ui::CFlavourDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            // The second row is picked in both runs, so the cancelled one shows that a selection
            // alone is not returned.
            d->list()->setCurrentRow(1);
            if (ok)
                QTest::mouseClick(d->okButton(), Qt::LeftButton);
            else
                d->reject();
        });
        return ui::ChooseFlavourWithDialog(flavours, nullptr);
    };
    EXPECT_EQ(answer(true), flavours[1]);
    EXPECT_EQ(answer(false), std::nullopt);
}

}  // namespace
