#include "platform/CauseLog.h"

#include <cstdio>
#include <mutex>

#include "platform/TerminalText.h"
#include "platform/WorkFolder.h"

namespace parlo {

namespace {

std::mutex g_mutex;
bool g_started = false;
std::string g_program;

}  // namespace

void StartCauseLog(std::string program) {
    std::lock_guard lock(g_mutex);
    g_started = true;
    g_program = std::move(program);
}

void LogCause(std::string_view cause) {
    if (cause.empty()) return;
    std::lock_guard lock(g_mutex);
    if (!g_started) return;
    // One line: a line break inside the cause (from a path, say) is shown, not obeyed.
    std::string line = TerminalSafe(ShownPath(std::string(cause)));
    for (char& c : line)
        if (c == '\n' || c == '\t') c = ' ';
    std::fprintf(stderr, "%s: %s\n", g_program.c_str(), line.c_str());
    std::fflush(stderr);
}

}  // namespace parlo
