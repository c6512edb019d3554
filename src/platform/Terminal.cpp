/*
 * Talks to the user over /dev/tty, or through standard input and standard error when that cannot
 * be opened. Hidden input is an ordinary Write and ReadLine between turning echo off and restoring
 * the saved attributes. With no terminal both descriptors stay -1: writes do nothing, reads return
 * false.
 */
#include "platform/Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace parlo {

Terminal::Terminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        in_ = out_ = fd;
        owned_ = true;
    } else if (::isatty(STDIN_FILENO)) {
        in_ = STDIN_FILENO;
        out_ = STDERR_FILENO;
    }
}

Terminal::~Terminal() {
    if (owned_) ::close(in_);
}

void Terminal::Write(const std::string& text) const {
    size_t off = 0;
    while (out_ >= 0 && off < text.size()) {
        const ssize_t n = ::write(out_, text.data() + off, text.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

bool Terminal::ReadLine(std::string& line) const {
    line.clear();
    char c;
    for (;;) {
        // One byte at a time, so that nothing after the LF is taken from whoever reads next.
        const ssize_t n = in_ >= 0 ? ::read(in_, &c, 1) : -1;
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        line += c;
    }
}

bool Terminal::ReadHiddenLine(const std::string& prompt, std::string& line) const {
    if (!ok()) return false;
    termios old{};
    const bool haveAttrs = ::tcgetattr(in_, &old) == 0;
    if (haveAttrs) {
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(in_, TCSANOW, &quiet);
    }
    Write(prompt);
    const bool read = ReadLine(line);
    if (haveAttrs) ::tcsetattr(in_, TCSANOW, &old);
    // With echo off the Enter did not show, so the cursor is still on the prompt's line.
    Write("\n");
    return read;
}

bool ReadHiddenLine(const std::string& prompt, std::string& line) { return Terminal().ReadHiddenLine(prompt, line); }

}  // namespace parlo
