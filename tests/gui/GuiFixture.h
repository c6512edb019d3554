#pragma once
// The world of a window test: the real service with one member, a private settings store, an
// AppContext with a scripted prompter, and a game folder with a few files.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/AppContext.h"
#include "gamefolder/GameFolder.h"
#include "net/Http.h"
#include "platform/Desktop.h"
#include "platform/SettingsStore.h"
#include "support/ScriptedPrompter.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "transfer/TransferHost.h"

namespace parlo::test {

inline constexpr const char* kMemberId = "gamer01";
inline constexpr const char* kMemberName = "홍길동";
inline constexpr const char* kMemberPassword = "s3cret!pw";

class RecordingDesktop : public Desktop {
public:
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    void ExitProcess(int code) override { exitCodes.push_back(code); }
    std::vector<std::string> urls;
    std::vector<int> exitCodes;
};

class GuiFixture : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        service_ = new ServiceProcess();
        service_->addMember(kMemberId, kMemberName, kMemberPassword);
        HttpSettings http = GetHttpSettings();
        http.caFile = service_->caFile();
        SetHttpSettings(http);
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }

protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (configHome.path() / "config").c_str(), 1);
        // The game folder look reads Wine prefixes below the home folder: a private, empty one.
        setenv("HOME", (configHome.path() / "home").c_str(), 1);
        std::filesystem::create_directories(configHome.path() / "home");
        unsetenv("WINEPREFIX");
        Config c = DefaultConfig();
        c.backupHost = service_->httpHost();
        c.loginHost = service_->httpsHost();
        c.portalHost = service_->httpHost();
        c.caFile = service_->caFile();
        ctx = std::make_unique<AppContext>(c);
        g_appContext = ctx.get();
        ASSERT_TRUE(ctx->LoadServerSettings().Is(SettingsCode::Loaded));
        prompter.clear();
        WriteFile(game.path() / "Interface/AddOns/Bag/Bag.lua", "-- bags\n");
        WriteFile(game.path() / "WTF/Config.wtf", "SET locale \"koKR\"\n");
        g_transferBusy = false;
    }
    void TearDown() override { g_transferBusy = false; }

    void StoreGameFolder(const std::string& path) { ASSERT_EQ(RegistryWriteString(kInstallPathValue, path), 1); }
    static std::string StoredGameFolder() {
        std::string out;
        return RegistryReadString(kInstallPathValue, out, kGameFolderCapacity) >= 0 ? out : std::string("<none>");
    }
    void ForgetGameFolder() { std::filesystem::remove(SettingsFilePath()); }
    void LogIn() {
        ctx->SetUserId(kMemberId);
        ctx->SetPassword(kMemberPassword);
        ctx->SetDisplayName(kMemberName);
    }

    static ServiceProcess* service_;
    TempDir configHome;
    TempDir game;
    ScriptedPrompter prompter;
    RecordingDesktop desktop;
    std::unique_ptr<AppContext> ctx;
};

inline ServiceProcess* GuiFixture::service_ = nullptr;

inline void PrintTo(const ScriptedPrompter::Event& e, std::ostream* os) {
    *os << (e.kind == ScriptedPrompter::Event::Message ? "Message(\"" : "Ask(\"") << e.text << "\")";
}

// Waits (running the event loop) until `done` holds or about 30 seconds have passed.
template <class F>
bool WaitFor(F done) {
    for (int i = 0; i < 3000 && !done(); ++i) QTest::qWait(10);
    return done();
}

// What the window's busy box showed, once it opened.
struct BusyBoxSeen {
    std::atomic<bool> seen{false};
    std::string text;
    std::vector<std::string> buttons;
    qint64 openedAfterMs = -1;  // from the call of AnswerBusyBox
};

// Answers the next busy box of the window within about `withinMs`: "작업 취소" when `cancel`,
// else its OK. Runs from the event loop, so it answers a box opened by a click still under way.
inline std::shared_ptr<BusyBoxSeen> AnswerBusyBox(bool cancel, int withinMs = 10000) {
    auto seen = std::make_shared<BusyBoxSeen>();
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "busyBox" && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            if (clock->elapsed() > withinMs) timer->deleteLater();
            return;
        }
        seen->seen = true;
        seen->openedAfterMs = clock->elapsed();
        seen->text = box->text().toStdString();
        QAbstractButton* cancelButton = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons.push_back(b->text().toStdString());
            if (b->objectName() == "cancelStep") cancelButton = b;
        }
        timer->deleteLater();
        if (cancel && cancelButton)
            cancelButton->click();
        else
            box->button(QMessageBox::Ok)->click();
    });
    timer->start(5);
    return seen;
}

}  // namespace parlo::test
