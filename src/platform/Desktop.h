#pragma once
// Desktop services the core asks for but cannot perform itself: opening a web page in the
// user's browser and ending the process. Behind an interface so tests can observe both.
#include <string>

namespace parlo {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void OpenUrl(const std::string& url) = 0;
    // Ends the process with the given code. Implementations for tests record and return.
    virtual void ExitProcess(int code) = 0;
};

}  // namespace parlo
