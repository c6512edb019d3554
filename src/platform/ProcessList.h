#pragma once
// The processes that run now, as /proc shows them: enough to tell whether a program runs.
#include <functional>
#include <string>
#include <vector>

#include "platform/ReadFile.h"

namespace parlo {

struct ProcessEntry {
    int pid = 0;
    std::string firstArgument;  // the first NUL-terminated word of /proc/PID/cmdline (argv[0])
    std::string command;        // /proc/PID/comm without its line end (at most 15 bytes)
};

// How a process's files are read: relative to its open /proc/PID folder.
using ProcFileReader =
    std::function<Result<ReadCode>(int pidFd, const std::string& name, std::string& out, ReadLimits)>;

// Every numbered entry of `procRoot`. A process that ends while it is read (its folder or a
// file of it is gone, a read fails with ESRCH) is left out; one whose files cannot be read for
// another reason keeps the fields it could read, and is left out when it has none.
std::vector<ProcessEntry> ListProcesses(const std::string& procRoot = "/proc",
                                        const ProcFileReader& read = ReadOutsideFileAt);

}  // namespace parlo
