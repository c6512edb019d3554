#include "ui/QtDesktop.h"

#include <QDesktopServices>
#include <QUrl>
#include <cstdlib>

#include "ui/QtPrompter.h"

namespace parlo::ui {

void QtDesktop::OpenUrl(const std::string& url) {
    RunOnGuiThread([&] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
}

void QtDesktop::ExitProcess(int code) { std::exit(code); }

}  // namespace parlo::ui
