#include "platform/ProcessUmask.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/ReadFile.h"

namespace parlo {

unsigned ProcessUmask() {
    static const unsigned mask = [] {
        std::string status;
        if (ReadOutsideFile("/proc/self/status", status, {1u << 20, true}).Is(ReadCode::Done)) {
            const size_t at = status.find("\nUmask:");
            if (at != std::string::npos)
                return static_cast<unsigned>(std::strtoul(status.c_str() + at + 7, nullptr, 8)) & 0777u;
        }
        // Before any thread of ours makes files: set and put back at once.
        const mode_t m = umask(022);
        umask(m);
        return static_cast<unsigned>(m) & 0777u;
    }();
    return mask;
}

}  // namespace parlo
