#pragma once
// The program: configuration, the shared start-up, then the login dialog, which runs the main
// window after a successful login. Its run is the whole life of the process.
#include <QApplication>
#include <string>

class QTranslator;

namespace parlo::ui {

// Installs Qt's Korean translation (package qt6-translations-l10n) in the application, which owns
// it; null when it is not installed, and Qt's texts stay English.
QTranslator* InstallQtKorean(QCoreApplication& app);

// The window's Korean message for a configuration that cannot be used, from LoadConfig's error.
std::string ConfigErrorMessage(const std::string& error);

class CParloApp : public QApplication {
    Q_OBJECT
public:
    CParloApp(int& argc, char** argv);
    // The exit code: 0 after a normal end, 1 for a bad command line or configuration.
    int Run();
};

}  // namespace parlo::ui
