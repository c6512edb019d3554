/*
 * Opens a page in the browser, or shows its address in a box when that fails, and ends the process
 * on request.
 */
#include "ui/QtDesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <cstdlib>

#include "commands/Texts.h"
#include "ui/QtPrompter.h"

namespace parlo::ui {

void QtDesktop::OpenUrl(const std::string& url) {
    RunOnGuiThread([&] {
        const QString address = QString::fromStdString(url);
        if (QDesktopServices::openUrl(QUrl(address))) return;
        QMessageBox box(QMessageBox::Warning, QtPrompter::Caption(),
                        QString::fromUtf8(kNoBrowserText) + QStringLiteral("\n\n") + address, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    });
}

// std::exit runs the destructors of static objects but does not unwind the stack, so the callers'
// local objects are not destroyed.
void QtDesktop::ExitProcess(int code) { std::exit(code); }

}  // namespace parlo::ui
