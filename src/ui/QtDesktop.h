#pragma once
// Opening web pages in the user's browser, and ending the process.
#include "platform/Desktop.h"

namespace parlo::ui {

class QtDesktop : public Desktop {
public:
    // When no browser can be started, the address is shown in a message box instead (as plain,
    // selectable text), so the page still reaches the user.
    void OpenUrl(const std::string& url) override;
    void ExitProcess(int code) override;
};

}  // namespace parlo::ui
