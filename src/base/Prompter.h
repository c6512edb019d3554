#pragma once
// The one way the core talks to the user: OK boxes, Yes/No questions and the wait cursor.
// Texts are narrow strings in the system code page. The Qt implementation shows them as plain
// text; the command-line client prints them; tests record them.
#include <string>

namespace parlo {

// What a message tells: front ends that have more than one place to say it (parlo-cli's standard
// output and standard error) choose by kind, never by the text.
enum class MessageKind {
    Information,  // guidance: a choice to make, a refusal to start, a new version to fetch
    Completion,   // a command ended with its work done
    Failure,      // something could not be done
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // A modal message with an OK button.
    virtual void Message(const std::string& text, MessageKind kind) = 0;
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
