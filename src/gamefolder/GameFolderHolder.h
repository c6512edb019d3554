#pragma once
// What holds the game folder in use, and how looking for or setting it ended. The steps of
// gamefolder/GameFolder.h set the folder through this, so that they need not know the
// process-wide record (app/AppContext.h) that holds it.
#include <string>

namespace parlo {

// How the game folder was looked for or set.
enum class GameFolderCode {
    Set,        // the game folder is set (and its work folders prepared)
    Missing,    // no game found (nothing usable stored, none in a Wine prefix): the game folder is unchanged
    NotStored,  // a picked folder is set for this run, but the settings store refused it
    Choose,     // the folder holds several flavour folders (_retail_, _classic_, ...): one must be chosen
    NoGame,     // the folder named holds no game: the game folder is unchanged
    NotThere,   // the folder named does not exist: the game folder is unchanged
};

class GameFolderHolder {
public:
    // The game folder ends with "/"; every path below it is the folder followed by a name.
    virtual std::string& GameFolder() = 0;
    // Creates the work folders below the game folder. False at the first that cannot be made.
    virtual bool PrepareWorkFolders() = 0;

protected:
    ~GameFolderHolder() = default;
};

}  // namespace parlo
