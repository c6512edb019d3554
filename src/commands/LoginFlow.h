#pragma once
// The login dialog's OnLogin logic, without the dialog.
#include <string>

namespace parlo {

class AppContext;
class Prompter;

inline constexpr const char* kEnterIdMessage = "아이디를 입력하십시오.";
inline constexpr const char* kEnterPasswordMessage = "패스워드를 입력하십시오.";

enum class LoginOutcome {
    Success,        // userId, password and displayName are set in the context
    FocusId,        // a message was shown; focus the id field (1000)
    FocusPassword,  // a message was shown; focus the password field (1002)
};

// Checks the two texts, posts the login and reads the reply; messages go to `prompter`.
// Nothing is stored in the context on failure.
LoginOutcome OnLogin(AppContext& ctx, const std::string& id, const std::string& password, Prompter& prompter);

}  // namespace parlo
