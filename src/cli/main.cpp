// parlo-cli: the command-line front end. Same start-up, login and command flows as the window.
#include <unistd.h>

#include <clocale>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/AppContext.h"
#include "app/Config.h"
#include "app/GameFolder.h"
#include "cli/ConsolePrompter.h"
#include "cli/ConsoleView.h"
#include "commands/Commands.h"
#include "commands/GameFolderFlow.h"
#include "commands/LoginFlow.h"
#include "commands/Startup.h"
#include "platform/AbsolutePath.h"
#include "platform/CauseLog.h"
#include "platform/Desktop.h"
#include "platform/Terminal.h"
#include "platform/TerminalText.h"
#include "protocol/Protocol.h"

namespace {

using namespace parlo;

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

const char* kUsage =
    "Usage: parlo-cli [--config FILE] [--id ID] [--yes] [--game-folder DIR] [--verbose] COMMAND\n"
    "\n"
    "Commands:\n"
    "  status                                 the member's name and the account display\n"
    "  backup  [--addon] [--cache] [--font]   upload the chosen folders\n"
    "  restore [--addon] [--cache] [--font]   download and apply the chosen archives\n"
    "  reset                                  delete the game's Fonts, Interface and WTF folders\n"
    "  delete-all                             delete everything stored on the service\n"
    "\n"
    "Options:\n"
    "  --config FILE      configuration file (default $XDG_CONFIG_HOME/parlo/parlo.conf)\n"
    "  --id ID            member id (default $PARLO_ID)\n"
    "  --yes              answer Yes to every question\n"
    "  --game-folder DIR  game folder for this run (default: the stored game folder)\n"
    "  --verbose          the cause of every failure, one line each on standard error\n"
    "  --help, --version\n"
    "\n"
    "The password is read from $PARLO_PASSWORD, else the first line of standard input,\n"
    "else asked on the terminal without echo.\n"
    "Exit status: 0 done, 1 failed or answered No, 2 usage error.\n";

class CliDesktop : public Desktop {
public:
    void OpenUrl(const std::string& url) override { std::fprintf(stdout, "%s\n", TerminalSafe(url).c_str()); }
    void ExitProcess(int code) override {
        std::fflush(nullptr);
        std::_Exit(code);
    }
};

struct Options {
    std::string configPath, id, gameFolder, command;
    bool yes = false, addon = false, cache = false, font = false, gameFolderGiven = false, verbose = false;
};

int UsageError(const std::string& what) {
    std::fprintf(stderr, "parlo-cli: %s\n\n%s", TerminalSafe(what).c_str(), kUsage);
    return kExitUsage;
}

std::string ReadPassword() {
    if (const char* env = std::getenv("PARLO_PASSWORD")) return env;
    std::string line;
    if (!::isatty(STDIN_FILENO)) {
        if (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
    }
    line.clear();
    ReadHiddenLine("Password: ", line);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // the system code page is the locale's codeset
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (a == "--version") {
            std::printf("parlo-cli %.*s\n", static_cast<int>(protocol::kClientVersion.size()),
                        protocol::kClientVersion.data());
            return kExitOk;
        } else if (a == "--config") {
            if (!value(o.configPath)) return UsageError("--config needs a file");
        } else if (a == "--id") {
            if (!value(o.id)) return UsageError("--id needs a value");
        } else if (a == "--game-folder") {
            if (!value(o.gameFolder)) return UsageError("--game-folder needs a folder");
            o.gameFolderGiven = true;
        } else if (a == "--yes" || a == "-y") {
            o.yes = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (a == "--addon" || a == "--cache" || a == "--font") {
            if (o.command != "backup" && o.command != "restore") return UsageError(a + " belongs to backup or restore");
            (a == "--addon" ? o.addon : a == "--cache" ? o.cache : o.font) = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option " + a);
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            return UsageError("unexpected argument " + a);
        }
    }
    if (o.command.empty()) return UsageError("no command");
    if (o.command != "status" && o.command != "backup" && o.command != "restore" && o.command != "reset" &&
        o.command != "delete-all")
        return UsageError("unknown command " + o.command);
    if (o.id.empty()) {
        if (const char* env = std::getenv("PARLO_ID")) o.id = env;
    }
    if (o.id.empty()) return UsageError("no member id (--id or PARLO_ID)");
    if (o.gameFolderGiven && o.gameFolder.empty()) return UsageError("--game-folder needs a folder");

    if (o.verbose) StartCauseLog("parlo-cli");

    std::string error;
    std::optional<Config> config = LoadConfig(o.configPath, error);
    if (!config) {
        std::fprintf(stderr, "parlo-cli: %s\n", TerminalSafe(error).c_str());
        return kExitFailed;
    }

    ConsolePrompter prompter(o.yes);
    CliDesktop desktop;
    if (!RunStartup(*config, prompter, desktop)) return kExitFailed;
    AppContext& ctx = *g_appContext;

    const std::string password = ReadPassword();
    if (OnLogin(ctx, o.id, password, prompter) != LoginOutcome::Success) return kExitFailed;

    ConsoleView view(ctx, prompter);
    const bool needsGameFolder = o.command == "backup" || o.command == "restore" || o.command == "reset";
    if (needsGameFolder) {
        if (o.gameFolderGiven) {
            const std::string typed = AbsolutePath(o.gameFolder);
            ApplyGameFolderMode(ctx, false, typed);
            view.SetShownGameFolder(typed);
        } else if (LocateGameFolder(ctx, prompter)) {
            view.SetShownGameFolder(ctx.GameFolder());
        }
    }

    if (o.command == "status" || o.command == "restore") view.RefreshAccountDisplay();

    CommandResult result = CommandResult::Stopped;
    if (o.command == "status") {
        if (!view.LastQueryOk()) return kExitFailed;
        const AccountDisplay& d = view.Display();
        for (const std::string& line :
             {ctx.GetDisplayName(), d.totalText, d.addonText, d.cacheText, d.fontText, d.lastUploadText})
            std::printf("%s\n", TerminalSafe(line).c_str());
        return kExitOk;
    } else if (o.command == "backup") {
        view.ChooseForUpload(BoxChoice{{o.addon, o.cache, o.font}});
        result = OnUpload(ctx, view);
    } else if (o.command == "restore") {
        view.ChooseForDownload(BoxChoice{{o.addon, o.cache, o.font}});
        result = OnDownload(ctx, view);
    } else if (o.command == "reset") {
        result = OnResetSettings(ctx, view);
    } else {
        result = OnDeleteAllUploads(ctx, view);
    }

    if (result == CommandResult::Started) {
        view.Workers().Join();
        prompter.EndProgress();
        return view.Workers().LastSucceeded() ? kExitOk : kExitFailed;
    }
    return result == CommandResult::Done ? kExitOk : kExitFailed;
}
