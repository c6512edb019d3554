#pragma once
// The process-wide record: server settings, the game folder and the logged-in member.
#include <cstdint>
#include <string>

#include "app/Config.h"
#include "base/Result.h"
#include "gamefolder/GameFolderHolder.h"

namespace parlo {

// How reading the server settings ended. The numbers are the ones the settings step always had.
enum class SettingsCode : int {
    Loaded = 1,         // the page was read, whether or not it held a known key
    Failed = 0,         // no usable page
    OtherVersion = -1,  // the server names another client version (serverVersion); lines after it not read
};

class AppContext : public GameFolderHolder {
public:
    explicit AppContext(Config config = DefaultConfig());
    virtual ~AppContext() = default;

    // Server settings. Sizes are kept in 64 bits so that large megabyte values do not wrap.
    int64_t maxUploadLimit = 0;    // bytes
    int64_t downloadInterval = 0;  // seconds
    std::string downloadAddpointEnable;
    int64_t downloadDefaultSize = 0;  // bytes
    int64_t sizeForAddpoint = 0;      // bytes
    int64_t pointForDnload = 0;
    int64_t pointForExceed = 0;
    int64_t pointForWdb = 0;
    // The CRRT_VERSION value that differed from the client's own version, for the update prompt.
    std::string serverVersion;

    // Fetches the settings page from the backup host and reads it (cause: the fetch's).
    Result<SettingsCode> LoadServerSettings();
    // Reads settings page text as LoadServerSettings does after the fetch, in one pass.
    Result<SettingsCode> ApplyServerSettings(const std::string& page);

    // Creates the work folders below the game folder. False at the first that cannot be made.
    bool PrepareWorkFolders() override;
    // The game folder is located by the steps of gamefolder/GameFolder.h.

    // The game folder ends with "/"; every path below it is the folder followed by a name.
    std::string& GameFolder() override { return gameFolder_; }
    const std::string& GameFolder() const { return gameFolder_; }

    std::string GetUserId() const { return userId_; }
    std::string GetDisplayName() const { return displayName_; }
    void SetUserId(std::string v) { userId_ = std::move(v); }
    void SetPassword(std::string v) { password_ = std::move(v); }
    void SetDisplayName(std::string v) { displayName_ = std::move(v); }

    const Config& config() const { return config_; }

private:
    Config config_;
    std::string gameFolder_;
    std::string userId_;
    std::string password_;  // kept for the session only; nothing reads it back
    std::string displayName_;
};

// Set once by start-up; lives until the process ends.
extern AppContext* g_appContext;

}  // namespace parlo
