#pragma once
// Messages and questions of parlo-cli on the terminal. Every text is written terminal-safe: a
// control character from the service or from disk shows as a stand-in (TerminalText.h).
#include <mutex>
#include <string>

#include "base/Prompter.h"

namespace parlo {

class ConsolePrompter : public Prompter {
public:
    explicit ConsolePrompter(bool assumeYes) : assumeYes_(assumeYes) {}

    // Completion messages go to standard output, every other message to standard error.
    void Message(const std::string& text, MessageKind kind) override;
    // --yes answers Yes; otherwise the terminal is asked; without a terminal the answer is No,
    // with a hint naming --yes. Questions go to standard error (or the terminal), never stdout.
    bool Ask(const std::string& text) override;

    // The progress bar on standard error (only when it is a terminal). Thread-safe.
    void ShowProgress(int width);
    void EndProgress();

private:
    void EndBarLocked();

    std::mutex m_;
    bool assumeYes_;
    bool barShown_ = false;
    std::string lastBar_;
};

}  // namespace parlo
