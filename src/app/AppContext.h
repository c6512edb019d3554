#pragma once
// The process-wide record: server settings, the game folder and the logged-in member.
#include <cstdint>
#include <string>

#include "app/Config.h"

namespace parlo {

class Prompter;
class Desktop;

// What the record needs of the world around it. The front end (GUI or command line) fills it in.
struct AppServices {
    Config config = DefaultConfig();
    Prompter* prompter = nullptr;  // messages of the core
    Desktop* desktop = nullptr;    // browser and process end (version check)
};

// The client's own version, compared with CRRT_VERSION of the server settings.
inline constexpr const char* kClientVersion = "1.2";

class AppContext {
public:
    explicit AppContext(AppServices services = {});
    virtual ~AppContext() = default;

    // Server settings. Sizes are kept in 64 bits so that large megabyte values do not wrap.
    int64_t maxUploadLimit = 0;        // bytes
    int64_t downloadInterval = 0;      // seconds
    std::string downloadAddpointEnable;
    int64_t downloadDefaultSize = 0;   // bytes
    int64_t sizeForAddpoint = 0;       // bytes
    int64_t pointForDnload = 0;
    int64_t pointForExceed = 0;
    int64_t pointForWdb = 0;

    // Fetches and reads the settings page and runs the version check. 1 = loaded, 0 = failed.
    // On a version mismatch it asks the desktop to end the process with -1; if that returns (as
    // in tests), the result is -1.
    int LoadServerSettings();
    // Reads settings page text as LoadServerSettings does after the fetch. Same results.
    int ApplyServerSettings(const std::string& page);

    // Creates the work folders below the game folder. False at the first that cannot be made.
    bool PrepareWorkFolders();
    // Reads the stored game folder; shows the not-found message and returns false when absent.
    bool LocateGameFolder();

    // The game folder ends with "/"; every path below it is the folder followed by a name.
    std::string& GameFolder() { return gameFolder_; }
    const std::string& GameFolder() const { return gameFolder_; }

    std::string GetUserId() const { return userId_; }
    std::string GetDisplayName() const { return displayName_; }
    void SetUserId(std::string v) { userId_ = std::move(v); }
    void SetPassword(std::string v) { password_ = std::move(v); }
    void SetDisplayName(std::string v) { displayName_ = std::move(v); }

    const Config& config() const { return services_.config; }
    Prompter& prompter() const { return *services_.prompter; }
    Desktop& desktop() const { return *services_.desktop; }

private:
    AppServices services_;
    std::string gameFolder_;
    std::string userId_;
    std::string password_;  // kept for the session only; nothing reads it back
    std::string displayName_;
};

// Set once by start-up; lives until the process ends.
extern AppContext* g_appContext;

}  // namespace parlo
