// The member login reply, read at its fixed offsets, with UTF-8 and CP949 as the system code page.
// Checks: an unreadable reply carries no text; a name or message is at most 200 bytes, holds no
// NUL and is valid UTF-8, the code page of every text inside whatever the locale (the front ends
// convert where they show it).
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
        Check(parlo::ConvertCodePage(seen.text, "UTF-8", "UTF-8").has_value(), "text not UTF-8", codePage);
    }
    parlo::SetSystemCodePage("");
    return 0;
}
