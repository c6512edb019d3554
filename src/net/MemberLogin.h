#pragma once
// The member login request to the portal and the reading of its fixed-offset reply.
#include <string>

#include "base/Result.h"

namespace parlo {

// "code=<client code>&id=<id>&pw=<password>", id and password percent-encoded (a plain id looks
// the same as unescaped; "&", "=", "+" and "%" can no longer rewrite the form).
std::string BuildLoginForm(const std::string& clientCode, const std::string& id, const std::string& password);

enum class LoginCode {
    Success,     // the text is the member's display name
    Refused,     // the text is the service's message
    Unreadable,  // neither status, or a layout the reply is too short or too long for
    NoReply,     // no reply text came
};

struct LoginAnswer {
    Result<LoginCode> result;  // cause for --verbose unless Success; never the form
    // Success: the display name; Refused: the message. In the system code page; empty when the
    // UTF-8 text could not be converted.
    std::string text;
};

// Reads a reply at its fixed offsets: "OK" at 67 (name from 87 to L-19), "ERR" at 67 (message
// from 88 to L-19). A reply too short for its layout, or with a text over 200 bytes, is Unreadable.
LoginAnswer ReadLoginReply(const std::string& reply);

// HTTPS POST of the form to the member login host.
LoginAnswer SendMemberLogin(const std::string& loginHost, const std::string& clientCode, const std::string& id,
                            const std::string& password);

}  // namespace parlo
