#include "platform/ProcessList.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>

#include "support/TempDir.h"

extern char** environ;

namespace parlo {
namespace {

namespace fs = std::filesystem;

std::optional<ProcessEntry> Find(const std::vector<ProcessEntry>& list, pid_t pid) {
    auto it = std::find_if(list.begin(), list.end(), [&](const ProcessEntry& p) { return p.pid == pid; });
    if (it == list.end()) return std::nullopt;
    return *it;
}

// The real reader, except that one process's command line fails to read as `failure` says.
ProcFileReader FailingCmdline(pid_t pid, Result<ReadCode> failure) {
    const std::string folder = "/proc/" + std::to_string(pid);
    return [folder, failure](int pidFd, const std::string& name, std::string& out, ReadLimits limits) {
        char link[PATH_MAX];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(pidFd)).c_str(), link, sizeof link);
        if (name == "cmdline" && n > 0 && std::string(link, static_cast<size_t>(n)) == folder) {
            out.clear();
            return failure;
        }
        return ReadOutsideFileAt(pidFd, name, out, limits);
    };
}

// A copy of sleep under a name of its own (not the game's, so that no command run meanwhile
// takes it for the game): a read of its command line failing
// with ESRCH (the process ended between the listing and the read) leaves it out, even though its
// command name would still read; a read failing otherwise keeps what could be read.
TEST(ProcessList, AProcessEndingWhileItIsReadIsLeftOut) {
    test::TempDir dir;
    fs::copy_file("/bin/sleep", dir.path() / "parlo-stand-in");
    std::string a0 = "C:\\Games\\parlo-stand-in.exe", a1 = "30";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, (dir.path() / "parlo-stand-in").c_str(), nullptr, nullptr, argv, environ), 0);

    auto seen = Find(ListProcesses(), pid);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->firstArgument, a0);
    EXPECT_EQ(seen->command, "parlo-stand-in");

    const auto gone = ListProcesses("/proc", FailingCmdline(pid, {ReadCode::Missing, "cmdline: No such process"}));
    EXPECT_FALSE(Find(gone, pid));
    EXPECT_TRUE(Find(gone, getpid())) << "the other processes are still listed";

    seen = Find(ListProcesses("/proc", FailingCmdline(pid, {ReadCode::Failed, "cmdline: Input/output error"})), pid);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->firstArgument, "");
    EXPECT_EQ(seen->command, "parlo-stand-in");

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(Find(ListProcesses(), pid));
}

}  // namespace
}  // namespace parlo
