#pragma once
// Opening web pages in the user's browser, and ending the process.
#include "platform/Desktop.h"

namespace parlo::ui {

// Shown, above the address, when no web browser could be started for a page.
inline constexpr const char* kNoBrowserText =
    "웹 브라우저를 열 수 없습니다. 아래 주소를 웹 브라우저에 입력하여 새 버전을 내려받으십시오.";

class QtDesktop : public Desktop {
public:
    // When no browser can be started, the address is shown in a message box instead (as plain,
    // selectable text), so the page still reaches the user.
    void OpenUrl(const std::string& url) override;
    void ExitProcess(int code) override;
};

}  // namespace parlo::ui
