// Times Parlo's archive building and restore next to zip, 7-Zip and unzip on the same game folder.
//
//   parlo_backup_bench GAME_FOLDER WORK_FOLDER [--skip-serial]
//
// Each run happens in a child process, so that its peak memory (maximum resident set) is its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/WorkFolders.h"
#include "backup/ArchiveBuilder.h"
#include "backup/Restore.h"
#include "platform/CoreCount.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace parlo;

namespace {

struct Timing {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};


Timing Measure(const std::function<bool()>& work) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    Timing r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool Spawn(const std::vector<std::string>& args, const std::string& dir) {
    if (chdir(dir.c_str()) != 0) return false;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

void Print(const char* what, const Timing& r, uintmax_t bytes, double base) {
    std::printf("%-34s %8.2f s  %7.1f MB peak  %9.1f MB out  %s%s\n", what, r.seconds, r.peakKb / 1024.0,
                bytes / 1e6, base > 0 ? (std::to_string(base / r.seconds).substr(0, 5) + "x vs zip/unzip").c_str() : "",
                r.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GAME_FOLDER WORK_FOLDER [--skip-serial]\n", argv[0]);
        return 2;
    }
    std::string game = fs::absolute(argv[1]).string();
    if (game.back() != '/') game += '/';
    const std::string work = fs::absolute(argv[2]).string();
    const bool skipSerial = argc > 3 && std::strcmp(argv[3], "--skip-serial") == 0;
    fs::create_directories(work);
    fs::create_directories(game + kTempFolder);
    std::printf("cores: %u\n", CoreCount());

    auto parloBuild = [&](unsigned threads) {
        return Measure([&, threads] {
            UploadSelection sel = UploadSelection::Of({&kInterface, &kWtf, &kWdb, &kFonts});
            const Result<BuildCode> r = BuildUploadArchives(game, sel, {threads});
            if (!r.cause.empty()) std::fprintf(stderr, "build: %s\n", r.cause.c_str());
            return r.Is(BuildCode::Built);
        });
    };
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
                fs::remove(out);
                std::vector<std::string> args = tool == "zip"
                    ? std::vector<std::string>{"zip", "-q", "-r", "-6", out, std::string(c->folder)}
                    : std::vector<std::string>{"7z", "a", "-tzip", "-mx=5", "-mmt=on", out, std::string(c->folder)};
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

    Timing zip = external("zip");
    Print("zip -r -6", zip, externalSize("zip"), 0);
    Timing sevenZip = external("7z");
    Print("7z a -tzip -mx=5 -mmt=on", sevenZip, externalSize("7z"), zip.seconds);
    if (!skipSerial) {
        Timing serial = parloBuild(1);
        Print("parlo build, 1 thread", serial, parloSize(), zip.seconds);
    }
    Timing build = parloBuild(0);
    Print("parlo build, all cores", build, parloSize(), zip.seconds);
    std::printf("  parlo vs 7z: %.2fx\n", sevenZip.seconds / build.seconds);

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
    for (unsigned t : {4u, 8u}) Print(("parlo unpack, " + std::to_string(t) + " threads").c_str(), parloUnpack(t), 0, unzipAll.seconds);
    Print("parlo unpack, all cores", parloUnpack(0), 0, unzipAll.seconds);

    // The full restore (snapshot, rotation, unpack) into a copy of the game folder's archives.
    const std::string restoreGame = work + "/restore-game/";
    fs::remove_all(restoreGame);
    fs::create_directories(restoreGame + kTempFolder);
    fs::create_directories(restoreGame + "Sarvo/Original");
    fs::create_directories(restoreGame + "Sarvo/Recent");
    for (const BackupCategory* c : kUploadOrder)
        fs::copy_file(TempArchivePath(game, *c), restoreGame + kTempFolder + std::string(c->archiveName));
    Print("parlo restore (first: snapshots)", Measure([&] {
              return ApplyDownloads(restoreGame, kFontsBit | kInterfaceBit | kWdbBit | kWtfBit) == 0;
          }),
          0, 0);
    Print("parlo restore (second)", Measure([&] {
              return ApplyDownloads(restoreGame, kFontsBit | kInterfaceBit | kWdbBit | kWtfBit) == 0;
          }),
          0, 0);
    return 0;
}
