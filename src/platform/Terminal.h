#pragma once
// The terminal the user sits at: /dev/tty, else standard input when it is one. For questions and
// for a password, which is read without echo.
#include <string>

namespace parlo {

class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // False when the process has no terminal.
    bool ok() const { return in_ >= 0; }
    void Write(const std::string& text) const;
    // The next line, without its LF. False at the end of input before any character.
    bool ReadLine(std::string& line) const;
    // The line after `prompt`, typed without echo; the echo comes back whatever happens.
    bool ReadHiddenLine(const std::string& prompt, std::string& line) const;

private:
    int in_ = -1, out_ = -1;
    bool owned_ = false;
};

// The one way a password is asked for: ReadHiddenLine on the terminal. False without one.
bool ReadHiddenLine(const std::string& prompt, std::string& line);

}  // namespace parlo
