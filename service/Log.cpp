/*
 * Cleans text for the log and writes whole lines to stderr.
 */
#include "service/Log.h"

#include <cstdio>
#include <mutex>

#include "platform/TerminalText.h"

namespace parlo::service {
namespace {
std::mutex g_logMutex;
}

std::string LogSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Replaced first, so a line break in text cannot start another log line.
    for (char c : text) out.push_back(c == '\n' || c == '\t' ? '\x01' : c);
    return TerminalSafe(out, true);
}

void WriteLogLine(const std::string& line) {
    // Keeps lines from different threads from mixing.
    std::lock_guard lock(g_logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace parlo::service
