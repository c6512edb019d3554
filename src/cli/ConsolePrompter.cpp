#include "cli/ConsolePrompter.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "commands/AccountDisplay.h"
#include "commands/Texts.h"
#include "platform/TerminalText.h"

namespace parlo {

namespace {

// A terminal to ask on: /dev/tty, else standard input when it is one.
struct Terminal {
    int in = -1, out = -1;
    bool owned = false;
    Terminal() {
        int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            in = out = fd;
            owned = true;
        } else if (::isatty(STDIN_FILENO)) {
            in = STDIN_FILENO;
            out = STDERR_FILENO;
        }
    }
    ~Terminal() {
        if (owned) ::close(in);
    }
    bool ok() const { return in >= 0; }
    void Write(const std::string& s) const {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::write(out, s.data() + off, s.size() - off);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    bool ReadLine(std::string& line) const {
        line.clear();
        char c;
        for (;;) {
            ssize_t n = ::read(in, &c, 1);
            if (n <= 0) return !line.empty();
            if (c == '\n') return true;
            line += c;
        }
    }
};

}  // namespace

void ConsolePrompter::EndBarLocked() {
    if (barShown_) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        barShown_ = false;
        lastBar_.clear();
    }
}

void ConsolePrompter::Message(const std::string& text, MessageKind kind) {
    std::lock_guard lock(m_);
    EndBarLocked();
    std::FILE* to = kind == MessageKind::Completion ? stdout : stderr;
    std::fputs(TerminalSafe(text).c_str(), to);
    std::fputs("\n", to);
    std::fflush(to);
}

bool ConsolePrompter::Ask(const std::string& question) {
    const std::string text = TerminalSafe(question);
    std::lock_guard lock(m_);
    EndBarLocked();
    if (assumeYes_) {
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
        return true;
    }
    Terminal tty;
    if (!tty.ok()) {
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
        return false;
    }
    std::fflush(stdout);
    tty.Write(text + " [y/N] ");
    std::string answer;
    if (!tty.ReadLine(answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes" || answer == kYesAnswer;
}

void ConsolePrompter::ShowProgress(int width) {
    std::lock_guard lock(m_);
    if (!::isatty(STDERR_FILENO)) return;
    constexpr int cells = 40;
    int clamped = width < 0 ? 0 : width > kProgressBarWidth ? kProgressBarWidth : width;
    int filled = clamped * cells / kProgressBarWidth;
    std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(cells - filled), '.') + "] " +
                      std::to_string(clamped * 100 / kProgressBarWidth) + "%";
    if (bar == lastBar_) return;  // redraw only what the eye can see change
    lastBar_ = bar;
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    barShown_ = true;
}

void ConsolePrompter::EndProgress() {
    std::lock_guard lock(m_);
    EndBarLocked();
}

bool ConsolePrompter::ReadHiddenLine(const std::string& prompt, std::string& line) {
    Terminal tty;
    if (!tty.ok()) return false;
    termios old{};
    const bool haveAttrs = ::tcgetattr(tty.in, &old) == 0;
    if (haveAttrs) {
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(tty.in, TCSANOW, &quiet);
    }
    tty.Write(prompt);
    const bool ok = tty.ReadLine(line);
    if (haveAttrs) ::tcsetattr(tty.in, TCSANOW, &old);
    tty.Write("\n");
    return ok;
}

}  // namespace parlo
