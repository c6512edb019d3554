#pragma once
// The processes that run now, as /proc shows them: enough to tell whether a program runs.
#include <string>
#include <vector>

namespace parlo {

struct ProcessEntry {
    int pid = 0;
    std::string firstArgument;  // the first NUL-terminated word of /proc/PID/cmdline (argv[0])
    std::string command;        // /proc/PID/comm without its line end (at most 15 bytes)
};

// Every numbered entry of `procRoot`; a process that ends while it is read is left out, one
// whose files cannot be read keeps the fields it could read.
std::vector<ProcessEntry> ListProcesses(const std::string& procRoot = "/proc");

}  // namespace parlo
