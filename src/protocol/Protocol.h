#pragma once
// What the client and the backup service must agree on. Header-only: the client and
// parlo-service both include it, and neither spells these texts anywhere else.
#include <array>
#include <string_view>

namespace parlo::protocol {

// Backup service (plain HTTP).
inline constexpr std::string_view kSettingsPagePath = "/Morvel/html/new_config.php";
inline constexpr std::string_view kWebViewPagePath = "/Morvel/html/logo.html";
inline constexpr std::string_view kAccountPath = "/Morvel/html/auth.php";
inline constexpr std::string_view kUploadPath = "/Morvel/html/post.php";
inline constexpr std::string_view kUploadUserParam = "userid";     // query of the upload
inline constexpr std::string_view kDownloadPathPrefix = "/Morvel/UserData/";  // + id + "/" + archive

// Portal: the download board of a new client version.
inline constexpr std::string_view kBoardPagePath = "/board/powerbbs.php";
inline constexpr std::string_view kBoardPageQuery = "come_idx=1206";

// Member login (HTTPS): a form of the client code, the id and the password.
inline constexpr std::string_view kLoginPath = "/app/login";
inline constexpr std::string_view kLoginCodeField = "code";
inline constexpr std::string_view kLoginIdField = "id";
inline constexpr std::string_view kLoginPasswordField = "pw";

// Account endpoint: "mode=<mode>" with "&id=<id>" for a member's queries.
inline constexpr std::string_view kModeField = "mode";
inline constexpr std::string_view kIdField = "id";
inline constexpr std::string_view kModeUsage = "du";
inline constexpr std::string_view kModeFreeSpace = "freespace";
inline constexpr std::string_view kModeRemoveAll = "removeall";
inline constexpr std::string_view kReplyOk = "+OK";
inline constexpr std::string_view kReplyError = "-ERR";
inline constexpr std::string_view kLastUploadKey = "LASTUPLOAD";  // usage reply item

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

// The bundled service's ports on loopback, where the built-in configuration points.
inline constexpr int kDefaultHttpPort = 18080;
inline constexpr int kDefaultHttpsPort = 18443;
// The 48 hexadecimal digits the login form carries (a setting of both sides; this is the default).
inline constexpr std::string_view kDefaultClientCode = "a7c3f0e18d6b29a4c0f57e3d9b1a60c8f2e4d7b3a9c5061e";

}  // namespace parlo::protocol
