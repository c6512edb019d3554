// The server settings page. Checks: the result is one of the three documented; a version
// mismatch, and only that, shows one message, opens the fixed download page and ends the
// process; the page never changes where the browser goes; a kept value is cut to 48 characters.
#include <cstdint>
#include <string>

#include "fuzz/Adapters.h"
#include "fuzz/FuzzCheck.h"

using namespace parlo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    SettingsSeen seen = ApplySettings(page);
    Check(seen.result == 1 || seen.result == 0 || seen.result == -1, "result outside 1, 0, -1");
    const size_t expected = seen.result == -1 ? 1 : 0;
    Check(seen.shown.messages.size() == expected, "messages shown");
    Check(seen.shown.exits.size() == expected, "process ends asked for");
    Check(seen.shown.urls.size() == expected, "pages opened");
    if (seen.result == -1) {
        Check(seen.shown.exits[0] == -1, "exit code of the version check");
        Check(seen.shown.urls[0] == std::string("http://") + kFuzzPortalHost + "/board/powerbbs.php?come_idx=1206",
              "download page URL", seen.shown.urls[0]);
    }
    Check(seen.downloadAddpointEnable.size() <= 48, "value over 48 characters");
    return 0;
}
