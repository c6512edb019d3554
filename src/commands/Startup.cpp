/*
 * Brings up the network, applies the HTTP settings, creates the global context and loads the
 * server settings, then lets the result decide whether the login may run. The order matters: the
 * HTTP settings are in place before the load.
 */
#include "commands/Startup.h"

#include "commands/Texts.h"
#include "commands/Wording.h"
#include "net/Http.h"
#include "platform/Desktop.h"
#include "protocol/Protocol.h"

namespace parlo {

bool AcceptServerSettings(const AppContext& ctx, const Result<SettingsCode>& settings, Prompter& prompter,
                          Desktop& desktop) {
    switch (settings.code) {
        case SettingsCode::Loaded: return true;
        case SettingsCode::Failed: ShowFailure(prompter, kSettingsFailedMessage, settings.cause); return false;
        case SettingsCode::OtherVersion:
            prompter.Message(FormatText(kOtherVersionFormat, ctx.serverVersion.c_str()), MessageKind::Information);
            desktop.OpenUrl("http://" + ctx.config().portalHost + std::string(protocol::kBoardPagePath) + "?" +
                            std::string(protocol::kBoardPageQuery));
            desktop.ExitProcess(-1);
            return false;
    }
    // Reached only by a code outside the cases above, which also keeps the login from running.
    return false;
}

bool RunStartup(const Config& config, Prompter& prompter, Desktop& desktop) {
    if (!StartNetwork()) {
        ShowFailure(prompter, kSocketFailedMessage, "curl_global_init failed");
        return false;
    }
    // Starts from the current settings and replaces the CA file, so the other values survive the
    // write back.
    HttpSettings http = WithTestLimits(GetHttpSettings());
    http.caFile = config.caFile;
    SetHttpSettings(http);

    // Assigned before the load, so the context exists even when a later step returns false; after
    // a network failure above, this function has not created it.
    g_appContext = new AppContext(config);  // lives until the process ends
    const Result<SettingsCode> loaded = g_appContext->LoadServerSettings();
    // Ended by an interrupt (or the window's cancel): whatever came is not the page's answer.
    if (TransfersAborted()) return false;
    return AcceptServerSettings(*g_appContext, loaded, prompter, desktop);
}

}  // namespace parlo
