#pragma once
// The start-up sequence shared by the desktop and the command-line client, up to the login.
#include "app/AppContext.h"

namespace parlo {

class Desktop;
class Prompter;

// Starts the network layer, creates the record in g_appContext and loads the server settings.
// Shows the socket or settings message and returns false when the login must not run.
bool RunStartup(const Config& config, Prompter& prompter, Desktop& desktop);

// What start-up does with the settings step's result: true when the login may run. A server
// that names another version gets the update prompt, then the board page is opened and the
// process ends with -1 (in tests the desktop returns, and so does this, with false).
bool AcceptServerSettings(const AppContext& ctx, const Result<SettingsCode>& settings, Prompter& prompter,
                          Desktop& desktop);

}  // namespace parlo
