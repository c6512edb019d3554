/*
 * Brings the client up to the login: network first, then the HTTP settings, then the record whose
 * settings load makes a request.
 */
#include "app/Startup.h"

#include "net/Http.h"
#include "platform/Prompter.h"

namespace parlo {

bool RunStartup(AppServices services) {
    if (!StartNetwork()) {
        services.prompter->Message(kSocketFailedMessage, MessageKind::Failure);
        return false;
    }
    HttpSettings http = GetHttpSettings();
    // Must be read before `services` is moved into the record below.
    http.caFile = services.config.caFile;
    SetHttpSettings(http);

    g_appContext = new AppContext(std::move(services));  // lives until the process ends
    int loaded = g_appContext->LoadServerSettings();
    if (loaded == 0) {
        g_appContext->prompter().Message(kSettingsFailedMessage, MessageKind::Failure);
        return false;
    }
    return loaded == 1;
}

}  // namespace parlo
