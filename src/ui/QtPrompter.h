#pragma once
// Message boxes and the wait cursor for the core. Callable from any thread: a call from a
// worker runs on the GUI thread and the worker waits until the box is closed, as a modal box would.
#include <QString>

#include "base/Prompter.h"

class QWidget;

namespace parlo::ui {

class QtPrompter : public Prompter {
public:
    void Message(const std::string& text, MessageKind kind) override;
    bool Ask(const std::string& text) override;
    void BeginWait() override;
    void EndWait() override;

    // The boxes' caption: the program's file name.
    static QString Caption();
};

// Runs `fn` on the GUI thread; from another thread the caller blocks until it has run.
template <class Fn>
void RunOnGuiThread(Fn&& fn);

}  // namespace parlo::ui

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

template <class Fn>
void parlo::ui::RunOnGuiThread(Fn&& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}
