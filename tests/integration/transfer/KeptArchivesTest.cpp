// What a backup leaves out and a restore does not fetch again, against the real parlo-service and
// the independent PHP peer: what was stored is told by the service's own files (an upload renames
// a new file over an archive) and its request log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "backup/KeptArchives.h"
#include "commands/Commands.h"
#include "commands/LoginFlow.h"
#include "commands/Texts.h"
#include "integration/transfer/GameTree.h"
#include "integration/transfer/TestView.h"
#include "net/Http.h"
#include "platform/CodePage.h"
#include "protocol/Protocol.h"
#include "support/PhpPeer.h"
#include "support/ScriptedPrompter.h"
#include "support/ServiceProcess.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompter;

constexpr BoxChoice kAll{{true, true, true}};
constexpr const char* kArchives[] = {"__Interface.zip", "__WTF.zip", "__WDB.zip", "__Fonts.zip"};

enum class Peer { Service, Php };
void PrintTo(Peer p, std::ostream* os) { *os << (p == Peer::Service ? "parlo-service" : "the PHP peer"); }

class KeptArchives : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override {
        SetSystemCodePage("UTF-8");
        saved = GetHttpSettings();
        if (GetParam() == Peer::Php) {
            if (!test::PhpPeer::Available()) GTEST_SKIP() << test::PhpPeer::kMissingMessage;
            php = std::make_unique<test::PhpPeer>(
                test::PeerOptions{.clientVersion = std::string(protocol::kClientVersion)});
            ctx = std::make_unique<AppContext>(test::TestConfig(php->host()));
            ctx->SetUserId("hong");  // the peer has no login
        } else {
            service = std::make_unique<test::ServiceProcess>();
            service->addMember("hong", "홍길동", "s3cret&pw");
            HttpSettings s = saved;
            s.caFile = service->caFile();
            SetHttpSettings(s);
            ctx = std::make_unique<AppContext>(test::TestConfig(service->httpHost(), service->httpsHost()));
            ASSERT_EQ(OnLogin(*ctx, "hong", "s3cret&pw", prompter), LoginOutcome::Success);
        }
        ASSERT_TRUE(ctx->LoadServerSettings().Is(SettingsCode::Loaded));
        test::MakeGameFolder(game.path());
        test::MakeGameFolder(other.path());
        test::WriteFile(other.path() / "WTF/Config.wtf", "SET locale \"koKR\"\nSET elsewhere 1\n");
        test::WriteFile(other.path() / "Fonts/ARIALN.TTF", test::RandomBytes(50001, 9));
    }
    void TearDown() override { SetHttpSettings(saved); }

    // One command on `folder` through the flows, waited for; the messages it showed.
    std::vector<std::string> Run(const test::TempDir& folder, bool upload, BoxChoice boxes,
                                 UploadOptions options = {}) {
        prompter.clear();
        prompter.Answer(true);
        test::TestView view(*ctx, prompter);
        test::RunSide(*ctx, view, folder.slashed(), upload, boxes, options);
        return prompter.messages();
    }
    std::vector<std::string> Backup(const test::TempDir& folder, BoxChoice boxes = kAll, UploadOptions o = {}) {
        return Run(folder, true, boxes, o);
    }
    std::vector<std::string> Restore(const test::TempDir& folder, BoxChoice boxes = kAll) {
        return Run(folder, false, boxes);
    }

    // Each stored archive by the inode the service's rename gave it.
    std::map<std::string, ino_t> Stored() const {
        std::map<std::string, ino_t> out;
        for (const auto& e : fs::recursive_directory_iterator(DataDir())) {
            struct stat st {};
            const std::string name = e.path().filename().string();
            if (name.starts_with("__") && name.ends_with(".zip") && stat(e.path().c_str(), &st) == 0)
                out[name] = st.st_ino;
        }
        return out;
    }
    std::set<std::string> ReplacedSince(const std::map<std::string, ino_t>& before) const {
        std::set<std::string> out;
        for (const auto& [name, ino] : Stored())
            if (!before.count(name) || before.at(name) != ino) out.insert(name);
        return out;
    }
    const fs::path& DataDir() const { return php ? php->dataDir() : service->dataDir(); }
    std::string Log() const { return php ? php->log() : service->log(); }
    // The log lines since the last Mark() that hold `what`.
    void Mark() { mark = Log().size(); }
    std::vector<std::string> LogSince(const std::string& what) const {
        std::vector<std::string> out;
        std::istringstream in(Log().substr(mark));
        for (std::string line; std::getline(in, line);)
            if (line.find(what) != std::string::npos) out.push_back(line);
        return out;
    }
    // The service's last-upload stamp counts seconds: a second upload must come in a later one.
    static void NextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

    // A download of `archive` answered with `status`, in either log's words.
    static bool Answered(const std::string& line, const std::string& archive, int status) {
        return std::regex_search(line, std::regex(archive + "( ->)? " + std::to_string(status) + "\\b"));
    }

    std::unique_ptr<test::ServiceProcess> service;
    std::unique_ptr<test::PhpPeer> php;
    HttpSettings saved;
    ScriptedPrompter prompter;
    std::unique_ptr<AppContext> ctx;
    test::TempDir game, other;  // this machine's game folder, another machine's
    size_t mark = 0;
};

TEST_P(KeptArchives, BackupSendsOnlyWhatChanged) {
    EXPECT_EQ(Backup(game), std::vector<std::string>{kUploadDoneMessage});
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 4u);

    // Nothing changed: told so, nothing sent.
    Mark();
    NextSecond();
    EXPECT_EQ(Backup(game), std::vector<std::string>{kNothingChangedMessage});
    EXPECT_TRUE(LogSince("post.php").empty());
    EXPECT_EQ(ReplacedSince(stored), std::set<std::string>{});

    // One changed file: only its category goes up, and the next run again sends nothing.
    test::WriteFile(game.path() / "WTF/Config.wtf", "SET locale \"koKR\"\nSET changed 1\n");
    EXPECT_EQ(Backup(game), std::vector<std::string>{kUploadDoneMessage});
    EXPECT_EQ(ReplacedSince(stored), std::set<std::string>{"__WTF.zip"});
    stored = Stored();
    NextSecond();
    EXPECT_EQ(Backup(game), std::vector<std::string>{kNothingChangedMessage});

    // A changed permission counts as a change; forced, everything goes.
    fs::permissions(game.path() / "Fonts/ARIALN.TTF", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(Backup(game, {{false, false, true}}), std::vector<std::string>{kUploadDoneMessage});
    EXPECT_EQ(ReplacedSince(stored), std::set<std::string>{"__Fonts.zip"});
    stored = Stored();
    NextSecond();
    EXPECT_EQ(Backup(game, kAll, UploadOptions{.sendAll = true}), std::vector<std::string>{kUploadDoneMessage});
    EXPECT_EQ(ReplacedSince(stored).size(), 4u);
}

TEST_P(KeptArchives, WhatTheRecordCannotVouchForIsSentAgain) {
    struct Case {
        const char* what;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"a backup from another machine",
         [&] {
             ASSERT_EQ(Backup(other, {{true, false, false}}).size(), 1u);
         }},
        {"a damaged record",
         [&] {
             const fs::path record = game.path() / "Sarvo/parlo.kept";
             std::string text = test::ReadFile(record);
             ASSERT_GT(text.size(), 40u);
             text[text.size() / 2] ^= 1;
             test::WriteFile(record, text);
         }},
        {"no record", [&] { fs::remove(game.path() / "Sarvo/parlo.kept"); }},
        {"another member's record",
         [&] {
             KeptRecord r = ReadKeptRecord(game.slashed(), ctx->config().backupHost, "hong");
             r.member = "kim";
             ASSERT_TRUE(WriteKeptRecord(game.slashed(), r));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Backup(game, kAll, UploadOptions{.sendAll = true}), std::vector<std::string>{kUploadDoneMessage});
        NextSecond();
        c.between();
        const auto stored = Stored();
        NextSecond();
        EXPECT_EQ(Backup(game), std::vector<std::string>{kUploadDoneMessage});
        EXPECT_EQ(ReplacedSince(stored).size(), 4u);
    }
}

TEST_P(KeptArchives, RestoreUsesWhatIsKept) {
    const auto tree = test::TreeOf(game.path());
    ASSERT_EQ(Backup(game), std::vector<std::string>{kUploadDoneMessage});
    test::WriteFile(game.path() / "WTF/Config.wtf", "broken");

    // Right after the backup: nothing fetched, the folders as they were backed up.
    Mark();
    EXPECT_EQ(Restore(game), std::vector<std::string>{kDownloadDoneMessage});
    EXPECT_TRUE(LogSince("/Morvel/UserData/").empty());
    EXPECT_EQ(test::TreeOf(game.path()), tree);
    // What was just restored is what the service holds: a backup has nothing to send.
    EXPECT_EQ(Backup(game), std::vector<std::string>{kNothingChangedMessage});

    // A kept archive whose bytes changed under the same name, size and time is fetched again.
    const fs::path wtf = game.path() / "Sarvo/Temp/__WTF.zip";
    struct stat st {};
    ASSERT_EQ(stat(wtf.c_str(), &st), 0);
    {
        std::string bytes = test::ReadFile(wtf);
        bytes[bytes.size() / 3] ^= 0x20;
        FILE* f = std::fopen(wtf.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, wtf.c_str(), times, 0), 0);
    }
    test::WriteFile(game.path() / "WTF/Config.wtf", "broken");
    Mark();
    EXPECT_EQ(Restore(game, {{true, false, false}}), std::vector<std::string>{kDownloadDoneMessage});
    const auto gets = LogSince("/Morvel/UserData/");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_TRUE(Answered(gets[0], "__WTF\\.zip", 200)) << gets[0];
    EXPECT_EQ(test::TreeOf(game.path()), tree);
}

TEST_P(KeptArchives, AnUploadElsewhereAsksWhetherTheKeptArchivesChanged) {
    const auto tree = test::TreeOf(game.path());
    ASSERT_EQ(Backup(game), std::vector<std::string>{kUploadDoneMessage});
    fs::remove(game.path() / "Sarvo/parlo.kept");
    // Fetched: each archive kept with its tag.
    Mark();
    EXPECT_EQ(Restore(game), std::vector<std::string>{kDownloadDoneMessage});
    EXPECT_EQ(LogSince("/Morvel/UserData/").size(), 4u);

    // Another machine sends its fonts: the stamp moves, so the add-on archives are asked for with
    // their tags, and the service's 304 lets the kept ones be used.
    NextSecond();
    ASSERT_EQ(Backup(other, {{false, false, true}}), std::vector<std::string>{kUploadDoneMessage});
    test::WriteFile(game.path() / "WTF/Config.wtf", "broken");
    Mark();
    EXPECT_EQ(Restore(game, {{true, false, false}}), std::vector<std::string>{kDownloadDoneMessage});
    const auto gets = LogSince("/Morvel/UserData/");
    ASSERT_EQ(gets.size(), 2u);
    for (const std::string& line : gets) EXPECT_TRUE(Answered(line, "\\.zip", 304)) << line;
    EXPECT_EQ(test::TreeOf(game.path()), tree);

    // The fonts changed: fetched whole.
    Mark();
    EXPECT_EQ(Restore(game, {{false, false, true}}), std::vector<std::string>{kDownloadDoneMessage});
    const auto fonts = LogSince("/Morvel/UserData/");
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(Answered(fonts[0], "__Fonts\\.zip", 200)) << fonts[0];
    EXPECT_EQ(test::ReadFile(game.path() / "Fonts/ARIALN.TTF"), test::ReadFile(other.path() / "Fonts/ARIALN.TTF"));
}

INSTANTIATE_TEST_SUITE_P(Peers, KeptArchives, ::testing::Values(Peer::Service, Peer::Php),
                         [](const auto& info) { return info.param == Peer::Service ? "Service" : "Php"; });

}  // namespace
}  // namespace parlo
