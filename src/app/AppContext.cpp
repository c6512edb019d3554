#include "app/AppContext.h"

#include <cstdlib>
#include <limits>

#include "backup/WorkLayout.h"
#include "net/Http.h"
#include "net/TextHelpers.h"
#include "protocol/Protocol.h"

namespace parlo {

AppContext* g_appContext = nullptr;

namespace {

// Leading white space, an optional sign, then digits up to the first other character.
int64_t ReadNumber(std::string_view text) {
    long long v = std::strtoll(std::string(text).c_str(), nullptr, 10);
    return static_cast<int64_t>(v);  // strtoll saturates on overflow and gives 0 without digits
}

int64_t Scaled(std::string_view text, int64_t factor) {
    int64_t v = ReadNumber(text);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (v > kMax / factor) return kMax;
    if (v < kMin / factor) return kMin;
    return v * factor;
}

constexpr size_t kLineLimit = 99;  // a line of 98 or more characters is cut to 98
constexpr size_t kItemLimit = 49;  // a key or value of 48 or more characters is cut to 48
// Just past the longest page the reader accepts: a longer page is read as over-sized (every
// setting keeps its default) without the rest of it ever being held in memory.
constexpr size_t kSettingsPageCap = kSplitTokenMaxText + 1;

}  // namespace

AppContext::AppContext(Config config) : config_(std::move(config)) {}

Result<SettingsCode> AppContext::LoadServerSettings() {
    const HttpReply page = HttpRequest("http://" + config_.backupHost + std::string(protocol::kSettingsPagePath),
                                       HttpVerb::Get, {}, kSettingsPageCap);
    if (!page.text) return {SettingsCode::Failed, ReplyCause(page, "no settings page")};
    Result<SettingsCode> read = ApplyServerSettings(*page.text);
    if (read.Is(SettingsCode::Failed)) read.cause = ReplyCause(page, "a settings page without a line");
    return read;
}

Result<SettingsCode> AppContext::ApplyServerSettings(const std::string& page) {
    const auto lines = SplitPieces(page, protocol::kSettingsLineBreak);
    if (!lines) return SettingsCode::Loaded;  // over-sized: no line is read
    if (lines->empty()) return SettingsCode::Failed;
    for (std::string_view piece : *lines) {
        const std::string_view line = CutPiece(piece, kLineLimit);
        const auto parts = SplitPieces(line, "=");
        const std::string_view key = parts->empty() ? "" : CutPiece((*parts)[0], kItemLimit);
        const std::string_view value = parts->size() < 2 ? "" : CutPiece((*parts)[1], kItemLimit);

        if (key == protocol::kMaxUploadLimitKey) {
            maxUploadLimit = Scaled(value, 1000000);
        } else if (key == protocol::kDownloadIntervalKey) {
            downloadInterval = Scaled(value, 60);
        } else if (key == protocol::kDownloadAddpointEnableKey) {
            downloadAddpointEnable = value;
        } else if (key == protocol::kDownloadDefaultSizeKey) {
            downloadDefaultSize = Scaled(value, 1000000);
        } else if (key == protocol::kSizeForAddpointKey) {
            sizeForAddpoint = Scaled(value, 1000000);
        } else if (key == protocol::kPointForDnloadKey) {
            pointForDnload = ReadNumber(value);
        } else if (key == protocol::kPointForExceedKey) {
            pointForExceed = ReadNumber(value);
        } else if (key == protocol::kPointForWdbKey) {
            pointForWdb = ReadNumber(value);
        } else if (key == protocol::kCurrentVersionKey && value != protocol::kClientVersion) {
            serverVersion = value;
            return {SettingsCode::OtherVersion, "the service names client version " + serverVersion};
        }
    }
    return SettingsCode::Loaded;
}

bool AppContext::PrepareWorkFolders() { return parlo::PrepareWorkFolders(gameFolder_); }

}  // namespace parlo
