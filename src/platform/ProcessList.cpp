#include "platform/ProcessList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace parlo {

namespace {

bool ReadFile(const std::filesystem::path& file, std::string& text) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return false;
    text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

}  // namespace

std::vector<ProcessEntry> ListProcesses(const std::string& procRoot) {
    namespace fs = std::filesystem;
    std::vector<ProcessEntry> processes;
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ProcessEntry entry;
        entry.pid = std::stoi(name);
        std::string cmdline, comm;
        bool haveCmdline = ReadFile(it->path() / "cmdline", cmdline);
        bool haveComm = ReadFile(it->path() / "comm", comm);
        if (!haveCmdline && !haveComm) continue;  // gone meanwhile
        entry.firstArgument = cmdline.substr(0, cmdline.find('\0'));
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        entry.command = std::move(comm);
        processes.push_back(std::move(entry));
    }
    std::sort(processes.begin(), processes.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return processes;
}

}  // namespace parlo
