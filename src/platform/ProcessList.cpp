#include "platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace parlo {

namespace {

// A command line is at most a few hundred KiB (the kernel's limit on arguments); comm 16 bytes.
constexpr ReadLimits kCmdlineLimits{4u << 20, true};
constexpr ReadLimits kCommLimits{4096, true};

bool IsPid(const char* name) {
    const size_t n = std::strlen(name);
    return n > 0 && n <= 9 && std::all_of(name, name + n, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<ProcessEntry> ListProcesses(const std::string& procRoot, const ProcFileReader& read) {
    std::vector<ProcessEntry> processes;
    DIR* root = opendir(procRoot.c_str());
    if (!root) return processes;
    while (const dirent* de = readdir(root)) {
        if (!IsPid(de->d_name)) continue;
        // Both files through the process's own folder, so that they come from the same process.
        const int pidFd = openat(dirfd(root), de->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0) continue;  // gone meanwhile
        std::string cmdline, comm;
        const Result<ReadCode> c = read(pidFd, "cmdline", cmdline, kCmdlineLimits);
        const Result<ReadCode> m = c.Is(ReadCode::Missing) ? c : read(pidFd, "comm", comm, kCommLimits);
        close(pidFd);
        if (c.Is(ReadCode::Missing) || m.Is(ReadCode::Missing)) continue;  // ended while it was read
        if (!c.Is(ReadCode::Done) && !m.Is(ReadCode::Done)) continue;
        ProcessEntry entry;
        entry.pid = std::atoi(de->d_name);
        entry.firstArgument = cmdline.substr(0, cmdline.find('\0'));
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        entry.command = std::move(comm);
        processes.push_back(std::move(entry));
    }
    closedir(root);
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return processes;
}

}  // namespace parlo
