#include "ui/CParloApp.h"

#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <regex>

#include "app/Config.h"
#include "commands/ShownText.h"
#include "commands/Startup.h"
#include "commands/Texts.h"
#include "platform/CauseLog.h"
#include "ui/CLoginDialog.h"
#include "ui/QtDesktop.h"
#include "ui/QtPrompter.h"
#include "ui/Skin.h"

namespace parlo::ui {

std::string ConfigErrorMessage(const std::string& error) {
    // The loader's English line ("FILE:LINE: what", or "FILE: cannot be read: why") goes to
    // standard error as it is; the box tells the same in Korean, with the file.
    static const std::string kUnreadable = ": cannot be read";
    if (const size_t at = error.rfind(kUnreadable); at != std::string::npos && at > 0) {
        std::string text = kConfigUnreadableFormat;
        return text.replace(text.find("%s"), 2, PathInText(error.substr(0, at)));
    }
    std::smatch at;
    static const std::regex kLine(":([0-9]+): ");
    if (std::regex_search(error, at, kLine)) {
        std::string text = kConfigInvalidFormat;
        text.replace(text.find("%s"), 2, PathInText(error.substr(0, static_cast<size_t>(at.position(0)))));
        return text.replace(text.find("%d"), 2, at[1].str());
    }
    std::string text = kConfigUnreadableFormat;
    return text.replace(text.find("%s"), 2, PathInText(error));
}

CParloApp::CParloApp(int& argc, char** argv) : QApplication(argc, argv) {
    // No application name of its own: the boxes carry the program's file name.
    InitSkinResources();
    setFont(DialogFont());
    setWindowIcon(AppIcon());
    // The desktop entry's id (dist/), so that docks and Wayland match the window to its entry.
    setDesktopFileName(QStringLiteral("io.github.parlo.Parlo"));
    InstallQtKorean(*this);
}

QTranslator* InstallQtKorean(QCoreApplication& app) {
    // Qt's own buttons and the folder picker speak the program's language, whatever the locale.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

int CParloApp::Run() {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Parlo: backs up and restores your World of Warcraft settings."));
    parser.addHelpOption();
    // Listed for --help; main() answers it before Qt starts.
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Print the version and exit.")));
    QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Read the configuration from FILE."),
                                    QStringLiteral("FILE"));
    parser.addOption(configOption);
    QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                     QStringLiteral("Write the cause of every failure to standard error."));
    parser.addOption(verboseOption);
    if (!parser.parse(arguments())) {
        std::fprintf(stderr, "parlo: %s\n", qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "parlo: unexpected argument %s\n", qPrintable(parser.positionalArguments().first()));
        return 1;
    }

    if (parser.isSet(verboseOption)) StartCauseLog("parlo");

    static QtPrompter prompter;
    static QtDesktop desktop;

    std::string error;
    std::optional<Config> config = LoadConfig(parser.value(configOption).toStdString(), error);
    if (!config) {
        std::fprintf(stderr, "parlo: %s\n", error.c_str());
        prompter.Message(ConfigErrorMessage(error), MessageKind::Failure);
        return 1;
    }
    if (!RunStartup(*config, prompter, desktop)) return 0;

    CLoginDialog login(*g_appContext, prompter);
    login.exec();
    return 0;
}

}  // namespace parlo::ui
