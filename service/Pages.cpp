/*
 * Builds the texts the service hands out and reads the upload limit back out of a settings page.
 * DefaultSettingsPage() writes key=value lines joined by the protocol's line break, and
 * UploadLimitOfSettings() cuts at the same break, so the limit put into the one comes out of the
 * other. The two HTML pages are literals; only the board page has marks that are filled in. The
 * functions share no state and can be called in any order.
 */
#include "service/Pages.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "protocol/Protocol.h"

namespace parlo::service {

namespace proto = parlo::protocol;

std::string DefaultSettingsPage(int uploadLimitMb) {
    // Keys, break and client version come from the protocol constants; only the upload limit
    // varies between calls.
    const std::pair<std::string_view, std::string> lines[] = {
        {proto::kMaxUploadLimitKey, std::to_string(uploadLimitMb)},
        {proto::kDownloadIntervalKey, "5"},
        {proto::kDownloadAddpointEnableKey, "N"},
        {proto::kDownloadDefaultSizeKey, "100"},
        {proto::kSizeForAddpointKey, "10"},
        {proto::kPointForDnloadKey, "0"},
        {proto::kPointForExceedKey, "0"},
        {proto::kPointForWdbKey, "0"},
        {proto::kCurrentVersionKey, std::string(proto::kClientVersion)},
    };
    std::string page;
    for (const auto& [key, value] : lines) {
        // The break goes before each line but the first, so none follows the last value.
        if (!page.empty()) page += proto::kSettingsLineBreak;
        page += std::string(key) + "=" + value;
    }
    return page;
}

int UploadLimitOfSettings(const std::string& page) {
    // Read the way the client reads it: lines cut at the break, the key exactly at the line start.
    const std::string_view key = proto::kMaxUploadLimitKey, lineBreak = proto::kSettingsLineBreak;
    // Stays -1 until the key is found. The loop does not stop at a match, so if the key occurs
    // twice the last one counts.
    int limit = -1;
    size_t pos = 0;
    while (pos <= page.size()) {
        size_t end = page.find(lineBreak, pos);
        if (end == std::string::npos) end = page.size();
        std::string line = page.substr(pos, end - pos);
        // The key must be followed by "=" or the end of the line; a longer key that merely starts
        // with the same letters does not match.
        if (line.compare(0, key.size(), key) == 0 && (line.size() == key.size() || line[key.size()] == '=')) {
            // Skips every "=" after the key: "=50" and "==50" both give 50, while a key with no
            // value gives 0, not -1. Text that does not start with a number gives 0 as well.
            size_t v = line.find_first_not_of('=', key.size());
            limit = v == std::string::npos ? 0 : std::atoi(line.c_str() + v);
        }
        pos = end + lineBreak.size();
    }
    return limit;
}

// Sized for the main window's 288 x 136 view (a QTextBrowser: HTML 4 subset, no scripts).
std::string LogoPage() {
    // The text is sent as it stands here, so this source must stay in UTF-8 to agree with the
    // charset the page declares. The first closing parenthesis directly followed by a double quote
    // ends the literal, so the page cannot contain that pair.
    return R"(<html>
<head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"><title>Parlo</title></head>
<body style="margin:0px; background-color:#10243c;">
<table width="100%" cellspacing="0" cellpadding="0" style="background-color:#10243c;">
<tr><td style="padding:6px 8px 2px 8px;">
<span style="font-size:14pt; font-weight:bold; color:#f2c14e;">Parlo</span>
<span style="font-size:9pt; color:#9fb8d6;">&nbsp;설정 백업 서비스</span>
</td></tr>
<tr><td style="padding:2px 8px 4px 8px; font-size:9pt; color:#e4ecf5;">
애드온, 게임 설정, 캐쉬, 글꼴을 서버에 보관해 두었다가 언제든지 그대로 되돌릴 수 있습니다.
</td></tr>
<tr><td style="padding:2px 8px 6px 8px; font-size:8pt; color:#f2c14e;">
&#9654; 업로드와 다운로드 전에는 게임을 종료해 주세요.
</td></tr>
</table>
</body>
</html>
)";
}

std::string BoardPage() {
    std::string page = R"(<!DOCTYPE html>
<html lang="ko">
<head><meta charset="utf-8"><title>Parlo 자료실</title></head>
<body style="font-family: sans-serif; background:#f4f6f9; color:#1d2733; margin:0;">
<div style="background:#10243c; color:#f2c14e; padding:16px 24px; font-size:20px; font-weight:bold;">Parlo 자료실</div>
<div style="padding:16px 24px;">
<table style="border-collapse:collapse; width:100%; max-width:760px; background:#fff;">
<tr style="background:#dfe6ef;"><th style="padding:8px; text-align:left;">번호</th><th style="padding:8px; text-align:left;">제목</th><th style="padding:8px; text-align:left;">버전</th><th style="padding:8px; text-align:left;">등록일</th></tr>
<tr><td style="padding:8px; border-top:1px solid #dfe6ef;">@BOARD@</td>
<td style="padding:8px; border-top:1px solid #dfe6ef;"><b>Parlo 클라이언트</b> &mdash; 애드온·설정·캐쉬·글꼴 백업 프로그램</td>
<td style="padding:8px; border-top:1px solid #dfe6ef;">@VERSION@</td>
<td style="padding:8px; border-top:1px solid #dfe6ef;">2010-07-06</td></tr>
</table>
<p style="max-width:760px;">현재 배포 중인 Parlo 버전은 <b>@VERSION@</b>입니다. 설치된 프로그램의 버전이 다르면 배포판의 Parlo @VERSION@를 받아 설치한 뒤 다시 실행해 주세요.</p>
</div>
</body>
</html>
)";
    // Each mark must be spelled exactly as in the page above; one without an entry here would be
    // shown to the reader as it is.
    const std::pair<std::string_view, std::string_view> fills[] = {{"@BOARD@", proto::kBoardQueryValue},
                                                                   {"@VERSION@", proto::kClientVersion}};
    // A mark may occur more than once, as @VERSION@ does three times. The search goes on behind
    // the inserted value, so a value is never searched for marks itself and the loop always ends.
    for (const auto& [mark, value] : fills)
        for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + value.size()))
            page.replace(at, mark.size(), value);
    return page;
}

}  // namespace parlo::service
