/*
 * Runs a PHP script under the interpreter's built-in server as a child process for the lifetime of
 * a PhpPeer. The constructor makes a scratch folder, writes the optional settings there, and
 * repeats FreePort and Spawn until the log and a test connection show the server up. While pid_ is
 * above 0 there is a child still to be reaped; stop() sends SIGTERM, reaps it and resets the
 * field. The log in the scratch folder serves as start signal, error text and log(), so the child
 * is stopped before the folder is removed.
 */
#include "support/PhpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ChildExit.h"
#include "support/TempDir.h"

extern char** environ;

namespace parlo::test {
namespace {

// Runs `args` (looked up in PATH) with `env` added to the environment; stdin and stdout on
// /dev/null, stderr appended to `log`.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> keep;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The comparison covers the name and its '=', so PARLO_PEER_DATA=/x replaces an inherited
        // PARLO_PEER_DATA=/y but leaves PARLO_PEER_DATA_OLD=/y alone.
        for (const std::string& mine : env)
            replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
        if (!replaced) keep.push_back(entry);
    }
    keep.insert(keep.end(), env.begin(), env.end());
    // Pointers are taken only once keep is complete: a later push_back could move the strings and
    // leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : keep) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // O_APPEND keeps the output of earlier start attempts, which share one log.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The test runner may block or ignore signals; the server must see SIGTERM.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags posix_spawnp ignores the mask and the default set stored in attr.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of reporting it through errno.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// A loopback port that was free a moment ago; the server's own bind decides.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is still 0, so bind lets the kernel choose one and getsockname reads
    // it back.
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    // Closed before php starts, which has to bind the same port itself.
    close(fd);
    if (!ok) throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::string PhpPeer::phpPath() {
    // An empty PARLO_PHP counts as unset.
    if (const char* env = std::getenv("PARLO_PHP"); env && *env) return env;
    return "php";
}

std::filesystem::path PhpPeer::scriptPath() {
    return std::filesystem::path(PARLO_SOURCE_DIR) / "tests/peer/parlo-peer.php";
}

bool PhpPeer::Available() {
    // Probed once per process. The one-line script exits 0 from PHP 8.1 (80100) on, so an older
    // interpreter counts as unavailable, like one that cannot be started.
    static const bool available = [] {
        try {
            const pid_t pid = Spawn({phpPath(), "-n", "-r", "exit(PHP_VERSION_ID >= 80100 ? 0 : 1);"}, {}, "/dev/null");
            return WaitForChild(pid) == 0;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return available;
}

PhpPeer::PhpPeer(PeerOptions options) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlo-peer-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in tmpl.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    scratch_ = tmpl;
    dataDir_ = scratch_ / "data";
    const std::filesystem::path spool = scratch_ / "spool";
    std::filesystem::create_directories(dataDir_);
    std::filesystem::create_directories(spool);
    if (options.settingsText) std::ofstream(dataDir_ / "settings.txt", std::ios::binary) << *options.settingsText;
    if (options.usedPercent) std::ofstream(dataDir_ / "usedpercent") << *options.usedPercent << "\n";

    const std::filesystem::path logPath = scratch_ / "peer.log";
    const std::vector<std::string> env{"PARLO_PEER_DATA=" + dataDir_.string(),
                                       "PARLO_PEER_VERSION=" + options.clientVersion};
    // A port taken between FreePort and the server's bind makes php exit: try another.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const int port = FreePort();
        // -n: no system php.ini, so every setting the peer depends on is on this line.
        const std::vector<std::string> args{phpPath(),
                                            "-n",
                                            "-d",
                                            "file_uploads=1",
                                            "-d",
                                            "upload_max_filesize=1G",
                                            "-d",
                                            "post_max_size=1G",
                                            "-d",
                                            "max_file_uploads=20",
                                            "-d",
                                            "upload_tmp_dir=" + spool.string(),
                                            "-d",
                                            "display_errors=0",
                                            "-d",
                                            "log_errors=1",
                                            "-d",
                                            "expose_php=0",
                                            "-d",
                                            "memory_limit=256M",
                                            "-S",
                                            "127.0.0.1:" + std::to_string(port),
                                            scriptPath().string()};
        pid_ = Spawn(args, env, logPath);
        const std::string started = "(http://127.0.0.1:" + std::to_string(port) + ") started";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // An early exit, such as after a lost port, is reaped here. pid_ must be cleared with
            // it, or stop() would signal a number the system may have given to another process.
            // port_ is still 0, so the next attempt follows, if one is left.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            // Both tests are needed: another process holding the port would accept the connection
            // too, while the log line, which names this attempt's port, comes from php itself.
            if (ReadFile(logPath).find(started) != std::string::npos && Accepts(port)) {
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After 15 seconds without success the child has not been reaped; it is stopped before the
        // next attempt overwrites pid_.
        if (port_ == 0 && pid_ > 0) stop();
    }
    if (port_ == 0) {
        // The destructor does not run when the constructor throws, so the folder is removed here,
        // after the log has been read for the message.
        const std::string log = ReadFile(logPath);
        std::error_code ec;
        std::filesystem::remove_all(scratch_, ec);
        throw std::runtime_error("the php peer did not start: " + log);
    }
}

PhpPeer::~PhpPeer() {
    stop();
    // With an error_code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
}

std::string PhpPeer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string PhpPeer::log() const { return ReadFile(scratch_ / "peer.log"); }

// A second call finds pid_ at -1 and returns the saved code, so the destructor can follow an
// explicit stop(). A server killed by the SIGTERM itself gives 128 + 15 = 143.
int PhpPeer::stop() {
    if (pid_ <= 0) return exitCode_;
    kill(pid_, SIGTERM);
    exitCode_ = WaitForChild(pid_);
    pid_ = -1;
    return exitCode_;
}

}  // namespace parlo::test
