// The widget tests under a Korean locale whose code set is not UTF-8, as an older Korean desktop
// has: --locale=NAME (ko_KR.EUC-KR unless told) is set before Qt starts, made with localedef
// into a private folder when the system lacks it.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/ShellQuote.h"
#include "support/TempDir.h"
#include "ui/Skin.h"

namespace parlo::test {
// Why the locale could not be had; empty when it is in force.
std::string g_localeMissing;
}  // namespace parlo::test

namespace {

bool SetAndCheck(const std::string& name) {
    if (!std::setlocale(LC_ALL, "")) return false;
    const std::string codeSet = nl_langinfo(CODESET);
    return codeSet == name.substr(name.find('.') + 1);
}

// Listing the tests needs no locale (and no localedef run).
bool Listing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string name = "ko_KR.EUC-KR";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--locale=", 0) != 0) continue;
        name = argv[i] + std::strlen("--locale=");
        for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    parlo::test::TempDir locales;
    unsetenv("LANGUAGE");
    setenv("LANG", name.c_str(), 1);
    setenv("LC_ALL", name.c_str(), 1);
    if (!Listing(argc, argv) && !SetAndCheck(name)) {
        const std::string charmap = name.substr(name.find('.') + 1);
        const std::string cmd = "localedef -i ko_KR -f " + charmap + " " +
                                parlo::test::Quote((locales.path() / name).string()) + " >/dev/null 2>&1";
        setenv("LOCPATH", locales.path().c_str(), 1);
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(locales.path() / name) || !SetAndCheck(name)) {
            parlo::test::g_localeMissing = name +
                                           " is not installed and localedef cannot make it here (no ko_KR source or " +
                                           charmap + " charmap)";
            unsetenv("LOCPATH");
            setenv("LC_ALL", "C.UTF-8", 1);
            std::setlocale(LC_ALL, "");
        }
    }
    QApplication app(argc, argv);
    parlo::ui::InitSkinResources();
    app.setFont(parlo::ui::DialogFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
