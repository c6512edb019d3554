#pragma once
// The three account requests to /Morvel/html/auth.php on the backup service.
#include <string>

#include "net/AccountUsage.h"

namespace parlo {

class Prompter;

inline constexpr const char* kAccountPath = "/Morvel/html/auth.php";
inline constexpr const char* kTemporaryFailureMessage =
    "일시적인 시스템 장애입니다.\n\n잠시후에 다시 시도해 보시기 바랍니다.";
inline constexpr const char* kNoUploadYetText = "업로드 하신 내용이 없습니다.";
inline constexpr const char* kRemoveAllDoneMessage = "서버에 업로드 되어 있는 모든 파일이 정상적으로 삭제되었습니다.";

// Usage query ("mode=du&id=<percent-encoded id>"). Updates `usage` item by item from a "+OK"
// reply; shows the failure messages on `prompter`. True when a "+OK" reply arrived.
bool QueryAccountUsage(const std::string& backupHost, const std::string& userId, AccountUsage& usage,
                       Prompter& prompter);
// Reads a usage reply as QueryAccountUsage does after the request (for tests and reuse).
bool ApplyUsageReply(const std::string& reply, AccountUsage& usage, Prompter& prompter);

// The last-upload text from a "YYYY-MM-DD hh:mm:ss" value ("2010년 7월 6일 09:05").
std::string FormatLastUpload(const std::string& value);

// Free-space query ("mode=freespace"); true when an upload may start now. Shows nothing.
bool QueryUploadCapacity(const std::string& backupHost);
bool ReadCapacityReply(const std::string& reply);

// Remove-all request ("mode=removeall&id=<percent-encoded id>"); shows its outcome on `prompter`.
// True when any reply arrived; `removed` (optional) is set to whether it was "+OK".
bool RequestRemoveAll(const std::string& backupHost, const std::string& userId, Prompter& prompter,
                      bool* removed = nullptr);

}  // namespace parlo
