#pragma once
// The fixed pages of the service: the settings page, the web view page and the download board.
#include <string>

namespace parlo::service {

// The built-in settings page: the nine keys, separated by "<br>", nothing after the last value.
std::string DefaultSettingsPage(int uploadLimitMb);
// MAX_UPLOAD_LIMIT of a settings page, in megabytes, or -1 when the page has none.
int UploadLimitOfSettings(const std::string& page);

std::string LogoPage();
std::string BoardPage();

}  // namespace parlo::service
