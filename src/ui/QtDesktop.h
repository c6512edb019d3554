#pragma once
// Opening web pages in the user's browser, and ending the process.
#include "platform/Desktop.h"

namespace parlo::ui {

class QtDesktop : public Desktop {
public:
    void OpenUrl(const std::string& url) override;
    void ExitProcess(int code) override;
};

}  // namespace parlo::ui
