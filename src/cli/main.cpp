// parlo-cli: the command-line front end. Same start-up, login and command flows as the window.
#include <unistd.h>

#include <clocale>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/AppContext.h"
#include "app/Config.h"
#include "backup/ArchiveBuilder.h"
#include "backup/Cleanup.h"
#include "backup/GameFolderLock.h"
#include "backup/KeptArchives.h"
#include "backup/Recovery.h"
#include "cli/ConsolePrompter.h"
#include "cli/ConsoleView.h"
#include "cli/LocateCommand.h"
#include "commands/ArchivePrebuild.h"
#include "commands/Commands.h"
#include "commands/LoginFlow.h"
#include "commands/RestoreFlows.h"
#include "commands/ShownText.h"
#include "commands/Startup.h"
#include "commands/Texts.h"
#include "gamefolder/GameFolder.h"
#include "net/Http.h"
#include "platform/CauseLog.h"
#include "platform/Desktop.h"
#include "platform/Interrupts.h"
#include "platform/PrivateFile.h"
#include "platform/Terminal.h"
#include "platform/TerminalText.h"
#include "protocol/Protocol.h"

namespace {

using namespace parlo;

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

class CliDesktop : public Desktop {
public:
    void OpenUrl(const std::string& url) override {
        if (!CaughtInterrupt()) std::fprintf(stdout, "%s\n", TerminalSafe(url).c_str());
    }
    void ExitProcess(int code) override {
        // An interrupt is told as one, whatever the step that ends the run.
        if (const int signo = CaughtInterrupt()) {
            std::fputs("parlo-cli: interrupted\n", stderr);
            code = 128 + signo;
        }
        std::fflush(nullptr);
        std::_Exit(code);
    }
};

struct Options {
    std::string configPath, id, gameFolder, passwordFile, command;
    bool yes = false, all = false, addon = false, cache = false, font = false, gameFolderGiven = false, verbose = false;
};

// What a command's run gets once the member is logged in and the game folder is set up.
struct CommandRun {
    AppContext& ctx;
    ConsoleView& view;
    const Options& o;
    ArchivePrebuild* prebuild;
};

CommandResult RunStatus(CommandRun& r) {
    if (!r.view.LastQueryOk()) return CommandResult::Stopped;
    const AccountDisplay& d = r.view.Display();
    // As the window's panel shows them: the name and the total carry their own wording, the
    // other lines the captions drawn beside them.
    const std::string lines[] = {r.ctx.GetDisplayName(),
                                 d.totalText,
                                 std::string(kAddonSizeLabel) + ": " + d.addonText,
                                 std::string(kCacheSizeLabel) + ": " + d.cacheText,
                                 std::string(kFontSizeLabel) + ": " + d.fontText,
                                 std::string(kLastUploadLabel) + ": " + d.lastUploadText};
    for (const std::string& line : lines) std::printf("%s\n", ToLocaleText(line).c_str());
    return CommandResult::Done;
}

BoxChoice Boxes(const Options& o) { return BoxChoice{{o.addon, o.cache, o.font}}; }

CommandResult RunBackup(CommandRun& r) {
    r.view.ChooseForUpload(Boxes(r.o));
    return OnUpload(r.ctx, r.view, UploadOptions{.sendAll = r.o.all, .commandLine = true, .prebuild = r.prebuild});
}
CommandResult RunRestore(CommandRun& r) {
    r.view.ChooseForDownload(Boxes(r.o));
    return OnDownload(r.ctx, r.view);
}
CommandResult RunUndo(CommandRun& r) {
    r.view.ChooseForDownload(Boxes(r.o));
    return OnUndo(r.ctx, r.view);
}
CommandResult RunOriginal(CommandRun& r) {
    r.view.ChooseForDownload(Boxes(r.o));
    return OnRestoreOriginal(r.ctx, r.view);
}
CommandResult RunReset(CommandRun& r) { return OnResetSettings(r.ctx, r.view); }
CommandResult RunDeleteAll(CommandRun& r) { return OnDeleteAllUploads(r.ctx, r.view); }

// One subcommand: its name, what follows it in the usage, one line on what it does, whether it
// takes the category options, needs the game folder and the account display first, and its run
// (none for locate, which runs before any login). Adding a command is a row here.
struct CommandSpec {
    const char* name;
    const char* synopsis;
    const char* summary;
    bool categories;
    bool needsGameFolder;
    bool accountFirst;
    CommandResult (*run)(CommandRun&);
};

constexpr CommandSpec kCommands[] = {
    {"status", "", "the member's name and the account display", false, false, true, RunStatus},
    {"backup", "[--all] [--addon] [--cache] [--font]", "upload the chosen folders that changed (--all: all)", true,
     true, false, RunBackup},
    {"restore", "[--addon] [--cache] [--font]", "download and apply the chosen archives", true, true, true, RunRestore},
    {"undo", "[--addon] [--cache] [--font]", "put back what the last restore replaced", true, true, false, RunUndo},
    {"original", "[--addon] [--cache] [--font]", "put back the folders as the first restore found them", true, true,
     false, RunOriginal},
    {"reset", "", "move the game's Fonts, Interface and WTF folders to Sarvo/Recent (undo brings them back)", false,
     true, false, RunReset},
    {"delete-all", "", "delete everything stored on the service", false, false, false, RunDeleteAll},
    {"locate", "", "the game folder in use and its origin, then every other one found", false, false, false, nullptr},
};

const CommandSpec& SpecOf(const std::string& name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name) return c;
    return kCommands[0];  // the parser admits no other name
}

std::string Usage() {
    std::string u =
        "Usage: parlo-cli [--config FILE] [--id ID] [--yes] [--game-folder DIR] [--password-file FILE]\n"
        "                 [--verbose] COMMAND\n"
        "\n"
        "Commands:\n";
    for (const CommandSpec& c : kCommands) {
        std::string head = std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis;
        if (head.size() < 37) head.resize(37, ' ');
        u += "  " + head + "  " + c.summary + "\n";
    }
    u += "\n"
         "Options:\n"
         "  --config FILE      configuration file (default $XDG_CONFIG_HOME/parlo/parlo.conf)\n"
         "  --id ID            member id (default $PARLO_ID)\n"
         "  -y, --yes          answer Yes to every question\n"
         "  --game-folder DIR  game folder for this run, locate too (default: the stored one, else\n"
         "                     the game that a Wine prefix names)\n"
         "  --password-file FILE  the password is the file's first line (default $PARLO_PASSWORD_FILE);\n"
         "                     the file must be yours and mode 0600 or stricter\n"
         "  -v, --verbose      the cause of every failure, one line each on standard error\n"
         "  -h, --help         this usage\n"
         "  --version          the version\n"
         "\n"
         "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
         "The password is read from the password file, else $PARLO_PASSWORD, else the first line\n"
         "of standard input, else asked on the terminal without echo.\n"
         "Ctrl-C ends a transfer cleanly: nothing half-done is left behind.\n"
         "Exit status: 0 done; 1 failed or answered No (locate: no game folder found); 2 a usage\n"
         "error, an unusable password file or configuration, or a --game-folder refused;\n"
         "130 interrupted (Ctrl-C); 143 ended by SIGTERM.\n";
    return u;
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "parlo-cli: %s\nTry 'parlo-cli --help'.\n", TerminalSafe(what).c_str());
    return kExitUsage;
}

std::string CategoryOwners() {
    std::vector<std::string> names;
    for (const CommandSpec& c : kCommands)
        if (c.categories) names.emplace_back(c.name);
    std::string owners;
    for (size_t i = 0; i < names.size(); ++i)
        owners += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return owners;
}

// Parses the command line into `o`. Returns -1 to go on, else the exit status to end with.
int ParseCommandLine(int argc, char** argv, Options& o) {
    CLI::App app("parlo-cli", "parlo-cli");
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", "parlo-cli " + std::string(protocol::kClientVersion));
    // Leftovers are worded below; global options may also follow the command.
    app.allow_extras();
    app.fallthrough();
    app.require_subcommand(0, 1);
    app.add_option("--config", o.configPath)->type_name("FILE");
    app.add_option("--id", o.id)->type_name("ID");
    CLI::Option* gameOpt = app.add_option("--game-folder", o.gameFolder)->type_name("DIR");
    app.add_option("--password-file", o.passwordFile)->type_name("FILE");
    app.add_flag("-y,--yes", o.yes);
    app.add_flag("-v,--verbose", o.verbose);
    for (const CommandSpec& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name);
        if (c.categories) {
            sub->add_flag("--addon", o.addon);
            sub->add_flag("--cache", o.cache);
            sub->add_flag("--font", o.font);
            if (std::string_view(c.name) == "backup") sub->add_flag("--all", o.all);
        }
    }
    // CLI11 reads "--opt=" as "--opt" and takes the next argument as the value; every value here
    // must be non-empty, so say so before that happens.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a.size() > 3 && a.starts_with("--") && a.back() == '=')
            return UsageError(a.substr(0, a.size() - 1) + " needs a value");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(Usage().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", app.version().c_str());
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }
    for (CLI::App* sub : app.get_subcommands()) o.command = sub->get_name();
    std::vector<std::string> left = app.remaining(true);
    std::erase(left, "--");
    if (!left.empty()) {
        const std::string a = left.front().substr(0, left.front().find('='));
        if (a == "--addon" || a == "--cache" || a == "--font") return UsageError(a + " belongs to " + CategoryOwners());
        if (!a.empty() && a[0] == '-') return UsageError("unknown option " + a);
        if (o.command.empty()) return UsageError("unknown command " + a);
        return UsageError("unexpected argument " + a);
    }
    if (o.command.empty()) return UsageError("no command");
    o.gameFolderGiven = gameOpt->count() > 0;
    if (o.id.empty()) {
        if (const char* env = std::getenv("PARLO_ID")) o.id = env;
    }
    // locate reads only the disk: no member, no service.
    if (o.id.empty() && o.command != "locate") return UsageError("no member id (--id or PARLO_ID)");
    if (o.gameFolderGiven && o.gameFolder.empty()) return UsageError("--game-folder needs a folder");
    if (o.passwordFile.empty()) {
        if (const char* env = std::getenv("PARLO_PASSWORD_FILE")) o.passwordFile = env;
    }
    return -1;
}

// The password file's first line into `password`. Its faults are the caller's to fix, as a usage
// error is: exit status 2 and one line (the cause never holds the content).
bool ReadPasswordFile(const std::string& path, std::string& password) {
    const Result<PrivateFileCode> r = ReadPrivateFirstLine(path, password);
    if (r.Is(PrivateFileCode::Read)) return true;
    std::fprintf(stderr, "parlo-cli: password file not used: %s\n", TerminalSafe(r.cause).c_str());
    return false;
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
    if (int code = ParseCommandLine(argc, argv, o); code >= 0) return code;

    if (o.verbose) StartCauseLog("parlo-cli");
    ConsolePrompter prompter(o.yes);
    // Once interrupted, the run ends with 128 + the signal's number, whatever the step said.
    auto end = [&prompter](int code) {
        if (const int signo = CaughtInterrupt()) {
            prompter.EndProgress();
            std::fputs("parlo-cli: interrupted\n", stderr);
            return 128 + signo;
        }
        return code;
    };
    if (!SpecOf(o.command).run) {  // locate: reads only
        std::optional<std::string> named;
        if (o.gameFolderGiven && !(named = CheckGameFolderOption(o.gameFolder, prompter))) return kExitUsage;
        return RunLocate(prompter, named) == 0 ? kExitOk : kExitFailed;
    }

    // From here on Ctrl-C winds the run down instead of killing it: transfers stop at once,
    // temporary archives go, a restore being applied finishes its step first.
    CatchInterrupts(AbortAllTransfers);
    std::optional<std::string> filePassword;
    if (!o.passwordFile.empty() && !ReadPasswordFile(o.passwordFile, filePassword.emplace())) return kExitUsage;
    // A folder that is not there or holds no game is refused before anything runs: nothing is
    // created in it.
    std::optional<std::string> namedGameFolder;
    if (o.gameFolderGiven && !(namedGameFolder = CheckGameFolderOption(o.gameFolder, prompter))) return kExitUsage;

    std::string error;
    std::optional<Config> config = LoadConfig(o.configPath, error);
    if (!config) {
        // The configuration is the user's to fix, as a usage error is.
        std::fprintf(stderr, "parlo-cli: %s\n", TerminalSafe(error).c_str());
        return kExitUsage;
    }

    CliDesktop desktop;
    if (!RunStartup(*config, prompter, desktop)) return end(kExitFailed);
    AppContext& ctx = *g_appContext;

    // A backup's archives of the folders that changed are built while the password is read and
    // the login runs: the folder the run will use, found without messages, when nothing there
    // waits for recovery and no other Parlo works in it.
    std::unique_ptr<ArchivePrebuild> prebuild;
    if (SpecOf(o.command).run == RunBackup && (o.addon || o.cache || o.font)) {
        const GameFolderStep step =
            namedGameFolder ? UseGameFolder(ctx, *namedGameFolder, false) : LocateGameFolder(ctx);
        if (step.result.Is(GameFolderCode::Set) && !RecoveryPending(step.folder) && !IsGameFolderBusy(step.folder))
            prebuild = ArchivePrebuild::Start(step.folder, ctx.config().backupHost, o.id,
                                              UploadSelection::FromBoxes(BoxChoice{{o.addon, o.cache, o.font}}),
                                              &InterruptedFlag());
    }

    const std::string password = filePassword ? *filePassword : ReadPassword();
    if (CaughtInterrupt()) return end(kExitFailed);
    if (OnLogin(ctx, o.id, password, prompter) != LoginOutcome::Success) return end(kExitFailed);

    ConsoleView view(ctx, prompter);
    const CommandSpec& command = SpecOf(o.command);
    if (command.needsGameFolder || namedGameFolder) {
        if (!SetUpGameFolder(ctx, namedGameFolder, prompter, view)) return kExitUsage;
    } else if (const GameFolderStep found = LocateGameFolder(ctx); found.result.Is(GameFolderCode::Set)) {
        // status and delete-all: the automatic look without its messages, for the recovery below.
        view.SetShownGameFolder(found.folder);
    }
    // A run killed in the middle is finished or undone before anything else touches the folder;
    // what a command replaced is deleted by a child that goes on after this process has exited.
    const std::string gameFolder = ctx.GameFolder();
    if (!RecoverAtStart(gameFolder, prompter)) return end(kExitFailed);
    struct CleanupAtExit {
        const std::string& folder;
        ~CleanupAtExit() {
            if (!folder.empty()) CleanUpAfterExit(folder);
        }
    } cleanup{gameFolder};

    if (command.accountFirst) view.RefreshAccountDisplay();
    CommandRun run{ctx, view, o, prebuild.get()};
    const CommandResult result = command.run(run);

    if (result == CommandResult::Started) {
        view.Workers().Join();
        prompter.EndProgress();
        const bool succeeded = view.Workers().LastSucceeded();
        // An upload drops what it did not send itself; a download cut short leaves none of its
        // own either (one that got to apply its archives has succeeded or put the folders back).
        if (CaughtInterrupt() && !succeeded && command.run == RunRestore) DropUnkeptArchives(ctx.GameFolder());
        return end(succeeded ? kExitOk : kExitFailed);
    }
    return end(result == CommandResult::Done ? kExitOk : kExitFailed);
}
