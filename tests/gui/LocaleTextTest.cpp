// The windows' texts under a Korean locale whose code set is not UTF-8 (LocaleMain.cpp): the
// program's own texts, the service's, a game folder whose name is in the locale's code set, and
// messages that name such a folder, all read back from the real widgets and message boxes.
#include <langinfo.h>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "GuiFixture.h"
#include "app/Config.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "platform/CodePage.h"
#include "ui/CLoginDialog.h"
#include "ui/CMainDialog.h"
#include "ui/CParloApp.h"
#include "ui/CSkinButton.h"
#include "ui/QtPrompter.h"

namespace parlo::test {
extern std::string g_localeMissing;
}

// Failures show the texts, not their code units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CLoginDialog;
using parlo::ui::CMainDialog;
namespace fs = std::filesystem;

namespace {

// Reads every message box that opens, then answers it (Yes to a question).
class BoxReader {
public:
    BoxReader() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->property("read").toBool()) continue;
                box->setProperty("read", true);
                texts.push_back(box->text());
                QAbstractButton* answer = box->button(QMessageBox::Yes);
                if (!answer) answer = box->button(QMessageBox::Ok);
                QTimer::singleShot(0, answer, &QAbstractButton::click);
            }
        });
        timer_.start(5);
    }
    std::vector<QString> Take() { return std::exchange(texts, {}); }
    std::vector<QString> texts;

private:
    QTimer timer_;
};

class KoreanLocaleWindows : public GuiFixture {
protected:
    void SetUp() override {
        if (!g_localeMissing.empty()) GTEST_SKIP() << g_localeMissing;
        GuiFixture::SetUp();
        codeSet = nl_langinfo(CODESET);
        ASSERT_NE(SystemCodePage(), "UTF-8") << "the locale's code set is in force";
    }
    // `utf8` in the locale's code set: the bytes a file name made under this locale has.
    std::string Local(const std::string& utf8) const {
        const auto bytes = ConvertCodePage(utf8, "UTF-8", codeSet.c_str());
        EXPECT_TRUE(bytes.has_value()) << utf8;
        return bytes.value_or(std::string());
    }
    // The folder picker answers with `pick` (empty: cancelled).
    ui::MainDialogOptions Options(const QString& pick = QString()) const {
        ui::MainDialogOptions options;
        options.loadWebPage = false;
        options.picker = [pick](QWidget*, const QString&) { return pick; };
        return options;
    }
    static QString Text(QWidget* w) { return w->property("text").toString(); }
    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, 4)); }

    std::string codeSet;
    ui::QtPrompter boxes;
    BoxReader reader;
};

// Fixed texts, the member's name from the service and the messages of both windows, with no game
// folder at all: the login, then the start without a folder and a command that needs one.
TEST_F(KoreanLocaleWindows, OwnAndServiceTextsReadAsKorean) {
    ForgetGameFolder();
    std::vector<QString> mainTexts, mainBoxes;
    CLoginDialog login(*ctx, boxes, [&](CLoginDialog& shown) {
        CMainDialog w(*ctx, boxes, shown.windowIcon(), Options());
        w.show();
        mainBoxes = reader.Take();  // the start's own
        Click(w.control(CMainDialog::kUpload));
        ASSERT_TRUE(WaitFor([&] { return !reader.texts.empty(); }));
        for (const QString& t : reader.Take()) mainBoxes.push_back(t);
        for (int id : {CMainDialog::kUpAddon, CMainDialog::kDownCache, CMainDialog::kUpFont, CMainDialog::kAuto,
                       CMainDialog::kManual, CMainDialog::kUserName})
            mainTexts.push_back(Text(w.control(id)));
    });
    login.show();
    Click(login.loginButton());  // nothing typed
    ASSERT_TRUE(WaitFor([&] { return !reader.texts.empty(); }));
    EXPECT_EQ(reader.Take(), std::vector{QString::fromUtf8(kEnterIdMessage)});

    login.idEdit()->setText(QString::fromUtf8(kMemberId));
    login.passwordEdit()->setText(QString::fromUtf8(kMemberPassword));
    Click(login.loginButton());
    ASSERT_TRUE(login.loggedIn());
    EXPECT_EQ(mainTexts,
              (std::vector<QString>{"애드온(Addon)", "캐쉬(Cache)", "폰트(Font)", "자동", "수동", "홍길동"}));
    EXPECT_EQ(mainBoxes,
              (std::vector{QString::fromUtf8(kInstallPathMissingAtStart), QString::fromUtf8(kNoGameFolderMessage)}));
}

// A game folder named in the locale's code set: the fields show its Korean name, a message that
// names a folder inside it shows the name too, around the message's own Korean words, and a
// folder picked by its Korean name is found on disk.
TEST_F(KoreanLocaleWindows, AFolderNamedInTheLocalesCodeSetReadsAsKorean) {
    const std::string storedUtf8 = game.path().string() + "/와우/", pickedUtf8 = game.path().string() + "/월드/";
    const std::string stored = (game.path() / Local("와우")).string() + "/",
                      picked = (game.path() / Local("월드")).string() + "/";
    for (const std::string& folder : {stored, picked}) {
        WriteFile(folder + "Interface/AddOns/Bag/Bag.lua", "-- bags\n");
        WriteFile(folder + "WTF/Config.wtf", "SET locale \"koKR\"\n");
    }
    StoreGameFolder(stored);
    LogIn();

    CMainDialog w(*ctx, boxes, QIcon(), Options(QString::fromUtf8(pickedUtf8)));
    w.show();
    EXPECT_EQ(reader.Take(), std::vector<QString>{});
    auto* field = qobject_cast<QLineEdit*>(w.control(CMainDialog::kAutoPath));
    EXPECT_EQ(field->text(), QString::fromUtf8(storedUtf8));
    EXPECT_EQ(field->toolTip(), QString::fromUtf8(storedUtf8 + "\n" + kGameFolderFromStoreText));
    EXPECT_EQ(w.FieldPath(CMainDialog::kAutoPath), stored) << "the path keeps its bytes";

    // A work folder Parlo will not enter: the reset stops and names it.
    TempDir elsewhere;
    fs::create_symlink(elsewhere.path(), stored + "Sarvo/Trash");
    Click(w.control(CMainDialog::kReset));
    ASSERT_TRUE(WaitFor([&] { return reader.texts.size() >= 2; }));
    const std::string refused = FormatText(kRefusedFolderLine, (storedUtf8 + "Sarvo/Trash").c_str());
    EXPECT_EQ(reader.Take(), (std::vector{QString::fromUtf8(kResetQuestion),
                                          QString::fromUtf8(std::string(kResetFailedMessage) + "\n" + refused)}));

    Click(w.control(CMainDialog::kBrowse));
    EXPECT_EQ(reader.Take(), std::vector<QString>{});
    EXPECT_EQ(ctx->GameFolder(), picked);
    EXPECT_EQ(StoredGameFolder(), picked);
    // The narrower field cuts the path in the middle; the name stays whole at its end.
    QWidget* manual = w.control(CMainDialog::kManualPath);
    EXPECT_EQ(manual->property("fullPath").toString(), QString::fromUtf8(pickedUtf8));
    EXPECT_TRUE(Text(manual).endsWith("/월드/")) << Text(manual).toStdString();
}

// The configuration's box names a file below such a folder in Korean too.
TEST_F(KoreanLocaleWindows, TheConfigurationsBoxNamesItsFileInKorean) {
    const std::string folderUtf8 = game.path().string() + "/와우";
    const fs::path folder = game.path() / Local("와우");
    WriteFile(folder / "parlo.conf", "colour = blue\n");
    struct Case {
        fs::path file;
        std::string expected;
    };
    const Case cases[] = {
        {folder / "none.conf", FormatText(kConfigUnreadableFormat, (folderUtf8 + "/none.conf").c_str())},
        {folder / "parlo.conf", FormatText(kConfigInvalidFormat, 1, (folderUtf8 + "/parlo.conf").c_str())},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_FALSE(LoadConfig(c.file.string(), error));
        boxes.Message(ui::ConfigErrorMessage(error), MessageKind::Failure);
        EXPECT_EQ(reader.Take(), std::vector{QString::fromUtf8(c.expected)}) << error;
    }
}

}  // namespace
