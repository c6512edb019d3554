#include "commands/LoginFlow.h"

#include "app/AppContext.h"
#include "net/AccountQueries.h"
#include "net/MemberLogin.h"
#include "platform/Prompter.h"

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
    std::optional<LoginReply> reply = SendMemberLogin(ctx.config().loginHost, ctx.config().clientCode, id, password);
    if (!reply || reply->kind == LoginReply::Unreadable) {
        prompter.Message(kTemporaryFailureMessage, MessageKind::Failure);
        return LoginOutcome::FocusId;
    }
    if (reply->kind == LoginReply::Refused) {
        prompter.Message(reply->text, MessageKind::Failure);
        return LoginOutcome::FocusId;
    }
    ctx.SetUserId(id);
    ctx.SetPassword(password);
    ctx.SetDisplayName(reply->text);
    return LoginOutcome::Success;
}

}  // namespace parlo
