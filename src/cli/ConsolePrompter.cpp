/*
 * Writes messages, questions and the progress bar to the terminal, with one mutex keeping their
 * output from mixing. The bar leaves its line open, so Message and Ask first close it through
 * EndBarLocked. Once an interrupt is caught, questions are answered No and only completion
 * messages still appear.
 */
#include "cli/ConsolePrompter.h"

#include <unistd.h>

#include <cstdio>

#include "commands/AccountDisplay.h"
#include "commands/ShownText.h"
#include "commands/Texts.h"
#include "platform/Interrupts.h"
#include "platform/Terminal.h"
#include "platform/TerminalText.h"

namespace parlo {

namespace {
constexpr const char* kNoTerminalHint = "parlo-cli: no terminal to answer, so the answer is No; --yes answers Yes";
}  // namespace

// The caller must hold m_, which cannot be locked twice by one thread. Clearing lastBar_ lets the
// next ShowProgress draw even a bar identical to the last one.
void ConsolePrompter::EndBarLocked() {
    if (barShown_) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        barShown_ = false;
        lastBar_.clear();
    }
}

void ConsolePrompter::Message(const std::string& text, MessageKind kind) {
    // After Ctrl-C the failures that follow are its own doing; the run says "interrupted" once.
    if (CaughtInterrupt() && kind != MessageKind::Completion) return;
    std::lock_guard lock(m_);
    EndBarLocked();
    std::FILE* to = kind == MessageKind::Completion ? stdout : stderr;
    std::fputs(ToLocaleText(text).c_str(), to);
    std::fputs("\n", to);
    std::fflush(to);
}

bool ConsolePrompter::Ask(const std::string& question) {
    // Comes before the --yes check, so an interrupted run gets No even with --yes.
    if (CaughtInterrupt()) return false;
    const std::string text = ToLocaleText(question);
    // Held until the answer is in: messages and bar updates from other threads wait rather than
    // write over the question.
    std::lock_guard lock(m_);
    EndBarLocked();
    // Standard output carries results only; a question is never one, even when --yes answers it.
    if (assumeYes_) {
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
        return true;
    }
    Terminal tty;
    if (!tty.ok()) {
        std::fputs((text + "\n" + kNoTerminalHint + "\n").c_str(), stderr);
        std::fflush(stderr);
        return false;
    }
    std::fflush(stdout);
    tty.Write(text + " [y/N] ");
    std::string answer;
    // An interrupt during the read discards whatever was typed.
    if (!tty.ReadLine(answer) || CaughtInterrupt()) {
        if (CaughtInterrupt()) tty.Write("\n");  // past the echoed ^C
        return false;
    }
    // The match is exact, so an empty line or "yEs" means No.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes" ||
           answer == kYesAnswer;
}

void ConsolePrompter::ShowProgress(int width) {
    std::lock_guard lock(m_);
    if (!::isatty(STDERR_FILENO)) return;
    constexpr int cells = 40;
    int clamped = width < 0 ? 0 : width > kProgressBarWidth ? kProgressBarWidth : width;
    // At half of kProgressBarWidth this fills 20 of the 40 cells and the text reads 50%.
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

}  // namespace parlo
