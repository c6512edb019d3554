#pragma once
// What the client and the backup service must agree on. Header-only: the client and
// parlo-service both include it, and neither spells these texts anywhere else.
#include <array>
#include <cstddef>
#include <string_view>

namespace parlo::protocol {

// Backup service (plain HTTP).
inline constexpr std::string_view kSettingsPagePath = "/Morvel/html/new_config.php";
inline constexpr std::string_view kWebViewPagePath = "/Morvel/html/logo.html";
inline constexpr std::string_view kAccountPath = "/Morvel/html/auth.php";
inline constexpr std::string_view kUploadPath = "/Morvel/html/post.php";
inline constexpr std::string_view kUploadUserParam = "userid";                // query of the upload
inline constexpr std::string_view kDownloadPathPrefix = "/Morvel/UserData/";  // + id + "/" + archive

// Portal: the download board of a new client version.
inline constexpr std::string_view kBoardPagePath = "/board/powerbbs.php";
inline constexpr std::string_view kBoardPageQuery = "come_idx=1206";
inline constexpr std::string_view kBoardQueryField = "come_idx";  // kBoardPageQuery in its two halves
inline constexpr std::string_view kBoardQueryValue = "1206";
static_assert(kBoardPageQuery.size() == kBoardQueryField.size() + 1 + kBoardQueryValue.size() &&
              kBoardPageQuery.starts_with(kBoardQueryField) && kBoardPageQuery.ends_with(kBoardQueryValue) &&
              kBoardPageQuery[kBoardQueryField.size()] == '=');

// Settings page: lines of key "=" value, separated by "<br>". The client runs only when
// CRRT_VERSION names its own version.
inline constexpr std::string_view kSettingsLineBreak = "<br>";
inline constexpr std::string_view kMaxUploadLimitKey = "MAX_UPLOAD_LIMIT";     // megabytes
inline constexpr std::string_view kDownloadIntervalKey = "DOWNLOAD_INTERVAL";  // minutes
inline constexpr std::string_view kDownloadAddpointEnableKey = "DOWNLOAD_ADDPOINT_ENABLE";
inline constexpr std::string_view kDownloadDefaultSizeKey = "DOWNLOAD_DEFAULT_SIZE";  // megabytes
inline constexpr std::string_view kSizeForAddpointKey = "SIZE_FOR_ADDPOINT";          // megabytes
inline constexpr std::string_view kPointForDnloadKey = "POINT_FOR_DNLOAD";
inline constexpr std::string_view kPointForExceedKey = "POINT_FOR_EXCEED";
inline constexpr std::string_view kPointForWdbKey = "POINT_FOR_WDB";
inline constexpr std::string_view kCurrentVersionKey = "CRRT_VERSION";
// This build's version (project() in CMakeLists.txt): what --version prints and what the
// settings page's CRRT_VERSION must equal.
inline constexpr std::string_view kClientVersion = PARLO_VERSION;

// Member login (HTTPS): a form of the client code, the id and the password.
inline constexpr std::string_view kLoginPath = "/app/login";
inline constexpr std::string_view kLoginCodeField = "code";
inline constexpr std::string_view kLoginIdField = "id";
inline constexpr std::string_view kLoginPasswordField = "pw";
// Login reply, read by byte position: kLoginLeadBytes unexamined bytes, the status, kLoginGapBytes
// unexamined bytes, the text (the display name or the refusal, UTF-8, at most kLoginTextLimit
// bytes), kLoginGapBytes unexamined bytes.
inline constexpr std::size_t kLoginLeadBytes = 67;
inline constexpr std::size_t kLoginGapBytes = 18;
inline constexpr std::size_t kLoginTextLimit = 200;
inline constexpr std::string_view kLoginStatusOk = "OK";
inline constexpr std::string_view kLoginStatusRefused = "ERR";

// Account endpoint: "mode=<mode>" with "&id=<id>" for a member's queries.
inline constexpr std::string_view kModeField = "mode";
inline constexpr std::string_view kIdField = "id";
inline constexpr std::string_view kModeUsage = "du";
inline constexpr std::string_view kModeFreeSpace = "freespace";
inline constexpr std::string_view kModeRemoveAll = "removeall";
inline constexpr std::string_view kReplyOk = "+OK";
inline constexpr std::string_view kReplyError = "-ERR";
inline constexpr std::string_view kLastUploadKey = "LASTUPLOAD";  // usage reply item
// Replies: kReplyOk, then kReplyBreak (the client skips those four characters unread), then
// the items. An "-ERR" reply's message follows kErrorLeadLength characters that the client skips.
inline constexpr std::string_view kReplyBreak = "<br>";
inline constexpr std::size_t kErrorLeadLength = 15;
// Usage reply: items key "=" value, separated by "|". kUsageDataKey is sent and not read; the
// archive sizes go under the usageKey of kArchives; kLastUploadKey carries local time in
// kLastUploadFormat (strftime), or nothing when the member never uploaded.
inline constexpr std::string_view kUsageItemSeparator = "|";
inline constexpr std::string_view kUsageDataKey = "Data";
inline constexpr std::string_view kLastUploadFormat = "%Y-%m-%d %H:%M:%S";
// Free-space reply: the storage used in percent, the two digits right before this sign.
inline constexpr char kPercentSign = '%';

// User agents.
inline constexpr std::string_view kTransferAgent = "Morvel";  // requests, uploads and downloads
inline constexpr std::string_view kPlainRequestAgent = "Mozilla/4.0 (compatible; MSIE 5.0;* Windows NT)";

// Upload body: multipart/form-data with this boundary, one part per archive.
inline constexpr std::string_view kBoundary = "AaB03x";
inline constexpr std::string_view kUploadContentType = "Content-Type: multipart/form-data, boundary=AaB03x";

// One archive per category: its file name (in Sarvo/Temp and on the service), the form field
// that carries it in the upload, and the key of its size in the usage reply.
struct ArchiveNames {
    std::string_view archiveName;
    std::string_view uploadField;
    std::string_view usageKey;
};
inline constexpr ArchiveNames kFontsArchive{"__Fonts.zip", "UserFile004", "Fonts"};
inline constexpr ArchiveNames kInterfaceArchive{"__Interface.zip", "UserFile001", "Interface"};
inline constexpr ArchiveNames kWdbArchive{"__WDB.zip", "UserFile003", "WDB"};
inline constexpr ArchiveNames kWtfArchive{"__WTF.zip", "UserFile002", "WTF"};
inline constexpr std::array<ArchiveNames, 4> kArchives{kFontsArchive, kInterfaceArchive, kWdbArchive, kWtfArchive};

// The entry of kArchives with exactly this archive name, or null.
constexpr const ArchiveNames* ArchiveByName(std::string_view archiveName) {
    for (const ArchiveNames& a : kArchives)
        if (a.archiveName == archiveName) return &a;
    return nullptr;
}

// The bundled service's ports on loopback, where the built-in configuration points.
inline constexpr int kDefaultHttpPort = 18080;
inline constexpr int kDefaultHttpsPort = 18443;
// The 48 hexadecimal digits the login form carries (a setting of both sides; this is the default).
inline constexpr std::string_view kDefaultClientCode = "a7c3f0e18d6b29a4c0f57e3d9b1a60c8f2e4d7b3a9c5061e";

}  // namespace parlo::protocol
