#include "ui/QtPrompter.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/SystemText.h"

namespace parlo::ui {

QString QtPrompter::Caption() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("parlo") : name;
}

static QMessageBox::StandardButton ShowBox(const std::string& text, bool question) {
    QMessageBox box(QMessageBox::Warning, QtPrompter::Caption(), FromText(text),
                    question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, QApplication::activeWindow());
    // Texts from the service must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    // The arrow over an open box, even while the wait cursor is up; that returns once it closes.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    QGuiApplication::restoreOverrideCursor();
    return answer;
}

void QtPrompter::Message(const std::string& text, MessageKind) {
    RunOnGuiThread([&] { ShowBox(text, false); });
}

bool QtPrompter::Ask(const std::string& text) {
    bool yes = false;
    RunOnGuiThread([&] { yes = ShowBox(text, true) == QMessageBox::Yes; });
    return yes;
}

void QtPrompter::BeginWait() {
    RunOnGuiThread([] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); });
}

void QtPrompter::EndWait() {
    RunOnGuiThread([] { QGuiApplication::restoreOverrideCursor(); });
}

}  // namespace parlo::ui
