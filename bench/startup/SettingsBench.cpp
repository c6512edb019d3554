// The settings page at start-up: how long a large page takes to read, and how much memory an
// over-sized reply costs. Run by hand:
//
//   build/bench/startup/parlo_settings_bench [PAGE_MB [OVERSIZED_MIB [EARLIER_KB]]]
//
// Child processes serve the pages on loopback (each with its own memory, which this process's
// figures leave out); this process loads them with LoadServerSettings exactly as
// start-up does and reports the time and its own peak resident memory. With EARLIER_KB, a page
// of that size is also read the way the settings reader did before it read in one pass (one
// SplitToken scan from the start of the page for every line), for comparison.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppContext.h"
#include "net/Http.h"
#include "net/TextHelpers.h"
#include "support/RawHttpServer.h"

namespace {

using namespace parlo;
using Clock = std::chrono::steady_clock;

// A page of about `bytes` made of short known lines, then the two lines start-up looks for.
std::string Page(size_t bytes) {
    const std::string line = "POINT_FOR_WDB=7<br>";
    const std::string tail = "MAX_UPLOAD_LIMIT=200<br>CRRT_VERSION=1.2";
    std::string page;
    page.reserve(bytes + line.size());
    while (page.size() + line.size() + tail.size() <= bytes) page += line;
    return page + tail;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A child process that answers the settings page with `bytes` bytes: a real page, or an
// endless-looking one of "x". Returns its pid; `port` is where it listens.
pid_t Serve(size_t bytes, bool generated, int& port) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(fds[1]);
        uint16_t p = 0;
        port = read(fds[0], &p, sizeof p) == static_cast<ssize_t>(sizeof p) ? p : 0;
        close(fds[0]);
        return pid;
    }
    close(fds[0]);
    parlo::test::RawHttpServer server;
    server.Reply(parlo::test::RawHttpServer::Response(200, generated ? std::string(bytes, 'x') : Page(bytes)));
    server.Start();
    const uint16_t p = server.port();
    if (write(fds[1], &p, sizeof p) != static_cast<ssize_t>(sizeof p)) _exit(1);
    close(fds[1]);
    pause();  // until the parent's SIGTERM
    _exit(0);
}

struct Load {
    double seconds;
    Result<SettingsCode> result;
    int64_t maxUploadLimit;
};

Load LoadFrom(int port) {
    Config config = DefaultConfig();
    config.backupHost = "127.0.0.1:" + std::to_string(port);
    AppContext ctx(config);
    const auto start = Clock::now();
    Result<SettingsCode> r = ctx.LoadServerSettings();
    return {Since(start), r, ctx.maxUploadLimit};
}

Load LoadWhenUp(int port) {
    for (int i = 0; i < 300; ++i) {
        Load l = LoadFrom(port);
        if (!l.result.Is(SettingsCode::Failed)) return l;
        usleep(10000);
    }
    return LoadFrom(port);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t pageMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
    const size_t hugeMib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    const size_t earlierKb = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    setenv("no_proxy", "127.0.0.1", 1);
    StartNetwork();

    int port = 0, hugePort = 0;
    const pid_t large = Serve(pageMb * 1000000, false, port);
    const pid_t huge = Serve(hugeMib << 20, true, hugePort);

    Load first = LoadWhenUp(port);
    double best = first.seconds;
    for (int i = 0; i < 4; ++i) best = std::min(best, LoadFrom(port).seconds);
    std::printf("%zu MB settings page: result %d, MAX_UPLOAD_LIMIT %lld; fetched and read in %.3f s (best of 5)\n",
                pageMb, static_cast<int>(first.result.code), static_cast<long long>(first.maxUploadLimit), best);

    const long beforeKb = PeakKb();
    Load over = LoadWhenUp(hugePort);
    std::printf(
        "%zu MiB settings reply: result %d (1: loaded, every setting at its default), MAX_UPLOAD_LIMIT "
        "%lld, %.3f s\n",
        hugeMib, static_cast<int>(over.result.code), static_cast<long long>(over.maxUploadLimit), over.seconds);
    std::printf("  peak resident memory: %.1f MiB before it, %.1f MiB after\n", beforeKb / 1024.0, PeakKb() / 1024.0);

    if (earlierKb > 0) {
        const std::string page = Page(earlierKb * 1000);
        const auto start = Clock::now();
        const int count = SplitToken(page, "<br>", 0, nullptr, 0);
        std::string line;
        for (int i = 0; i < count; ++i) SplitToken(page, "<br>", i, &line, 99);
        std::printf("%zu KB page read with one scan per line (the earlier reading): %.3f s for %d lines\n", earlierKb,
                    Since(start), count);
    }

    kill(large, SIGTERM);
    kill(huge, SIGTERM);
    waitpid(large, nullptr, 0);
    waitpid(huge, nullptr, 0);
    return 0;
}
