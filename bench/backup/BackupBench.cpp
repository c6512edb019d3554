// Times Parlo's archive building next to `tar -c | pigz -6 -p N` and `zip -r -6` on the same game
// folder, in turns (so that the machine's noise falls on every side alike), then its unpack and
// restore next to unzip.
//
//   parlo_backup_bench GAME_FOLDER WORK_FOLDER [--turns N] [--skip-serial] [--skip-restore]
//
// Each run happens in a child process, so that its peak memory (maximum resident set) is its own.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backup/ArchiveBuilder.h"
#include "backup/Cleanup.h"
#include "backup/Restore.h"
#include "backup/WorkLayout.h"
#include "platform/CoreCount.h"

// Spawn passes this on, so the external tools inherit the bench's environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace parlo;

namespace {

struct Timing {
    // Wall-clock time, which includes starting the child process and waiting for its end.
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// Forks, runs `work` in the child and turns its bool into the exit code: 0 for true, 1 for false.
// The child has its own copy of memory, so nothing `work` changes in a variable reaches the
// parent; results have to come back through files, printed text or that one bool.
Timing Measure(const std::function<bool()>& work) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    // _exit leaves out the stdio flush and exit handlers, so output the parent had buffered before
    // the fork is not printed a second time. Work that prints to stdout must therefore flush it
    // itself.
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    Timing r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux this is in kilobytes and also covers the processes the child has waited for. It is
    // the largest single process, not a sum, so for a pipeline it shows the biggest member.
    r.peakKb = ru.ru_maxrss;
    // A child killed by a signal has no exit code, so WIFEXITED has to be tested first; such a run
    // counts as failed.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Runs one program from `dir`, waits for it and returns true only for exit code 0. It changes the
// working directory of the calling process, so it belongs inside the work given to Measure, where
// only the child moves.
bool Spawn(const std::vector<std::string>& args, const std::string& dir) {
    if (chdir(dir.c_str()) != 0) return false;
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay alive and unchanged until the
    // spawn call has returned.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 1 is stdout; stderr stays connected, so the tools' error messages still show.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The program is looked up in PATH. A tool that is not installed ends in false, and its line
    // in the report is marked FAILED.
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives 0 for a file that is missing or can't be read instead of throwing; the unzip run below
// uses that to pass over absent archives.
uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// Prints one single run. `base` is the reference time in seconds and 0 leaves the ratio out: with
// base 12 and a run of 3 s, to_string gives "4.000000", cut to "4.000x". Peak memory is divided by
// 1024, output size by a decimal million.
void Print(const char* what, const Timing& r, uintmax_t bytes, double base) {
    std::printf("%-34s %8.2f s  %7.1f MB peak  %9.1f MB out  %s%s\n", what, r.seconds, r.peakKb / 1024.0, bytes / 1e6,
                base > 0 ? (std::to_string(base / r.seconds).substr(0, 5) + "x vs zip/unzip").c_str() : "",
                r.ok ? "" : "  FAILED");
}

// The runs of one contender over the turns.
struct Series {
    explicit Series(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<Timing> runs;

    // Sorts a copy, so `runs` keeps its order of turns. Five runs give s[2]; with an even count
    // the middle two are averaged, so 1, 2, 4 and 9 s give (2 + 4) / 2 = 3. No runs give 0.
    double Median() const {
        std::vector<double> s;
        for (const Timing& t : runs) s.push_back(t.seconds);
        std::sort(s.begin(), s.end());
        if (s.empty()) return 0;
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    double Min() const {
        // Starts from the first run, because a start of 0 would be smaller than every real time.
        // Max and PeakKb can start at 0.
        double m = runs.empty() ? 0 : runs[0].seconds;
        for (const Timing& t : runs) m = std::min(m, t.seconds);
        return m;
    }
    double Max() const {
        double m = 0;
        for (const Timing& t : runs) m = std::max(m, t.seconds);
        return m;
    }
    long PeakKb() const {
        long m = 0;
        for (const Timing& t : runs) m = std::max(m, t.peakKb);
        return m;
    }
    // One failed run marks the whole series, though its time still counts in the median, minimum
    // and maximum.
    bool Ok() const {
        return std::all_of(runs.begin(), runs.end(), [](const Timing& t) { return t.ok; });
    }
};

void PrintSeries(const Series& s, uintmax_t bytes) {
    std::printf("  %-36s median %7.3f s (min %.3f, max %.3f)  peak %7.1f MB  out %7.1f MB%s\n", s.name.c_str(),
                s.Median(), s.Min(), s.Max(), s.PeakKb() / 1024.0, bytes / 1e6, s.Ok() ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GAME_FOLDER WORK_FOLDER [--turns N] [--skip-serial] [--skip-restore]\n",
                     argv[0]);
        return 2;
    }
    // Both folders are made absolute because Spawn changes the directory, after which a relative
    // path would lead elsewhere. The closing slash is needed since paths below are made by plain
    // concatenation.
    std::string game = fs::absolute(argv[1]).string();
    if (game.back() != '/') game += '/';
    const std::string work = fs::absolute(argv[2]).string();
    bool skipSerial = false, skipRestore = false;
    int turns = 5;
    // Unknown options are passed over. A value for --turns that is no number reads as 0 and is
    // raised to 1; --turns as the last word has no value and leaves the default of 5.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--skip-serial") == 0)
            skipSerial = true;
        else if (std::strcmp(argv[i], "--skip-restore") == 0)
            skipRestore = true;
        else if (std::strcmp(argv[i], "--turns") == 0 && i + 1 < argc)
            turns = std::max(1, std::atoi(argv[++i]));
    }
    fs::create_directories(work);
    fs::create_directories(game + kTempFolder);
    const unsigned cores = CoreCount();
    std::printf("cores: %u; %d turns\n", cores, turns);

    // `oneCore`: the child may run on the last allowed core only (the first takes most of the
    // interrupts); with `threads` 0 it asks for one thread per core, as a build on a one-core
    // machine does. The serial build it is compared with runs on that same core.
    auto parloBuild = [&](unsigned threads, bool oneCore = false) {
        return Measure([&, threads, oneCore] {
            // The mask is set in the child, before the build begins, so threads started by it
            // inherit the mask while the parent and the later runs keep all their cores.
            if (oneCore) {
                cpu_set_t all, one;
                CPU_ZERO(&one);
                if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
                // Counts down from CPU_SETSIZE - 1 to 0 and stops at the first allowed core: with
                // cores 0 to 7 allowed, it picks 7.
                for (int c = CPU_SETSIZE; c-- > 0;)
                    if (CPU_ISSET(c, &all)) {
                        CPU_SET(c, &one);
                        break;
                    }
                if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
            }
            UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf, &kWdb, &kFonts});
            const Result<BuildCode> r = BuildUploadArchives(game, sel, {threads});
            if (!r.cause.empty()) std::fprintf(stderr, "build: %s\n", r.cause.c_str());
            return r.Is(BuildCode::Built);
        });
    };
    // Adds up the archives now on disk, so the figure belongs to the most recent build.
    auto parloSize = [&] {
        uintmax_t n = 0;
        for (const BackupCategory* c : kUploadOrder) n += SizeOf(TempArchivePath(game, *c));
        return n;
    };
    // The other tools pack the same four folders, one archive each, from the game folder.
    auto external = [&](const std::string& tool) {
        return Measure([&] {
            for (const BackupCategory* c : kUploadOrder) {
                std::string out = work + "/" + tool + std::string(c->archiveName);
                // Both zip and 7z add to an archive that already exists. Without the removal,
                // every turn after the first would time an update instead of a fresh build.
                fs::remove(out);
                std::vector<std::string> args =
                    tool == "zip"
                        ? std::vector<std::string>{"zip", "-q", "-r", "-6", out, std::string(c->folder)}
                        : std::vector<std::string>{"7z", "a", "-tzip", "-mx=5", "-mmt=on", out, std::string(c->folder)};
                // The folder names are relative, so the tools have to run from the game folder.
                if (!Spawn(args, game)) return false;
            }
            return true;
        });
    };
    auto externalSize = [&](const std::string& tool) {
        uintmax_t n = 0;
        for (const BackupCategory* c : kUploadOrder) n += SizeOf(work + "/" + tool + std::string(c->archiveName));
        return n;
    };
    // pigz is a speed reference only: one gzip stream of a tar of the four folders.
    const std::string tarOut = work + "/tree.tar.gz";
    auto tarPigz = [&](unsigned threads) {
        std::string folders;
        // Quoted because these names go through a shell, where a space would otherwise split them.
        for (const BackupCategory* c : kUploadOrder) folders += " '" + std::string(c->folder) + "'";
        return Measure([&, threads, folders] {
            return Spawn(
                {"sh", "-c", "tar -c" + folders + " | pigz -6 -p " + std::to_string(threads) + " > '" + tarOut + "'"},
                game);
        });
    };

    Series build{"parlo build, all cores"}, pigz{"tar -c | pigz -6 -p " + std::to_string(cores)};
    Series serial{"parlo build, 1 thread"}, oneCore{"parlo build, all threads on 1 core"};
    Series serialOneCore{"parlo build, 1 thread on that core"};
    Series pigz1{"tar -c | pigz -6 -p 1"}, zip{"zip -r -6"};
    parloBuild(0);  // warms the page cache
    for (int t = 0; t < turns; ++t) {
        build.runs.push_back(parloBuild(0));
        pigz.runs.push_back(tarPigz(cores));
        if (!skipSerial) {
            serial.runs.push_back(parloBuild(1));
            oneCore.runs.push_back(parloBuild(0, true));
            serialOneCore.runs.push_back(parloBuild(1, true));
            pigz1.runs.push_back(tarPigz(1));
            zip.runs.push_back(external("zip"));
        }
    }
    // Taken once after the last turn and printed for every Parlo series.
    const uintmax_t parloBytes = parloSize();
    PrintSeries(build, parloBytes);
    PrintSeries(pigz, SizeOf(tarOut));
    if (!skipSerial) {
        PrintSeries(serial, parloBytes);
        PrintSeries(oneCore, parloBytes);
        PrintSeries(serialOneCore, parloBytes);
        // Both pigz series write to the same file, so this size and the one printed above are from
        // the last pigz run.
        PrintSeries(pigz1, SizeOf(tarOut));
        PrintSeries(zip, externalSize("zip"));
    }
    // Below 1 means Parlo was faster: medians of 1.2 s and 2.4 s give 0.500.
    std::printf("  build / pigz (all cores)             %.3f  (target <= 0.6)\n", build.Median() / pigz.Median());
    if (!skipSerial) {
        std::printf("  1 thread / pigz -p 1                 %.3f\n", serial.Median() / pigz1.Median());
        std::printf("  all threads on 1 core / 1 thread     %.3f  (target <= 1; the 1 thread on the same core)\n",
                    oneCore.Median() / serialOneCore.Median());
        std::printf("  all threads on 1 core / 1 thread anywhere  %.3f\n", oneCore.Median() / serial.Median());
        std::printf("  build / zip -r -6                    %.3f\n", build.Median() / zip.Median());
    }
    if (skipRestore) return 0;

    // From here each contender runs once, and this zip time is the base for the ratios of the two
    // lines that follow.
    Timing zipOnce = external("zip");
    Print("zip -r -6", zipOnce, externalSize("zip"), 0);
    Timing sevenZip = external("7z");
    Print("7z a -tzip -mx=5 -mmt=on", sevenZip, externalSize("7z"), zipOnce.seconds);
    Timing built = parloBuild(0);  // the archives the restore below unpacks
    Print("parlo build, all cores", built, parloSize(), zipOnce.seconds);
    // The other way up from the ratios above: here a figure over 1 means Parlo was faster.
    std::printf("  parlo vs 7z: %.2fx\n", sevenZip.seconds / built.seconds);

    // Restore: unpack the same archives into an empty folder, then the whole restore.
    const std::string target = work + "/unzip-target/";
    fs::remove_all(target);
    fs::create_directories(target);
    auto unzipAll = Measure([&] {
        for (const BackupCategory* c : kUploadOrder)
            if (SizeOf(TempArchivePath(game, *c)) > 0 &&
                !Spawn({"unzip", "-q", "-o", TempArchivePath(game, *c), "-d", target}, work))
                return false;
        return true;
    });
    Print("unzip", unzipAll, 0, 0);
    auto parloUnpack = [&](unsigned threads) {
        const std::string t = work + "/parlo-target";
        fs::remove_all(t);  // not part of the time
        fs::create_directories(t);
        return Measure([&, threads] {
            for (const BackupCategory* c : kUploadOrder)
                if (!ExtractArchive(TempArchivePath(game, *c), *c, t, {threads})) return false;
            return true;
        });
    };
    if (!skipSerial) Print("parlo unpack, 1 thread", parloUnpack(1), 0, unzipAll.seconds);
    for (unsigned t : {4u, 8u})
        Print(("parlo unpack, " + std::to_string(t) + " threads").c_str(), parloUnpack(t), 0, unzipAll.seconds);
    Print("parlo unpack, all cores", parloUnpack(0), 0, unzipAll.seconds);

    // The full restore (snapshot, rotation, unpack) into a copy of the game folder's archives.
    const std::string restoreGame = work + "/restore-game/";
    fs::remove_all(restoreGame);
    fs::create_directories(restoreGame + kTempFolder);
    fs::create_directories(restoreGame + "Sarvo/Original");
    fs::create_directories(restoreGame + "Sarvo/Recent");
    for (const BackupCategory* c : kUploadOrder)
        fs::copy_file(TempArchivePath(game, *c), restoreGame + kTempFolder + std::string(c->archiveName));
    // As the programs run it: the clean-up (write-back, trash) after the run is timed apart. Both
    // run in one child, which knows what the run left to write back.
    RestoreOptions deferred;
    deferred.deferCleanup = true;
    // The folder is not reset between the two passes, so the second one meets what the first left
    // behind.
    for (const char* name : {"parlo restore (first: snapshots)", "parlo restore (second)"}) {
        // The child flushes stdout itself, so text still buffered here would be inherited by it
        // and come out twice.
        std::fflush(stdout);
        const Timing both = Measure([&] {
            const auto start = std::chrono::steady_clock::now();
            bool ok = ApplyDownloads(restoreGame, kFontsBit | kInterfaceBit | kWdbBit | kWtfBit, deferred)
                          .Is(RestoreCode::Done);
            const auto restored = std::chrono::steady_clock::now();
            // CleanUp stands on the left of && so that it runs even when the restore has failed.
            ok = CleanUp(restoreGame).Is(RestoreCode::Done) && ok;
            const auto cleaned = std::chrono::steady_clock::now();
            // Printed by the child, because the three time points exist only in its memory; the
            // parent learns just whether both steps succeeded.
            std::printf("%-38s %5.2f s   then its clean-up, off the wait: %.2f s\n", name,
                        std::chrono::duration<double>(restored - start).count(),
                        std::chrono::duration<double>(cleaned - restored).count());
            std::fflush(stdout);
            return ok;
        });
        if (!both.ok) std::printf("  %s failed\n", name);
    }
    return 0;
}
