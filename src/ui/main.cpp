#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/Protocol.h"
#include "ui/CParloApp.h"

namespace {

// Qt aborts without a display before any of our code runs; say what to do instead.
bool HasDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Before Qt, which needs a display just to start.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("parlo %s\n", std::string(parlo::protocol::kClientVersion).c_str());
            return 0;
        }
    }
    if (!HasDisplay()) {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
                std::printf(
                    "Usage: parlo [--config FILE] [--verbose] [--help] [--version]\n\nThe Parlo desktop client. "
                    "Without a display, use parlo-cli.\n");
                return 0;
            }
        }
        std::fprintf(stderr, "parlo: no display (DISPLAY and WAYLAND_DISPLAY are unset); use parlo-cli instead.\n");
        return 1;
    }
    parlo::ui::CParloApp app(argc, argv);
    return app.Run();
}
