// The client's backup, restore and usage display against the PHP stand-in of the backup
// service, which shares no code with the client or parlo-service: a fault in the wire format
// that both of ours make the same way fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include "commands/Commands.h"
#include "commands/Texts.h"
#include "integration/transfer/GameTree.h"
#include "integration/transfer/TestView.h"
#include "platform/CodePage.h"
#include "protocol/Protocol.h"
#include "support/PhpPeer.h"
#include "support/ScriptedPrompter.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Ask;
using test::Msg;
using Events = std::vector<test::ScriptedPrompter::Event>;

constexpr BoxChoice kAll{{true, true, true}};

class Peer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PhpPeer::Available()) GTEST_SKIP() << test::PhpPeer::kMissingMessage;
        SetSystemCodePage("UTF-8");
        peer =
            std::make_unique<test::PhpPeer>(test::PeerOptions{.clientVersion = std::string(protocol::kClientVersion)});
        ctx = std::make_unique<AppContext>(test::TestConfig(peer->host()));
        ctx->SetUserId("hong");
        ASSERT_TRUE(ctx->LoadServerSettings().Is(SettingsCode::Loaded)) << peer->log();
        ASSERT_EQ(ctx->maxUploadLimit, 200'000'000);  // the peer's default page
    }

    // One command on `folder`, waited for; what it asked and showed.
    Events Run(const test::TempDir& folder, bool upload, BoxChoice boxes) {
        prompter.clear();
        prompter.Answer(true);
        test::TestView view(*ctx, prompter);
        EXPECT_EQ(test::RunSide(*ctx, view, folder.slashed(), upload, boxes), CommandResult::Started) << peer->log();
        last = view.usage;
        shown = prompter.messages();
        lastDisplay = view.display();
        return prompter.events();
    }

    // The peer's log lines since the last Mark() that hold `what`.
    void Mark() { mark = peer->log().size(); }
    std::vector<std::string> LogSince(const std::string& what) const {
        std::vector<std::string> out;
        std::istringstream in(peer->log().substr(mark));
        for (std::string line; std::getline(in, line);)
            if (line.find(what) != std::string::npos) out.push_back(line);
        return out;
    }

    std::unique_ptr<test::PhpPeer> peer;
    std::unique_ptr<AppContext> ctx;
    test::ScriptedPrompter prompter;
    AccountUsage last;
    AccountDisplay lastDisplay;
    std::vector<std::string> shown;  // the messages of the last Run, for failure reports
    size_t mark = 0;
};

TEST_F(Peer, BackupRestoreAndUsage) {
    test::TempDir game;
    test::MakeGameFolder(game.path());
    const auto tree = test::TreeOf(game.path());

    ASSERT_EQ(Run(game, true, kAll), (Events{Ask(kUploadQuestion), Msg(kUploadDoneMessage)}))
        << ::testing::PrintToString(shown) << "\n"
        << peer->log();
    const fs::path stored = peer->dataDir() / "hong";
    for (const protocol::ArchiveNames& a : protocol::kArchives)
        EXPECT_TRUE(fs::is_regular_file(stored / a.archiveName)) << a.archiveName << "\n" << peer->log();

    // The usage after the backup: the peer's stored sizes and its time of the upload.
    for (size_t i = 0; i < protocol::kArchives.size(); ++i)
        EXPECT_EQ(last.storedBytes[i], static_cast<int64_t>(fs::file_size(stored / protocol::kArchives[i].archiveName)))
            << protocol::kArchives[i].archiveName;
    const std::time_t at = std::stoll(test::ReadFile(stored / "lastupload"));
    std::tm local{};
    ASSERT_NE(localtime_r(&at, &local), nullptr);
    char stamp[32];
    ASSERT_GT(std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local), 0u);
    EXPECT_EQ(last.lastUpload, std::optional<std::string>(stamp));
    EXPECT_EQ(lastDisplay.stored, kAll);
    EXPECT_NE(lastDisplay.lastUploadText, kNoUploadYetText);

    // Without the record of what was kept, everything is fetched from the peer.
    fs::remove(game.path() / "Sarvo/parlo.kept");
    fs::remove_all(game.path() / "Interface");
    test::WriteFile(game.path() / "WTF/Config.wtf", "changed");
    test::WriteFile(game.path() / "Fonts/extra.ttf", "x");
    Mark();
    ASSERT_EQ(Run(game, false, kAll), (Events{Ask(kDownloadQuestion), Msg(kDownloadDoneMessage)}))
        << ::testing::PrintToString(shown) << "\n"
        << peer->log();
    EXPECT_EQ(test::TreeOf(game.path()), tree);
    const auto fetched = LogSince("/Morvel/UserData/hong/");
    EXPECT_EQ(fetched.size(), protocol::kArchives.size()) << peer->log();
    for (const std::string& line : fetched) EXPECT_NE(line.find("-> 200"), std::string::npos) << line;

    // Another machine sends its fonts; the add-on archives kept here are asked for with their
    // tags, and the peer's 304 lets them be used.
    test::TempDir other;
    test::MakeGameFolder(other.path());
    test::WriteFile(other.path() / "Fonts/ARIALN.TTF", test::RandomBytes(50001, 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the upload time counts seconds
    ASSERT_EQ(Run(other, true, {{false, false, true}}), (Events{Ask(kUploadQuestion), Msg(kUploadDoneMessage)}))
        << ::testing::PrintToString(shown) << "\n"
        << peer->log();
    test::WriteFile(game.path() / "WTF/Config.wtf", "broken");
    Mark();
    ASSERT_EQ(Run(game, false, {{true, false, false}}), (Events{Ask(kDownloadQuestion), Msg(kDownloadDoneMessage)}))
        << ::testing::PrintToString(shown) << "\n"
        << peer->log();
    EXPECT_EQ(test::TreeOf(game.path()), tree);
    const auto asked = LogSince("/Morvel/UserData/hong/");
    EXPECT_EQ(asked.size(), 2u) << peer->log();
    for (const std::string& line : asked) EXPECT_NE(line.find("-> 304"), std::string::npos) << line;

    // Everything deleted: nothing stored, nothing shown.
    prompter.clear();
    test::TestView view(*ctx, prompter);
    view.shown = game.slashed();
    EXPECT_EQ(OnDeleteAllUploads(*ctx, view), CommandResult::Done);
    EXPECT_EQ(prompter.events(), (Events{Ask(kDeleteAllQuestion), Msg(kRemoveAllDoneMessage)}));
    for (const protocol::ArchiveNames& a : protocol::kArchives) EXPECT_FALSE(fs::exists(stored / a.archiveName));
    EXPECT_EQ(view.usage.storedBytes, (std::array<int64_t, protocol::kArchives.size()>{}));
    EXPECT_EQ(view.display().stored, BoxChoice{});
    EXPECT_EQ(view.display().lastUploadText, kNoUploadYetText);
}

}  // namespace
}  // namespace parlo
