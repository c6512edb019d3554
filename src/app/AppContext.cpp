#include "app/AppContext.h"

#include <cstdlib>
#include <limits>

#include "app/WorkFolders.h"
#include "net/Http.h"
#include "net/TextHelpers.h"
#include "platform/Desktop.h"
#include "platform/Prompter.h"
#include "protocol/Protocol.h"

namespace parlo {

AppContext* g_appContext = nullptr;

namespace {

// Leading white space, an optional sign, then digits up to the first other character.
int64_t ReadNumber(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);  // strtoll saturates on overflow and gives 0 without digits
}

int64_t Scaled(const std::string& text, int64_t factor) {
    int64_t v = ReadNumber(text);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (v > kMax / factor) return kMax;
    if (v < kMin / factor) return kMin;
    return v * factor;
}

constexpr size_t kLineLimit = 99;  // a line of 98 or more characters is cut to 98
constexpr size_t kItemLimit = 49;  // a key or value of 48 or more characters is cut to 48

}  // namespace

AppContext::AppContext(AppServices services) : services_(std::move(services)) {}

int AppContext::LoadServerSettings() {
    const HttpReply page = HttpRequest("http://" + config().backupHost + std::string(protocol::kSettingsPagePath),
                                       HttpVerb::Get, {}, kSplitTokenMaxText + 1);
    if (!page.text) return 0;
    return ApplyServerSettings(*page.text);
}

int AppContext::ApplyServerSettings(const std::string& page) {
    int count = SplitToken(page, "<br>", 0, nullptr, 0);
    if (count == 0) return 0;
    for (int i = 0; i < count; ++i) {
        std::string line, key, value;
        SplitToken(page, "<br>", i, &line, kLineLimit);
        SplitToken(line, "=", 0, &key, kItemLimit);
        SplitToken(line, "=", 1, &value, kItemLimit);

        if (key == "MAX_UPLOAD_LIMIT") {
            maxUploadLimit = Scaled(value, 1000000);
        } else if (key == "DOWNLOAD_INTERVAL") {
            downloadInterval = Scaled(value, 60);
        } else if (key == "DOWNLOAD_ADDPOINT_ENABLE") {
            downloadAddpointEnable = value;
        } else if (key == "DOWNLOAD_DEFAULT_SIZE") {
            downloadDefaultSize = Scaled(value, 1000000);
        } else if (key == "SIZE_FOR_ADDPOINT") {
            sizeForAddpoint = Scaled(value, 1000000);
        } else if (key == "POINT_FOR_DNLOAD") {
            pointForDnload = ReadNumber(value);
        } else if (key == "POINT_FOR_EXCEED") {
            pointForExceed = ReadNumber(value);
        } else if (key == "POINT_FOR_WDB") {
            pointForWdb = ReadNumber(value);
        } else if (key == "CRRT_VERSION") {
            if (value == kClientVersion) continue;
            prompter().Message("Parlo VER " + value + " 으로 다운로드하여 사용하시기 바랍니다.", MessageKind::Information);
            desktop().OpenUrl("http://" + config().portalHost + "/board/powerbbs.php?come_idx=1206");
            desktop().ExitProcess(-1);
            return -1;
        }
    }
    return 1;
}

bool AppContext::PrepareWorkFolders() { return parlo::PrepareWorkFolders(gameFolder_); }

}  // namespace parlo
