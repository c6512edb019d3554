/*
 * Every call takes one mutex, so code under test may prompt from another thread while the test
 * reads the results. Messages and questions share one event list, which preserves their order
 * relative to each other, while message kinds go to a parallel list. The accessors return copies,
 * so a result does not change under the caller.
 */
#pragma once
// A prompter for tests: records every message and question, answers from a script.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/Prompter.h"

namespace parlo::test {

class ScriptedPrompter : public Prompter {
public:
    struct Event {
        enum Kind { Message, Question } kind;
        std::string text;
        // Lets a test compare events() with an expected list; the message kind is not part of an
        // event.
        bool operator==(const Event&) const = default;
    };

    // Answers for the next questions, in order; when the script is empty, `defaultAnswer`.
    void Answer(bool yes) {
        std::lock_guard l(m_);
        answers_.push_back(yes);
    }
    // Not covered by the mutex, so set it before other threads start asking.
    bool defaultAnswer = true;

    void Message(const std::string& text, MessageKind kind) override {
        std::lock_guard l(m_);
        events_.push_back({Event::Message, text});
        kinds_.push_back(kind);
    }
    bool Ask(const std::string& text) override {
        std::lock_guard l(m_);
        events_.push_back({Event::Question, text});
        // After one Answer(false), the first question gets false and the next gets defaultAnswer.
        if (answers_.empty()) return defaultAnswer;
        bool a = answers_.front();
        answers_.pop_front();
        return a;
    }
    void BeginWait() override {
        std::lock_guard l(m_);
        // The depth falls again in EndWait, whereas the count only grows.
        ++waitDepth_;
        ++waitCount_;
    }
    void EndWait() override {
        std::lock_guard l(m_);
        --waitDepth_;
    }

    std::vector<Event> events() const {
        std::lock_guard l(m_);
        return events_;
    }
    std::vector<std::string> messages() const {
        std::lock_guard l(m_);
        std::vector<std::string> out;
        for (auto& e : events_)
            if (e.kind == Event::Message) out.push_back(e.text);
        return out;
    }
    // The kind of every message, in order.
    std::vector<MessageKind> kinds() const {
        std::lock_guard l(m_);
        return kinds_;
    }
    // Forgets what was recorded but keeps unused answers and the wait counters.
    void clear() {
        std::lock_guard l(m_);
        events_.clear();
        kinds_.clear();
    }
    int waitDepth() const {
        std::lock_guard l(m_);
        return waitDepth_;
    }  // 0 when every wait ended
    int waitCount() const {
        std::lock_guard l(m_);
        return waitCount_;
    }  // how often it was shown

private:
    mutable std::mutex m_;
    std::vector<Event> events_;
    std::vector<MessageKind> kinds_;
    std::deque<bool> answers_;
    int waitDepth_ = 0;
    int waitCount_ = 0;
};

// These two build expected events for comparison with events().
inline ScriptedPrompter::Event Msg(std::string t) { return {ScriptedPrompter::Event::Message, std::move(t)}; }
inline ScriptedPrompter::Event Ask(std::string t) { return {ScriptedPrompter::Event::Question, std::move(t)}; }

}  // namespace parlo::test
