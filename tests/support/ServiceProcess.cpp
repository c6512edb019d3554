/*
 * Runs the service binary as a child process and manages its lifetime. The constructor prepares a
 * scratch folder and the data folder, spawns the service with its standard output on a pipe, and
 * reads the announced ports and CA file from there until a ready line arrives. Standard error goes
 * to a log in the scratch folder, which log() and the start-up error read back. A second,
 * short-lived child adds members, taking the password through its standard input. stop() must
 * finish before the scratch folder is removed, and the destructor keeps to that order.
 */
#include "support/ServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/ChildExit.h"
#include "support/TempDir.h"

extern char** environ;

namespace parlo::test {
namespace {

std::filesystem::path MakeScratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlo-service-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Spawns the binary with `args`; stdin/stdout are the given descriptors (-1: /dev/null), stderr the log file.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd, const std::filesystem::path& log) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptor 0 or 1 while the pipe's
    // original descriptors close at exec.
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

    // The test runner may block signals; the service must see SIGTERM.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    // Ignored signals stay ignored across exec, and this process may ignore SIGPIPE (addMember
    // does so), hence the reset to defaults.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

int PortOf(const std::string& hostPort) {
    auto colon = hostPort.rfind(':');
    // 0 stands for no port, which the constructor treats as a failed start.
    if (colon == std::string::npos) return 0;
    return std::atoi(hostPort.c_str() + colon + 1);
}

}  // namespace

std::string ServiceProcess::binaryPath() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("PARLO_SERVICE_BINARY"); env && *env) return env;
    return std::string(PARLO_BINARY_DIR) + "/service/parlo-service";
}

ServiceProcess::ServiceProcess(ServiceOptions options) {
    scratch_ = MakeScratch();
    if (options.dataDir.empty()) {
        // Lies inside the scratch folder, so it is removed along with it; a folder given by the
        // caller is outside and stays.
        dataDir_ = scratch_ / "data";
        ownsData_ = true;
    } else {
        dataDir_ = options.dataDir;
    }
    std::filesystem::create_directories(dataDir_);
    if (options.settingsText) {
        std::ofstream f(dataDir_ / "settings.txt", std::ios::binary | std::ios::trunc);
        f << *options.settingsText;
    }

    // Port 0 makes the system choose free ports, which is why they must be read from the output.
    std::vector<std::string> args{binaryPath(), "serve",       "--data",  dataDir_.string(),
                                  "--http",     "127.0.0.1:0", "--https", "127.0.0.1:0"};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    try {
        pid_ = Spawn(args, -1, out[1], scratch_ / "service.log");
    } catch (...) {
        close(out[0]);
        close(out[1]);
        throw;
    }
    // With the parent's write end closed, read reports the end of the stream if the service exits
    // early, instead of waiting for the time-out.
    close(out[1]);

    // Read "key: value" lines until "ready" (or the pipe closes, or the time is up).
    std::string text;
    bool ready = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready) {
        // The remaining time is worked out anew each round, so output trickling in cannot stretch
        // the 30 seconds.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[512];
        ssize_t got = read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
        // Matches ready only as a whole line, either after another line or at the very start.
        // Searching the collected text also finds it when it arrives in two reads.
        ready = text.find("\nready\n") != std::string::npos || text.rfind("ready\n", 0) == 0;
    }
    close(out[0]);

    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("http: ", 0) == 0) httpPort_ = PortOf(line.substr(6));
        if (line.rfind("https: ", 0) == 0) httpsPort_ = PortOf(line.substr(7));
        if (line.rfind("ca_file: ", 0) == 0) caFile_ = line.substr(9);
    }
    if (!ready || httpPort_ == 0 || httpsPort_ == 0) {
        // The destructor does not run when a constructor throws, so the child and the folder are
        // dealt with here. The log is read before its folder goes.
        stop();
        std::string log = ReadFile(scratch_ / "service.log");
        std::error_code ec;
        std::filesystem::remove_all(scratch_, ec);
        throw std::runtime_error("parlo-service did not start: " + text + log);
    }
}

ServiceProcess::~ServiceProcess() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
}

std::string ServiceProcess::httpHost() const { return "127.0.0.1:" + std::to_string(httpPort_); }
std::string ServiceProcess::httpsHost() const { return "127.0.0.1:" + std::to_string(httpsPort_); }

int ServiceProcess::stop() {
    if (pid_ <= 0) return exitCode_;
    kill(pid_, SIGTERM);
    exitCode_ = WaitForChild(pid_);
    // Makes running() false and keeps a second stop() from signalling a process id that may have
    // been reused.
    pid_ = -1;
    return exitCode_;
}

std::string ServiceProcess::log() const { return ReadFile(scratch_ / "service.log"); }

void ServiceProcess::addMember(const std::string& id, const std::string& displayName,
                               const std::string& password) const {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid;
    try {
        pid = Spawn({binaryPath(), "add-member", "--data", dataDir_.string(), id, displayName}, in[0], -1,
                    scratch_ / "add-member.log");
    } catch (...) {
        close(in[0]);
        close(in[1]);
        throw;
    }
    // Leaves the child as the only reader, so the write fails rather than blocks if the child has
    // gone.
    close(in[0]);
    std::string line = password + "\n";
    // A failed write only means the child ended early, which its exit code shows; not worth a SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    ssize_t ignored = write(in[1], line.data(), line.size());
    (void)ignored;
    // Gives the child the end of its input; this must come before the wait, or a child reading to
    // the end would never exit.
    close(in[1]);
    int code = WaitForChild(pid);
    if (code != 0)
        throw std::runtime_error("parlo-service add-member " + id + " failed (" + std::to_string(code) +
                                 "): " + ReadFile(scratch_ / "add-member.log"));
}

}  // namespace parlo::test
