#pragma once
// The login dialog's OnLogin logic, without the dialog.
#include <string>

#include "commands/Texts.h"

namespace parlo {

class AppContext;
class Prompter;

enum class LoginOutcome {
    Success,        // userId, password and displayName are set in the context
    FocusId,        // a message was shown; focus the id field
    FocusPassword,  // a message was shown; focus the password field
};

// Checks the two texts, posts the login and reads the reply; messages go to `prompter`.
// Nothing is stored in the context on failure.
LoginOutcome OnLogin(AppContext& ctx, const std::string& id, const std::string& password, Prompter& prompter);

}  // namespace parlo
