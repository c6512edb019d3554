#include "service/Pages.h"

#include <cstdlib>

namespace parlo::service {

std::string DefaultSettingsPage(int uploadLimitMb) {
    return "MAX_UPLOAD_LIMIT=" + std::to_string(uploadLimitMb) +
           "<br>DOWNLOAD_INTERVAL=5"
           "<br>DOWNLOAD_ADDPOINT_ENABLE=N"
           "<br>DOWNLOAD_DEFAULT_SIZE=100"
           "<br>SIZE_FOR_ADDPOINT=10"
           "<br>POINT_FOR_DNLOAD=0"
           "<br>POINT_FOR_EXCEED=0"
           "<br>POINT_FOR_WDB=0"
           "<br>CRRT_VERSION=1.2";
}

int UploadLimitOfSettings(const std::string& page) {
    // Read the way the client reads it: lines cut at "<br>", the key exactly at the line start.
    int limit = -1;
    size_t pos = 0;
    while (pos <= page.size()) {
        size_t end = page.find("<br>", pos);
        if (end == std::string::npos) end = page.size();
        std::string line = page.substr(pos, end - pos);
        static const std::string key = "MAX_UPLOAD_LIMIT";
        if (line.compare(0, key.size(), key) == 0 && (line.size() == key.size() || line[key.size()] == '=')) {
            size_t v = line.find_first_not_of('=', key.size());
            limit = v == std::string::npos ? 0 : std::atoi(line.c_str() + v);
        }
        pos = end + 4;
    }
    return limit;
}

// Sized for the main window's 288 x 136 view (a QTextBrowser: HTML 4 subset, no scripts).
std::string LogoPage() {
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
    return R"(<!DOCTYPE html>
<html lang="ko">
<head><meta charset="utf-8"><title>Parlo 자료실</title></head>
<body style="font-family: sans-serif; background:#f4f6f9; color:#1d2733; margin:0;">
<div style="background:#10243c; color:#f2c14e; padding:16px 24px; font-size:20px; font-weight:bold;">Parlo 자료실</div>
<div style="padding:16px 24px;">
<table style="border-collapse:collapse; width:100%; max-width:760px; background:#fff;">
<tr style="background:#dfe6ef;"><th style="padding:8px; text-align:left;">번호</th><th style="padding:8px; text-align:left;">제목</th><th style="padding:8px; text-align:left;">버전</th><th style="padding:8px; text-align:left;">등록일</th></tr>
<tr><td style="padding:8px; border-top:1px solid #dfe6ef;">1206</td>
<td style="padding:8px; border-top:1px solid #dfe6ef;"><b>Parlo 클라이언트</b> &mdash; 애드온·설정·캐쉬·글꼴 백업 프로그램</td>
<td style="padding:8px; border-top:1px solid #dfe6ef;">1.2</td>
<td style="padding:8px; border-top:1px solid #dfe6ef;">2010-07-06</td></tr>
</table>
<p style="max-width:760px;">현재 배포 중인 Parlo 버전은 <b>1.2</b>입니다. 설치된 프로그램의 버전이 다르면 배포판의 Parlo 1.2를 받아 설치한 뒤 다시 실행해 주세요.</p>
</div>
</body>
</html>
)";
}

}  // namespace parlo::service
