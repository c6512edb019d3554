// parlo-cli as a user runs it: exit codes, the texts on standard output and standard error, and
// a backup -> restore round trip against the real parlo-service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "commands/Texts.h"
#include "integration/http/HostileServer.h"
#include "integration/transfer/GameTree.h"
#include "support/RandomBytes.h"
#include "support/RawHttpServer.h"
#include "support/ServiceProcess.h"
#include "support/ShellQuote.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::Quote;

const std::string kEmptyStatus =
    "홍길동\n총사용량:0.0M/200M\n애드온: 0.0M\n캐쉬: 0.0M\n폰트: 0.0M\n최근 업로드: 업로드 하신 내용이 없습니다.\n";
const std::string kNoTerminalHint = "parlo-cli: no terminal to answer, so the answer is No; --yes answers Yes\n";

// A worker's failure text with its code.
std::string ErrorText(const char* format, int code) {
    std::string text = format;
    return text.replace(text.find("%d"), 2, std::to_string(code));
}

struct CliRun {
    int code = -1;
    std::string out, err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<test::ServiceProcess>();
        service->addMember("hong", "홍길동", "pa ss");
        conf = home.path() / "parlo.conf";
        WriteConfig(service->httpHost(), service->httpsHost(), true);
        test::MakeGameFolder(game.path());
        test::WriteFile(game.path() / "Wow.exe", "MZ");  // still a game folder after a reset
    }
    void WriteConfig(const std::string& backupHost, const std::string& loginHost, bool trustService) {
        test::WriteFile(conf, "backup_host = " + backupHost + "\nlogin_host = " + loginHost + "\nportal_host = " +
                                  backupHost + (trustService ? "\nca_file = " + service->caFile() : "") + "\n");
    }

    // The shell command that runs parlo-cli without a controlling terminal, with `input` on
    // standard input and `env` ("NAME=value ...") added to its environment.
    std::string Command(const std::string& args, const std::string& input, bool withPassword, const std::string& env,
                        const char* setsid) {
        test::WriteFile(In(), input);
        return "cd " + Quote(home.path().string()) +
               " && exec env -u PARLO_ID -u PARLO_PASSWORD -u PARLO_PASSWORD_FILE LANG=C.UTF-8 LC_ALL=C.UTF-8 "
               "XDG_CONFIG_HOME=" +
               Quote((home.path() / "xdg").string()) + (withPassword ? " PARLO_PASSWORD='pa ss' " : " ") + env + " " +
               setsid + " " + Quote(PARLO_CLI_BINARY) + " " + args + " <" + Quote(In().string()) + " >" +
               Quote(Out().string()) + " 2>" + Quote(Err().string());
    }
    CliRun Parlo(const std::string& args, const std::string& input = "", bool withPassword = true,
                 const std::string& env = "") {
        int status = std::system(Command(args, input, withPassword, env, "setsid -w").c_str());
        return Collect(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    // Starts parlo-cli in the background; the pid is parlo-cli's own (each program execs the next).
    pid_t Start(const std::string& args, const std::string& env = "") {
        const std::string cmd = Command(args, "", true, env, "setsid");
        const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
        return pid;
    }
    // Waits for a child of Start (killing it if it never ends, so that the test cannot hang).
    CliRun Wait(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)  // under the 60 s stall limit
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        return Collect(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    CliRun Collect(int code) {
        CliRun r;
        r.code = code;
        r.out = test::ReadFile(Out());
        r.err = test::ReadFile(Err());
        return r;
    }
    fs::path In() const { return home.path() / "in"; }
    fs::path Out() const { return home.path() / "out"; }
    fs::path Err() const { return home.path() / "err"; }
    std::string Base() const { return "--config " + Quote(conf.string()) + " --id hong"; }
    std::string WithGame() const { return Base() + " --game-folder " + Quote(game.path().string()); }

    std::unique_ptr<test::ServiceProcess> service;
    test::TempDir home, game;
    fs::path conf;
};

TEST_F(Cli, UsageErrorsAreOneLineAndAHint) {
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"", "no command"},
        {"frobnicate", "unknown command frobnicate"},
        {"--config", "--config: 1 required FILE missing"},
        {"--config= status", "--config needs a value"},
        {"status --addon", "--addon belongs to backup, restore, undo or original"},
        {"backup extra", "unexpected argument extra"},
        {"backup status", "unexpected argument status"},
        {"--bogus status", "unknown option --bogus"},
        {"status --bogus=1", "unknown option --bogus"},
        {"--config " + Quote(conf.string()) + " status", "no member id (--id or PARLO_ID)"},
        {Base() + " --game-folder '' backup", "--game-folder needs a folder"},
    };
    for (const Case& c : cases) {
        CliRun r = Parlo(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err, "parlo-cli: " + c.message + "\nTry 'parlo-cli --help'.\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    for (const char* help : {"--help", "-h", "backup --help"}) {
        CliRun r = Parlo(help);
        EXPECT_EQ(r.code, 0) << help;
        for (const char* word : {"delete-all", "--game-folder DIR", "[--addon] [--cache] [--font]", "Exit status"})
            EXPECT_NE(r.out.find(word), std::string::npos) << help << ": " << word;
    }
}

// The usage and the manual page tell the same options and the same exit statuses.
TEST_F(Cli, HelpAndManualPageAgree) {
    const fs::path page = fs::path(__FILE__).parent_path() / "../../../dist/man/parlo-cli.1";
    std::string man = test::ReadFile(page);
    ASSERT_FALSE(man.empty()) << page;
    std::erase(man, '\\');  // roff's "\-" is "-"
    const CliRun r = Parlo("--help");
    ASSERT_EQ(r.code, 0);
    auto options = [](const std::string& text) {
        std::set<std::string> found;
        const std::regex option(R"((?:^|[^A-Za-z0-9-])(--?[a-z][a-z-]*))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
            found.insert((*it)[1].str());
        return found;
    };
    const size_t optionsAt = man.find(".SH OPTIONS"), after = man.find(".SH", optionsAt + 1);
    ASSERT_NE(optionsAt, std::string::npos);
    std::set<std::string> inHelp = options(r.out.substr(r.out.find("Options:")));
    for (const char* category : {"--addon", "--cache", "--font"}) inHelp.erase(category);
    std::set<std::string> inMan = options(man.substr(optionsAt, after - optionsAt));
    inMan.erase("--opt");
    EXPECT_EQ(inHelp.erase("--opt"), 1u);
    EXPECT_EQ(inHelp, inMan);
    for (const char* o : {"-y", "-v", "-h", "--yes", "--verbose", "--help", "--game-folder"})
        EXPECT_TRUE(inHelp.count(o)) << o;

    auto statuses = [](const std::string& text) {
        std::set<int> found;
        const std::regex number(R"(\b(0|1|2|130|143)\b)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
            found.insert(std::stoi((*it)[1].str()));
        return found;
    };
    const size_t exitAt = man.find(".SH EXIT STATUS");
    ASSERT_NE(exitAt, std::string::npos);
    const std::set<int> expected{0, 1, 2, 130, 143};
    EXPECT_EQ(statuses(man.substr(exitAt, man.find(".SH", exitAt + 1) - exitAt)), expected);
    EXPECT_EQ(statuses(r.out.substr(r.out.find("Exit status"))), expected);
}

// A configuration the user has to fix is a usage error; locate takes --game-folder as the others do.
TEST_F(Cli, ConfigurationErrorsAndLocateWithAGameFolder) {
    test::WriteFile(conf, "backup_host = 127.0.0.1:1\nbogus = 1\n");
    CliRun r = Parlo(Base() + " status");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("parlo-cli: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":2"), std::string::npos) << r.err;  // names the line

    r = Parlo("locate --game-folder " + Quote(game.path().string()));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(game.path().string() + "/\t--game-folder\n", 0), 0u) << r.out;
    r = Parlo("locate --game-folder " + Quote((game.path() / "nowhere").string()));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
}

TEST(Version, AllThreeProgramsPrintTheProjectVersion) {
    std::vector<std::pair<std::string, std::string>> programs = {{"parlo-cli", PARLO_CLI_BINARY},
                                                                 {"parlo-service", PARLO_SERVICE_BINARY_PATH}};
#ifdef PARLO_GUI_BINARY
    programs.emplace_back("parlo", PARLO_GUI_BINARY);  // also without a display
#endif
    test::TempDir dir;
    for (const auto& [name, binary] : programs) {
        const fs::path out = dir.path() / "out";
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(binary) +
                                " --version >" + Quote(out.string()) + " 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        EXPECT_EQ(test::ReadFile(out), name + " " PARLO_PROJECT_VERSION "\n");
    }
}

TEST_F(Cli, OptionsTakeEitherFormAndMayFollowTheCommand) {
    for (const std::string& args :
         {"--config=" + Quote(conf.string()) + " --id=hong status",
          "status --config " + Quote(conf.string()) + " --id hong --verbose", Base() + " status --"}) {
        CliRun r = Parlo(args);
        EXPECT_EQ(r.code, 0) << args << "\n" << r.err;
        EXPECT_EQ(r.out, kEmptyStatus) << args;
    }
}

TEST_F(Cli, StatusAndLogin) {
    CliRun r = Parlo(Base() + " status");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kEmptyStatus);

    // The password from the first line of standard input.
    r = Parlo(Base() + " status", "pa ss\nignored\n", false);
    EXPECT_EQ(r.code, 0) << r.err;
    r = Parlo(Base() + " status", "wrong\n", false);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "아이디 또는 패스워드가 올바르지 않습니다.\n");
    r = Parlo(Base() + " status", "", false);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "패스워드를 입력하십시오.\n");
}

TEST_F(Cli, BackupRestoreRoundTrip) {
    const auto original = test::TreeOf(game.path());

    // No terminal and no --yes: the question is answered No, and the hint says how to say Yes.
    CliRun r = Parlo(WithGame() + " backup --addon");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "회원님의 설정파일들을 서버에 백업하시겠습니까?\n" + kNoTerminalHint);
    EXPECT_EQ(r.out, "");

    r = Parlo(WithGame() + " backup");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "업로드하실 대상을 선택하세요.\n");

    r = Parlo(WithGame() + " --yes backup --addon --cache --font");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "회원님의 설정파일들을 서버에 백업하시겠습니까?\n");
    EXPECT_EQ(r.out, "업로드가 완료되었습니다.\n");
    // What went up stays, for a restore on this machine.
    for (const char* name : {"__Interface.zip", "__WTF.zip", "__WDB.zip", "__Fonts.zip"})
        EXPECT_TRUE(fs::is_regular_file(game.path() / "Sarvo/Temp" / name)) << name;

    r = Parlo(Base() + " status");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex("홍길동\n총사용량:[0-9.]+M/200M\n애드온: [0-9.]+M\n캐쉬: [0-9.]+M\n"
                                           "폰트: [0-9.]+M\n최근 업로드: [0-9]{4}년 [0-9]+월 [0-9]+일 [0-9:]{5}\n")))
        << r.out;
    EXPECT_EQ(r.out.find("0.0M\n캐쉬: 0.0M\n폰트: 0.0M"), std::string::npos) << r.out;

    r = Parlo(WithGame() + " --yes reset");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "현재 시스템의 설정파일들을 초기화 하시겠습니까?\n");
    EXPECT_EQ(r.out, "초기화가 완료되었습니다.\n");
    EXPECT_FALSE(fs::exists(game.path() / "Interface"));
    EXPECT_TRUE(fs::exists(game.path() / "Cache/WDB/koKR"));

    r = Parlo(WithGame() + " --yes restore --addon --cache --font");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "회원님의 설정파일들을 다운로드하고 적용하시겠습니까?\n");
    EXPECT_EQ(r.out, "다운로드 및 적용이 완료되었습니다.\n");
    EXPECT_EQ(test::TreeOf(game.path()), original);

    r = Parlo(Base() + " --yes delete-all");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "서버에 존재하는 모든 업로드 파일을 삭제합니다.\n\n삭제후 복구되지 않습니다. 정말 삭제하시겠습니까?\n");
    EXPECT_EQ(r.out, "서버에 업로드 되어 있는 모든 파일이 정상적으로 삭제되었습니다.\n");

    r = Parlo(WithGame() + " --yes restore --font");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "회원님의 설정파일들을 다운로드하고 적용하시겠습니까?\n다운로드할 파일이 없습니다.\n");
}

TEST_F(Cli, BackupSendsWhatChangedUnlessAllAreAsked) {
    CliRun r = Parlo(WithGame() + " --yes backup --addon");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string record = test::ReadFile(game.path() / "Sarvo/parlo.kept");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the last-upload stamp counts seconds

    r = Parlo(WithGame() + " --yes backup --addon");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err,
              "회원님의 설정파일들을 서버에 백업하시겠습니까?\n" + std::string(kNothingChangedCliMessage) + "\n");
    EXPECT_EQ(test::ReadFile(game.path() / "Sarvo/parlo.kept"), record);

    r = Parlo(WithGame() + " --yes backup --all --addon");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "업로드가 완료되었습니다.\n");
    EXPECT_NE(test::ReadFile(game.path() / "Sarvo/parlo.kept"), record);

    // A changed folder is packed while the login runs; a login that fails leaves no archive of it.
    test::WriteFile(game.path() / "WTF/Config.wtf", "SET locale \"koKR\"\nSET changed 1\n");
    const fs::path kept = game.path() / "Sarvo/Temp/__WTF.zip";
    const std::string before = test::ReadFile(kept);
    r = Parlo(WithGame() + " --yes backup --addon", "", false, "PARLO_PASSWORD=wrong");
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(game.path() / "Sarvo/Temp/__Interface.zip"));  // unchanged: still kept
    r = Parlo(WithGame() + " --yes backup --addon");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(test::ReadFile(kept), before);
}

TEST_F(Cli, UndoAndOriginalPutEarlierTreesBack) {
    // What a killed run left is cleared at start, before the command, whichever it is.
    test::WriteFile(game.path() / "Sarvo/Temp/.restore-Interface-4242/Interface/half.lua", "half");
    ASSERT_EQ(Parlo(WithGame() + " status").code, 0);
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo/Temp/.restore-Interface-4242"));

    test::WriteFile(game.path() / "Interface/AddOns/Mine/Mine.lua", "mine");
    const auto mine = test::TreeOf(game.path());
    ASSERT_EQ(Parlo(WithGame() + " --yes backup --addon").code, 0);
    std::filesystem::remove_all(game.path() / "Interface/AddOns/Mine");
    test::WriteFile(game.path() / "WTF/Config.wtf", "changed since the backup");
    const auto changed = test::TreeOf(game.path());
    ASSERT_EQ(Parlo(WithGame() + " --yes restore --addon").code, 0);
    ASSERT_EQ(test::TreeOf(game.path()), mine);

    CliRun r = Parlo(WithGame() + " --yes undo --addon");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "마지막 다운로드 이전의 설정파일들로 되돌리시겠습니까?\n");
    EXPECT_EQ(r.out, "이전 설정파일로 되돌리기가 완료되었습니다.\n");
    EXPECT_EQ(test::TreeOf(game.path()), changed);
    ASSERT_EQ(Parlo(WithGame() + " --yes undo --addon").code, 0);
    EXPECT_EQ(test::TreeOf(game.path()), mine) << "a second undo gives the state back";

    // The snapshot is the game as the first restore found it.
    r = Parlo(WithGame() + " --yes original --addon");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::TreeOf(game.path()), changed);
    ASSERT_EQ(Parlo(WithGame() + " --yes undo --addon").code, 0);
    EXPECT_EQ(test::TreeOf(game.path()), mine) << "what the snapshot replaced is one undo away";

    r = Parlo(WithGame() + " --yes undo --font");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "되돌릴 이전 설정파일이 없습니다.\n") << "told before any question";
    r = Parlo(WithGame() + " undo");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "되돌리실 대상을 선택하세요.\n");

    // Another Parlo at work on the game folder: told busy, nothing changed.
    const int held = open((game.path() / "Sarvo/parlo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    r = Parlo(WithGame() + " --yes original --addon");
    EXPECT_EQ(r.code, 1);
    const std::string busy =
        "진행중입니다. 잠시만 기다려주십시오.\n다른 Parlo가 이 게임 폴더에서 작업 중입니다. 끝난 후에 다시 시도하시기 "
        "바랍니다.\n";
    EXPECT_EQ(r.err, busy);
    // Nor do the other commands that touch the game folder start: a backup would read folders
    // in the middle of a change, a download overwrite the archives being unpacked.
    for (const char* command : {"restore --addon", "backup --addon", "reset"}) {
        r = Parlo(WithGame() + " --yes " + command);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, busy) << command;
    }
    close(held);
    EXPECT_EQ(test::TreeOf(game.path()), mine);

    // What the commands replaced is deleted by a child that outlived each of them.
    for (int i = 0; i < 500 && fs::exists(game.path() / "Sarvo/Trash"); ++i) usleep(10'000);
    EXPECT_FALSE(fs::exists(game.path() / "Sarvo/Trash"));
}

TEST_F(Cli, NoGameFolder) {
    // Nothing stored and no --game-folder: the not-found message, naming the option a command
    // line has in place of the window's picker, then the command refuses.
    CliRun r = Parlo(Base() + " --yes backup --addon");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n--game-folder 로 와우 디렉토리를 지정하시기 바랍니다.\n"
        "World of Warcraft 설치 경로가 지정되지 않았습니다.\n");
}

TEST_F(Cli, EscapeSequencesFromTheServiceReachTheTerminalHarmlessly) {
    const std::string evil = "\x1b]0;owned\x07\x1b[2J";
    const std::string shown = "\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2J";
    // A service whose settings page names a "version" full of escape sequences, and whose usage
    // query answers with a refusal full of them.
    test::RawHttpServer hostile;
    hostile.OnRequest([&](const test::RawRequest& request, test::RawHttpServer::Script& script) {
        const bool settings = request.RequestLine().find("/Morvel/html/new_config.php") != std::string::npos;
        script.reply = test::RawHttpServer::Response(200, settings ? "CRRT_VERSION=" + evil : "-ERR 0123456789" + evil);
    });
    hostile.Start();
    auto harmless = [](const std::string& text) {
        for (unsigned char c : text)
            if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
        return true;
    };
    WriteConfig(hostile.host(), service->httpsHost(), true);
    CliRun r = Parlo(Base() + " status");
    EXPECT_EQ(r.code, 255);  // the version prompt ends the process with -1
    EXPECT_EQ(r.err, "Parlo VER " + shown + " 으로 다운로드하여 사용하시기 바랍니다.\n");
    EXPECT_EQ(r.out, "http://" + hostile.host() + "/board/powerbbs.php?come_idx=1206\n");

    hostile.OnRequest([&](const test::RawRequest& request, test::RawHttpServer::Script& script) {
        const bool settings = request.RequestLine().find("/Morvel/html/new_config.php") != std::string::npos;
        script.reply = test::RawHttpServer::Response(200, settings ? "CRRT_VERSION=1.2" : "-ERR 0123456789" + evil);
    });
    r = Parlo(Base() + " --verbose status");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("\n" + shown + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(harmless(r.out) && harmless(r.err)) << r.err;
}

TEST_F(Cli, VerboseNamesTheCauseButNeverThePassword) {
    // A backup service that serves the settings page but fails every account query.
    test::RawHttpServer failing;
    failing.OnRequest([](const test::RawRequest& request, test::RawHttpServer::Script& script) {
        const bool settings = request.RequestLine().find("/Morvel/html/new_config.php") != std::string::npos;
        script.reply = settings ? test::RawHttpServer::Response(200, "MAX_UPLOAD_LIMIT=200<br>CRRT_VERSION=1.2")
                                : test::RawHttpServer::Response(500, "<html>broken</html>");
    });
    failing.Start();
    test::RefusedPort refused;
    struct Case {
        const char* name;
        std::string backupHost, loginHost;
        bool trusted;
        std::string message;  // the last line on standard error
        std::string cause;    // what the --verbose line says
    };
    const std::string temporary = "일시적인 시스템 장애입니다.\n\n잠시후에 다시 시도해 보시기 바랍니다.\n";
    const Case cases[] = {
        {"settings page unreachable", refused.host(), service->httpsHost(), true,
         "환경 정보를 로드 하지 못하였습니다.\n\n반복적으로 실패할 경우 담당자에게 문의하시기 바랍니다.\n",
         "GET http://" + refused.host() + "/Morvel/html/new_config.php: Couldn't connect to server"},
        {"untrusted certificate", service->httpHost(), service->httpsHost(), false, temporary,
         "POST https://" + service->httpsHost() + "/app/login: SSL peer certificate"},
        {"refused connection", service->httpHost(), refused.host(), true, temporary,
         "POST https://" + refused.host() + "/app/login: Couldn't connect to server"},
        {"HTTP error status", failing.host(), service->httpsHost(), true, temporary,
         "POST http://" + failing.host() + "/Morvel/html/auth.php: reply not understood (HTTP status 500)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.backupHost, c.loginHost, c.trusted);
        CliRun quiet = Parlo(Base() + " status");
        EXPECT_EQ(quiet.code, 1);
        EXPECT_EQ(quiet.err, c.message) << "nothing extra without --verbose";
        CliRun r = Parlo(Base() + " --verbose status");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("parlo-cli: " + c.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.err.size() - r.err.find(c.message), c.message.size()) << r.err;
        for (const CliRun& run : {quiet, r})
            for (const char* secret : {"pa ss", "pa%20ss", "pw="})
                EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << secret << " in " << run.err;
    }

    // A temporary folder that cannot take the archive: its path and the errno text. (Root may
    // write anywhere, so there a folder stands where the archive should be.)
    WriteConfig(service->httpHost(), service->httpsHost(), true);
    const fs::path temp = game.path() / "Sarvo/Temp";
    if (geteuid() != 0) {
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        fs::create_directories(temp / "__Interface.zip/x");
    }
    CliRun r = Parlo(WithGame() + " --verbose --yes backup --addon");
    fs::permissions(temp, fs::perms::owner_all);
    EXPECT_EQ(r.code, 1);
    const std::string archive = (temp / "__Interface.zip").string();
    EXPECT_NE(r.err.find("parlo-cli: cannot create " + archive + ": " +
                         (geteuid() != 0 ? "Permission denied" : "File exists") + "\n압축 파일을 생성할 수 없습니다."),
              std::string::npos)
        << r.err;
    EXPECT_EQ((r.out + r.err).find("pa ss"), std::string::npos);

    // A stored archive with an entry that climbs out of its folder: the entry's name, and nothing
    // written outside the game folder.
    fs::remove_all(temp);
    fs::create_directories(temp);
    fs::path member;
    for (const auto& e : fs::directory_iterator(service->dataDir() / "members"))
        if (fs::exists(e.path() / "member.txt")) member = e.path();
    ASSERT_FALSE(member.empty());
    const std::string script =
        "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
        " z.writestr('Interface/AddOns/ok.lua','x')\n z.writestr('Interface/../../evil.lua','x')\n";
    test::WriteFile(home.path() / "hostile.py", script);
    ASSERT_EQ(std::system(("python3 " + Quote((home.path() / "hostile.py").string()) + " " +
                           Quote((member / "__Interface.zip").string()))
                              .c_str()),
              0);
    r = Parlo(WithGame() + " --verbose --yes restore --addon");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("parlo-cli: __Interface.zip: entry outside its category folder: Interface/../../evil.lua\n"
                         "다운로드 파일을 시스템에 적용하지 못하엿습니다."),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(game.path().parent_path() / "evil.lua"));
    EXPECT_FALSE(fs::exists(game.path() / "evil.lua"));
}

TEST_F(Cli, PasswordFileOnlyWhenPrivate) {
    const fs::path file = home.path() / "password";
    struct Case {
        const char* name;
        std::string content;
        fs::perms mode;
        bool chownAway;   // owned by another user (only root can arrange it)
        int code;         // 0: logged in; 2: refused before any request
        std::string why;  // the refusal's reason, after the file's path
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"mode 0600, first line only", "pa ss\nnot this\n", rw, false, 0, ""},
        {"mode 0400, CR LF", "pa ss\r\n", fs::perms::owner_read, false, 0, ""},
        {"no line end", "pa ss", rw, false, 0, ""},
        {"group may read", "pa ss\n", rw | fs::perms::group_read, false, 2, " has mode 0640, open to others"},
        {"others may write", "pa ss\n", rw | fs::perms::others_write, false, 2, " has mode 0602, open to others"},
        {"another user's", "pa ss\n", rw, true, 2, " belongs to user 65534, not to you"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chownAway && geteuid() != 0) continue;
        fs::remove(file);
        test::WriteFile(file, c.content);
        fs::permissions(file, c.mode);
        if (c.chownAway) {
            ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        }
        for (const std::string& how :
             {"--password-file " + Quote(file.string()), std::string("--password-file=") + Quote(file.string())}) {
            CliRun r = Parlo(Base() + " " + how + " status", "", false);
            EXPECT_EQ(r.code, c.code) << r.err;
            if (c.code == 0) {
                EXPECT_EQ(r.out, kEmptyStatus);
            } else {
                EXPECT_EQ(r.err, "parlo-cli: password file not used: " + file.string() + c.why +
                                     (c.chownAway ? "" : " (chmod 600 " + file.string() + ")") + "\n");
            }
            EXPECT_EQ((r.out + r.err).find("pa ss"), std::string::npos);
        }
    }

    // The environment names the file too; the file wins over $PARLO_PASSWORD; a folder or a
    // missing file is refused.
    fs::remove(file);
    test::WriteFile(file, "pa ss\n");
    fs::permissions(file, rw);
    CliRun r = Parlo(Base() + " status", "", false, "PARLO_PASSWORD_FILE=" + Quote(file.string()));
    EXPECT_EQ(r.code, 0) << r.err;
    r = Parlo(Base() + " --password-file " + Quote(file.string()) + " status", "", false, "PARLO_PASSWORD=wrong");
    EXPECT_EQ(r.code, 0) << r.err;
    r = Parlo(Base() + " --password-file " + Quote(home.path().string()) + " status", "", false);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "parlo-cli: password file not used: " + home.path().string() + " is not a regular file\n");
    r = Parlo(Base() + " status", "", false, "PARLO_PASSWORD_FILE=" + Quote((home.path() / "none").string()));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "parlo-cli: password file not used: cannot open " + (home.path() / "none").string() +
                         ": No such file or directory\n");
}

// A backup service whose transfers hang half-way, for Ctrl-C: the settings page, the account
// queries and the archives of a member who holds add-ons, the upload read only in part.
class CliInterrupt : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        test::RawHttpServer::Script script;
        script.readLimit = 1 << 20;  // an upload is left half-read, so the client's writes block
        hanging.Set(script);
        hanging.OnRequest([this](const test::RawRequest& request, test::RawHttpServer::Script& reply) {
            const std::string line = request.RequestLine();
            if (line.find("/new_config.php") != std::string::npos) {
                reply.reply = test::RawHttpServer::Response(200, "MAX_UPLOAD_LIMIT=200<br>CRRT_VERSION=1.2");
            } else if (line.find("/auth.php") != std::string::npos) {
                reply.reply = test::RawHttpServer::Response(
                    200, request.body.find("freespace") != std::string::npos
                             ? "+OK 10%"
                             : "+OK<br>Data=0|Fonts=0|Interface=" + std::to_string(kArchive.size()) +
                                   "|WDB=0|WTF=" + std::to_string(kArchive.size()) + "|LASTUPLOAD=2026-12-22 06:00:00");
            } else {
                // The add-ons' first archive comes whole; every other transfer hangs after a little
                // (by name: the archives are fetched at once, in no set order).
                const bool whole = line.find("/UserData/hong/__Interface.zip") != std::string::npos;
                reply.reply = test::RawHttpServer::Response(200, kArchive);
                if (!whole) {
                    reply.stallAt = reply.reply.size() - kArchive.size() + 1000;
                    reply.stallFor = std::chrono::minutes(10);  // longer than Wait waits: only an abort ends it
                    hung = true;
                }
            }
        });
        hanging.Start();
        WriteConfig(hanging.host(), service->httpsHost(), true);
    }

    // Starts `args`, waits until a transfer hangs, sends Ctrl-C and waits for the end.
    CliRun Interrupt(const std::string& args, const fs::path& waitFor = {}) {
        const pid_t pid = Start(args);
        EXPECT_GT(pid, 0);
        for (int i = 0; i < 600 && !(hung && (waitFor.empty() || fs::exists(waitFor))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(hung.load()) << test::ReadFile(Err());
        kill(pid, SIGINT);
        return Wait(pid);
    }

    const std::string kArchive = test::RandomBytes(200000, 7);
    test::RawHttpServer hanging;
    std::atomic<bool> hung{false};
};

TEST_F(CliInterrupt, CtrlCDuringAnUploadDeletesTheArchives) {
    // Larger than what the loopback connection buffers, so that the upload is still running.
    test::WriteFile(game.path() / "Interface/AddOns/Big/Big.blp", test::RandomBytes(24 << 20, 3));
    CliRun r = Interrupt(WithGame() + " --yes backup --addon --cache --font");
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "회원님의 설정파일들을 서버에 백업하시겠습니까?\nparlo-cli: interrupted\n");
    EXPECT_TRUE(fs::is_empty(game.path() / "Sarvo/Temp"));
}

TEST_F(CliInterrupt, CtrlCDuringADownloadLeavesTheGameFolderAsItWas) {
    const auto before = test::TreeOf(game.path());
    // The WTF archive hangs once part of it is on disk; the Interface one arrives whole.
    CliRun r = Interrupt(WithGame() + " --yes restore --addon", game.path() / "Sarvo/Temp/__WTF.zip.part");
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "회원님의 설정파일들을 다운로드하고 적용하시겠습니까?\nparlo-cli: interrupted\n");
    EXPECT_EQ(test::TreeOf(game.path()), before);
    // An archive that arrived whole may stay (it is kept for the next restore); no part of one.
    for (const auto& e : fs::directory_iterator(game.path() / "Sarvo/Temp"))
        EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
}

// A backup host that misbehaves in one step of a run, the member login at the real service. The
// other steps answer as a service would. Short limits through the test setting keep each run to
// a few seconds; the product's are 15 s and 30 s.
class CliHostile : public Cli {
protected:
    using Conn = test::HostileServer::Conn;
    using Act = std::function<void(Conn&)>;
    enum Step { kSettings, kUsage, kFreeSpace, kUpload, kDownload, kSteps };

    void SetUp() override {
        Cli::SetUp();
        WriteConfig(hostile.host(), service->httpsHost(), true);
    }
    static void Answer(Conn& c, const std::string& body) { c.Send(test::ReplyHead(200, body.size()) + body); }
    void Serve(Conn& c) {
        const std::string path = c.Path();
        Step step = kDownload;
        std::string body;
        if (path.ends_with("/new_config.php"))
            step = kSettings;
        else if (path.ends_with("/post.php"))
            step = kUpload;
        else if (path.ends_with("/auth.php"))
            step = (body = c.ReadBody()).find("freespace") != std::string::npos ? kFreeSpace : kUsage;
        Act act;
        {
            std::lock_guard lock(actsMutex);
            act = acts[step];  // a copy: the next case may replace it while this one still runs
        }
        if (act) return act(c);
        switch (step) {
            case kSettings: return Answer(c, "MAX_UPLOAD_LIMIT=200<br>CRRT_VERSION=" PARLO_PROJECT_VERSION);
            case kUsage:
                return Answer(
                    c, "+OK<br>Data=0|Fonts=0|Interface=" + std::to_string(stored.load()) + "|WDB=0|WTF=0|LASTUPLOAD=");
            case kFreeSpace: return Answer(c, "+OK<br>10%");
            case kUpload: c.ReadBody(); return Answer(c, "+OK");
            default: return Answer(c, std::string(static_cast<size_t>(stored.load()), 'z'));
        }
    }
    // Runs `args` with one step played by `act`; with `interruptAfter`, Ctrl-C once that step has
    // begun and the time has passed.
    CliRun RunWith(const std::string& args, Step step, Act act,
                   std::optional<std::chrono::milliseconds> interruptAfter = {}) {
        {
            std::lock_guard lock(actsMutex);
            for (Act& a : acts) a = nullptr;
            acts[step] = std::move(act);
        }
        const std::string env = "PARLO_TEST_NET_LIMITS=deadline=4,stall=3";
        if (!interruptAfter) return Parlo(args, "", true, env);
        reached = false;
        const pid_t pid = Start(args, env);
        EXPECT_GT(pid, 0);
        for (int i = 0; i < 200 && !reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(reached.load()) << test::ReadFile(Err());
        std::this_thread::sleep_for(*interruptAfter);
        kill(pid, SIGINT);
        return Wait(pid);
    }
    // The step's own act marks that it has begun.
    Act Marked(Act act) {
        return [this, act](Conn& c) {
            reached = true;
            act(c);
        };
    }

    std::atomic<int64_t> stored{30000};
    std::mutex actsMutex;
    std::array<Act, kSteps> acts{};
    std::atomic<bool> reached{false};
    test::HostileServer hostile{[this](Conn& c) { Serve(c); }};
};

TEST_F(CliHostile, EveryHostileReplyEndsInItsMessageAndExitStatus) {
    using namespace std::chrono_literals;
    const std::string settingsPage = "MAX_UPLOAD_LIMIT=200<br>CRRT_VERSION=" PARLO_PROJECT_VERSION;
    const std::string overCap = std::string(1100000, 'x');
    const std::string petabyte = std::to_string(int64_t{1} << 50);
    // Sends up to 8 MiB of a body that claims more, then closes: bounded even if it were taken.
    auto endless = [](long long length) {
        return [length](Conn& c) {
            if (!c.Send(test::ReplyHead(200, length))) return;
            const std::string chunk(64 * 1024, 'e');
            for (int i = 0; i < 128 && c.Send(chunk); ++i) {}
        };
    };
    auto trickle = [](std::string body) {
        return [body](Conn& c) { c.Send(test::ReplyHead(200, body.size())) && c.Trickle(body, 300ms); };
    };
    const std::string temporary = std::string(kTemporaryFailureMessage) + "\n";
    const std::string refused = std::string(kUploadQuestion) + "\n" + kCapacityRefusedMessage + "\n";
    const std::string upload = std::string(kUploadQuestion) + "\n";
    const std::string download = std::string(kDownloadQuestion) + "\n";
    struct Case {
        const char* name;
        std::string args;
        Step step;
        Act act;
        int64_t stored;
        int code;
        std::string err;  // the whole of standard error, or (when it ends in "…") how it begins
    };
    const std::string status = Base() + " status", backup = WithGame() + " --yes backup --addon",
                      restore = WithGame() + " --yes restore --addon";
    const Case cases[] = {
        {"settings page trickles", status, kSettings, trickle(settingsPage), 30000, 1,
         std::string(kSettingsFailedMessage) + "\n"},
        {"usage trickles", status, kUsage, trickle("+OK<br>Interface=30000|LASTUPLOAD="), 30000, 1, temporary},
        {"usage past the cap", status, kUsage, [&](Conn& c) { Answer(c, "+OK<br>Interface=5|" + overCap + "|WTF=7"); },
         30000, 1, temporary},
        {"free space trickles", backup, kFreeSpace, trickle("+OK<br>" + std::string(40, ' ') + "10%"), 30000, 1,
         refused},
        {"free space past the cap", backup, kFreeSpace, [&](Conn& c) { Answer(c, "+OK<br>" + overCap + "10%"); }, 30000,
         1, refused},
        {"upload never read", backup, kUpload, [](Conn& c) { c.Wait(60s); }, 30000, 1,
         upload + ErrorText(kUploadFailedFormat, -7) + "\n"},
        {"download trickles", restore, kDownload, trickle(std::string(30000, 't')), 30000, 1,
         download + ErrorText(kDownloadFailedFormat, -7) + "\n"},
        {"download longer than its size", restore, kDownload,
         [](Conn& c) { c.Send(test::ReplyHead(200) + std::string(90000, 'l')); }, 30000, 1,
         download + ErrorText(kDownloadFailedFormat, -7) + "\n"},
        {"download of 1 PiB by its length", restore, kDownload, endless(int64_t{1} << 50), 30000, 1,
         download + ErrorText(kDownloadFailedFormat, -10) + "\n디스크 공간이 부족합니다: …"},
        {"endless download, 1 PiB stored", restore, kDownload, endless(-1), int64_t{1} << 50, 1,
         download + ErrorText(kDownloadFailedFormat, -10) + "\n디스크 공간이 부족합니다: …"},
    };
    const auto before = test::TreeOf(game.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored = c.stored;
        const auto start = std::chrono::steady_clock::now();
        const CliRun r = RunWith(c.args, c.step, c.act);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.err.ends_with("…"))
            EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(test::TreeOf(game.path()), before);  // nothing applied, no archive or .part left
    }
}

// Absurd sizes saturate: no figure is negative or past the 1 PiB a size is believed.
TEST_F(CliHostile, AbsurdSizesShowSaneFigures) {
    const CliRun r = RunWith(Base() + " status", kUsage, [](Conn& c) {
        Answer(c,
               "+OK<br>Fonts=99999999999999999999999|Interface=-5|WDB=9223372036854775807|WTF=-9223372036854775808|"
               "LASTUPLOAD=");
    });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find('-'), std::string::npos) << r.out;
    std::smatch m;
    const std::regex figure(R"(([0-9]+)\.[0-9]M)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), figure); it != std::sregex_iterator(); ++it)
        EXPECT_LE(std::stoll((*it)[1].str()), 2 * (int64_t{1} << 50) / 1000000 + 1) << r.out;
    EXPECT_NE(r.out.find("\n애드온: 0.0M\n"), std::string::npos) << r.out;
}

// Ctrl-C while a reply is half there: an interrupt (130), never the outcome of the part that came.
TEST_F(CliHostile, CtrlCDuringAPartialReplyIsAnInterrupt) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::string args;
        Step step;
        std::string part;  // sent, then nothing more
        std::string err;
    };
    const Case cases[] = {
        // Acted on, this part would be another version: the update prompt and exit 255.
        {"settings page", Base() + " status", kSettings, "MAX_UPLOAD_LIMIT=200<br>CRRT_VERSION=1.", ""},
        {"usage", Base() + " status", kUsage, "+OK<br>Interface=12", ""},
        {"download", WithGame() + " --yes restore --addon", kDownload, std::string(1000, 'p'),
         std::string(kDownloadQuestion) + "\n"},
    };
    const auto before = test::TreeOf(game.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string part = c.part;
        const CliRun r =
            RunWith(c.args, c.step,
                    Marked([part](Conn& c) { c.Send(test::ReplyHead(200, 30000) + part) && c.Wait(60s); }), 500ms);
        EXPECT_EQ(r.code, 130) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "parlo-cli: interrupted\n");
        EXPECT_EQ(test::TreeOf(game.path()), before);
    }
}

// Locales made for a test in a folder of its own (LOCPATH), so that nothing is installed.
class CliLocale : public Cli {
protected:
    // "LOCPATH=... " for `name` made from `source` in `charmap`; empty when localedef cannot.
    std::string MakeLocale(const std::string& source, const std::string& charmap, const std::string& name) {
        const fs::path dir = home.path() / "locales";
        fs::create_directories(dir);
        const std::string cmd =
            "localedef -i " + source + " -f " + charmap + " " + Quote((dir / name).string()) + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 || !fs::exists(dir / name)) return {};
        // glibc keeps its parse of LOCPATH for the life of the process: not a leak of Parlo's.
        test::WriteFile(dir / "lsan.supp", "leak:__argz_add_sep\n");
        return "LOCPATH=" + Quote(dir.string()) +
               " LSAN_OPTIONS=print_suppressions=0:suppressions=" + Quote((dir / "lsan.supp").string()) + " ";
    }
    static std::optional<std::string> FromCp949(const std::string& bytes) {
        iconv_t cd = iconv_open("UTF-8", "CP949");
        if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
        std::string out(bytes.size() * 3 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        char* to = out.data();
        size_t inLeft = bytes.size(), outLeft = out.size();
        const size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
        iconv_close(cd);
        if (r == static_cast<size_t>(-1)) return std::nullopt;
        out.resize(out.size() - outLeft);
        return out;
    }
};

// Parlo's own texts and the service's (the member's name) reach a CP949 terminal in CP949, all
// of them; nothing is UTF-8 in the stream.
TEST_F(CliLocale, Cp949LocaleGetsEveryTextInCp949) {
    const std::string locpath = MakeLocale("ko_KR", "CP949", "ko_KR.CP949");
    if (locpath.empty()) GTEST_SKIP() << "localedef cannot make ko_KR.CP949 here";
    const std::string env = locpath + "LC_ALL=ko_KR.CP949";
    CliRun r = Parlo(Base() + " status", "", true, env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FromCp949(r.out), kEmptyStatus);
    EXPECT_NE(r.out, kEmptyStatus);  // not passed through as UTF-8
    r = Parlo(WithGame() + " --yes backup", "", true, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(FromCp949(r.err), "업로드하실 대상을 선택하세요.\n");
    // The service's own text: the refusal of a wrong password.
    r = Parlo(Base() + " status", "", false, env + " PARLO_PASSWORD=wrong");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(FromCp949(r.err), "아이디 또는 패스워드가 올바르지 않습니다.\n");
}

// The figures are written with "." whatever LC_NUMERIC says.
TEST_F(CliLocale, NumbersKeepTheirPointUnderAGermanLocale) {
    const std::string locpath = MakeLocale("de_DE", "UTF-8", "de_DE.UTF-8");
    if (locpath.empty()) GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
    for (const char* env : {"LC_ALL= LC_NUMERIC=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"}) {
        CliRun r = Parlo(Base() + " status", "", true, locpath + env);
        EXPECT_EQ(r.code, 0) << env << r.err;
        EXPECT_EQ(r.out, kEmptyStatus) << env;
    }
}

}  // namespace
}  // namespace parlo
