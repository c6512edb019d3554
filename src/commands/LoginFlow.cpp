/*
 * Checks the id, then the password, then sends the login, and writes to the context only after a
 * successful reply. Each earlier exit shows one message and names the field to focus.
 */
#include "commands/LoginFlow.h"

#include "app/AppContext.h"
#include "base/Prompter.h"
#include "commands/Wording.h"
#include "net/MemberLogin.h"

namespace parlo {

LoginOutcome OnLogin(AppContext& ctx, const std::string& id, const std::string& password, Prompter& prompter) {
    if (id.empty()) {
        prompter.Message(kEnterIdMessage, MessageKind::Information);
        return LoginOutcome::FocusId;
    }
    if (password.empty()) {
        prompter.Message(kEnterPasswordMessage, MessageKind::Information);
        return LoginOutcome::FocusPassword;
    }
    const LoginAnswer answer = SendMemberLogin(ctx.config().loginHost, ctx.config().clientCode, id, password);
    // answer.text depends on the code: the message to show on Refused, the member's display name
    // on Success.
    switch (answer.result.code) {
        case LoginCode::Success: break;
        case LoginCode::Refused: ShowFailure(prompter, answer.text, answer.result.cause); return LoginOutcome::FocusId;
        case LoginCode::Unreadable:
        case LoginCode::NoReply:
            ShowFailure(prompter, kTemporaryFailureMessage, answer.result.cause);
            return LoginOutcome::FocusId;
    }
    // Only Success gets here, so a failed login leaves the context's earlier values untouched.
    ctx.SetUserId(id);
    ctx.SetPassword(password);
    ctx.SetDisplayName(answer.text);
    return LoginOutcome::Success;
}

}  // namespace parlo
