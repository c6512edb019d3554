#pragma once
// Where the game folder comes from: the stored install path, or a folder the user picks or types.
// The window-free steps of the game folder controls, shared by the Qt window and parlo-cli.
#include <cstddef>
#include <string>

namespace parlo {

class AppContext;

// The game's install path value below HKEY_LOCAL_MACHINE.
inline constexpr const char* kInstallPathValue = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft\\InstallPath";
// Room for the stored path (with its terminator). Long paths are supported.
inline constexpr size_t kGameFolderCapacity = 4096;

inline constexpr const char* kInstallPathMissingAtStart =
    "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n와우 디렉토리를 수동으로 경로지정 하시기 바랍니다.";
inline constexpr const char* kInstallPathMissingAuto =
    "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n와우 디렉토리를 수동으로 선택하시기 바랍니다.";
inline constexpr const char* kPathNotSavedMessage = "선택하신 경로를 저장하지 못하였습니다.";
inline constexpr const char* kPickerTitle = "대상 폴더 선택";

// The path with "/" appended when it does not end with one (an empty path stays empty).
std::string WithTrailingSlash(std::string path);

// Steps 4-6 of the folder picker, after the user picked `picked` (empty = cancelled: nothing
// happens, empty result). Appends "/", sets the game folder, prepares the work folders, stores
// the path (message kPathNotSavedMessage on failure; the folder stays set). Returns the path
// to show in edit 1014; the caller then checks 1011 and unchecks 1010.
std::string ApplyPickedGameFolder(AppContext& context, const std::string& picked);

struct GameFolderModeResult {
    bool automatic = false;         // the mode the user chose
    std::string registryText;       // automatic mode: the text for edit 1023 (possibly empty)
    bool switchToManual = false;    // automatic mode found nothing: check 1011, uncheck 1010
    bool gameFolderChanged = false;
};

// The radio button handler: automatic reads the stored path (shows kInstallPathMissingAuto and
// asks to switch to manual when it is missing or empty); manual takes `manualText` (the text of
// edit 1014). A non-empty text becomes the game folder ("/" appended) and the work folders are
// prepared; an empty text leaves the game folder as it was.
GameFolderModeResult ApplyGameFolderMode(AppContext& context, bool automatic, const std::string& manualText);

}  // namespace parlo
