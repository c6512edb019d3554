#pragma once
// Starts tests/peer/parlo-peer.php under PHP's built-in server: a backup service written apart
// from parlo-service, so that a fault the client shares with the bundled service shows up.
// A fresh temporary data folder, a free loopback port, the request log in a file; stopped
// (SIGTERM, then waited for) by the destructor.
//
//   if (!test::PhpPeer::Available()) GTEST_SKIP() << test::PhpPeer::kMissingMessage;
//   test::PhpPeer peer({.clientVersion = std::string(protocol::kClientVersion)});
//   AppContext ctx(test::TestConfig(peer.host()));
//
// No login: any member id of [A-Za-z0-9_.-]{1,38} is a member; set it with ctx.SetUserId.
// The interpreter is `php` from PATH, or $PARLO_PHP when set.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace parlo::test {

struct PeerOptions {
    // The default settings page's CRRT_VERSION; empty leaves the line out (no version check).
    std::string clientVersion{};
    // Written to DATA/settings.txt; the settings page then serves it as it stands, in place of
    // the defaults (MAX_UPLOAD_LIMIT=200 and the rest, and CRRT_VERSION=clientVersion).
    std::optional<std::string> settingsText{};
    // What the free-space query reports in percent; unset: the data folder's file system.
    std::optional<int> usedPercent{};
};

class PhpPeer {
public:
    static constexpr const char* kMissingMessage = "php is not installed (apt-get install php-cli)";
    // Whether the interpreter runs at all.
    static bool Available();
    static std::string phpPath();
    static std::filesystem::path scriptPath();

    // Starts the server and waits until it accepts connections; throws std::runtime_error (with
    // the server's log) when it does not come up.
    explicit PhpPeer(PeerOptions options = {});
    ~PhpPeer();
    PhpPeer(const PhpPeer&) = delete;
    PhpPeer& operator=(const PhpPeer&) = delete;

    std::string host() const;  // "127.0.0.1:PORT"
    int port() const { return port_; }
    // DATA: DATA/<id>/__*.zip are the member's stored archives.
    const std::filesystem::path& dataDir() const { return dataDir_; }
    pid_t pid() const { return pid_; }
    // Everything the server wrote to standard error so far: a line per request.
    std::string log() const;
    // SIGTERM and wait; returns the exit code (128 + signal number when killed by a signal).
    int stop();

private:
    std::filesystem::path scratch_;  // holds data/, the upload spool and the log
    std::filesystem::path dataDir_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int port_ = 0;
};

}  // namespace parlo::test
