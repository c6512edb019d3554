// The server settings page. Checks: the result is one of the three documented; a version
// version is kept only with a mismatch; a kept value is cut to 48 characters.
#include <cstdint>
#include <string>

#include "fuzz/Adapters.h"
#include "fuzz/FuzzCheck.h"

using namespace parlo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    SettingsSeen seen = ApplySettings(page);
    Check(seen.result == 1 || seen.result == 0 || seen.result == -1, "result outside 1, 0, -1");
    if (seen.result != -1) Check(seen.serverVersion.empty(), "another version kept without a mismatch");
    Check(seen.downloadAddpointEnable.size() <= 48, "value over 48 characters");
    return 0;
}
