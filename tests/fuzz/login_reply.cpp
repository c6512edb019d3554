// The member login reply, read at its fixed offsets, with UTF-8 and CP949 as the system code page.
// Checks: an unreadable reply carries no text; a name or message is at most 200 bytes, holds no
// NUL and is valid text of the system code page (it goes straight into a label or a message box).
#include <cstdint>
#include <string>

#include "fuzz/Adapters.h"
#include "fuzz/FuzzCheck.h"

using namespace parlo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    for (const char* codePage : {"UTF-8", "CP949"}) {
        LoginSeen seen = ReadLogin(reply, codePage);
        if (seen.kind == LoginSeen::Unreadable) Check(seen.text.empty(), "text of an unreadable reply");
        Check(seen.text.size() <= 200, "text over 200 bytes");
        Check(seen.text.find('\0') == std::string::npos, "NUL in the text");
        Check(parlo::ConvertCodePage(seen.text, codePage, codePage).has_value(), "text invalid in the system code page",
              codePage);
    }
    parlo::SetSystemCodePage("");
    return 0;
}
