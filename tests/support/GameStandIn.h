#pragma once
// A stand-in of the running game: a copy of sleep whose first argument is the path Wine shows
// for the game. It ends with the object. Tests that start one run alone (SERIAL), since every
// command's guard in every test would see it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

extern char** environ;

namespace parlo::test {

inline constexpr const char* kWineGamePath = "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe";

class GameStandIn {
public:
    explicit GameStandIn(std::string argv0 = kWineGamePath) {
        const std::filesystem::path file = dir_.path() / "wine64-preloader";
        std::filesystem::copy_file("/bin/sleep", file);
        std::string seconds = "60";
        char* argv[] = {argv0.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid_, file.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~GameStandIn() { Stop(); }
    GameStandIn(const GameStandIn&) = delete;
    GameStandIn& operator=(const GameStandIn&) = delete;

    bool running() const { return pid_ > 0; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    TempDir dir_;
    pid_t pid_ = 0;
};

}  // namespace parlo::test
