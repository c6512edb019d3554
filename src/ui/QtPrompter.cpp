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
    QMessageBox box(QMessageBox::Warning, QtPrompter::Caption(), FromSystem(text),
                    question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    // Texts from the service must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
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
