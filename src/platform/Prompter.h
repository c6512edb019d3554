#pragma once
// The one way the core talks to the user: OK boxes, Yes/No questions and the wait cursor.
// Texts are narrow strings in the system code page. The Qt implementation shows them as plain
// text; the command-line client prints them; tests record them.
#include <string>

namespace parlo {

class Prompter {
public:
    virtual ~Prompter() = default;
    // A modal message with an OK button.
    virtual void Message(const std::string& text) = 0;
    // A modal Yes/No question, Yes being the default. True means Yes.
    virtual bool Ask(const std::string& text) = 0;
    // Wait cursor on and off; calls nest.
    virtual void BeginWait() {}
    virtual void EndWait() {}
};

// Shows the wait cursor for as long as it lives, so every way out of a handler removes it.
class WaitCursor {
public:
    explicit WaitCursor(Prompter& p) : prompter_(p) { prompter_.BeginWait(); }
    ~WaitCursor() { prompter_.EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    Prompter& prompter_;
};

}  // namespace parlo
