#pragma once
#include <cstdint>
#include <string>

namespace parlo {

// What the service reports of the member's storage. Sizes in bytes, 64-bit.
struct AccountUsage {
    int64_t fontsBytes = 0;
    int64_t interfaceBytes = 0;
    int64_t wdbBytes = 0;
    int64_t wtfBytes = 0;
    std::string lastUploadText;
};

}  // namespace parlo
