// parlo-cli while the game runs: a stand-in process whose first argument is the path Wine shows.
#include "integration/cli/CliGameFixture.h"

#include <set>

#include "commands/Texts.h"
#include "integration/transfer/GameTree.h"
#include "support/GameStandIn.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;

class CliGameGuard : public test::CliGame {};

TEST_F(CliGameGuard, RestoreUndoOriginalAndResetRefusedBackupAskedWhileTheGameRuns) {
    const fs::path game = dir.path() / "game";
    test::MakeGameFolder(game);
    test::WriteFile(game / "Wow.exe", "MZ");
    const std::string withGame = "--game-folder " + test::Quote(game.string());
    ASSERT_EQ(Parlo(withGame + " --yes backup --addon").code, 0);
    // Now the disk differs from the stored archive, so a restore that slipped past the refusal
    // would show in the tree comparison.
    test::WriteFile(game / "WTF/Config.wtf", "SET locale \"koKR\"\nSET newer 1\n");
    const auto before = test::TreeOf(game);

    test::GameStandIn running;
    ASSERT_TRUE(running.running());
    for (const char* command :
         {"--yes restore --addon", "--yes undo --addon", "--yes original --addon", "--yes reset"}) {
        SCOPED_TRACE(command);
        test::CliRun r = Parlo(withGame + " " + command);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, std::string(kCloseGameFirstMessage) + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(test::TreeOf(game), before) << "nothing changes on disk while the game runs";
    // Only what the backup sent stays there.
    std::set<std::string> temp;
    for (const auto& e : fs::directory_iterator(game / "Sarvo/Temp")) temp.insert(e.path().filename().string());
    EXPECT_EQ(temp, (std::set<std::string>{"__Interface.zip", "__WTF.zip"}));

    // Without a terminal to answer, the backup's question is a No.
    test::CliRun r = Parlo(withGame + " backup --addon");
    EXPECT_EQ(r.code, 1);
    // Only the start is compared, since more text may follow the question.
    EXPECT_EQ(r.err.rfind(kGameRunningBackupQuestion, 0), 0u) << r.err;
    r = Parlo(withGame + " --yes backup --addon");
    EXPECT_EQ(r.code, 0) << r.err;

    running.Stop();
    r = Parlo(withGame + " --yes restore --addon");
    EXPECT_EQ(r.code, 0) << r.err;
    // The newer line survives because the backup made during the game replaced the first archive,
    // which lacks it.
    EXPECT_EQ(test::ReadFile(game / "WTF/Config.wtf"), "SET locale \"koKR\"\nSET newer 1\n");
}

}  // namespace
}  // namespace parlo
