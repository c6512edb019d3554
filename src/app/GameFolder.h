#pragma once
// Where the game folder comes from: the stored install path, or a folder the user picks or types.
// The window-free steps of the game folder controls, shared by the Qt window and parlo-cli; the
// flows (commands/GameFolderFlow.h) word what they find.
#include <cstddef>
#include <string>

#include "app/AppContext.h"

namespace parlo {

// The game's install path value below HKEY_LOCAL_MACHINE.
inline constexpr const char* kInstallPathValue = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft\\InstallPath";
// Room for the stored path (with its terminator). Long paths are supported.
inline constexpr size_t kGameFolderCapacity = 4096;

// The path with "/" appended when it does not end with one (an empty path stays empty).
std::string WithTrailingSlash(std::string path);

struct PickedFolder {
    Result<GameFolderCode> result;  // Set, or NotStored when the settings store refused the path
    std::string path;               // the path to show in the manual edit; empty when cancelled
};

// Steps 4-6 of the folder picker, after the user picked `picked` (empty = cancelled: nothing
// happens). Appends "/", sets the game folder, prepares the work folders and stores the path;
// the game folder stays set when the store refuses it.
PickedFolder ApplyPickedGameFolder(AppContext& context, const std::string& picked);

struct GameFolderModeResult {
    bool automatic = false;         // the mode the user chose
    std::string registryText;       // automatic mode: the text for the automatic edit (possibly empty)
    bool switchToManual = false;    // automatic mode found nothing: check manual, uncheck automatic
    bool gameFolderChanged = false;
};

// The radio button handler: automatic reads the stored path (switching to manual when it is
// missing or empty); manual takes `manualText` (the text of the manual edit). A non-empty text
// becomes the game folder ("/" appended) and the work folders are prepared; an empty text leaves
// the game folder as it was.
GameFolderModeResult ApplyGameFolderMode(AppContext& context, bool automatic, const std::string& manualText);

}  // namespace parlo
