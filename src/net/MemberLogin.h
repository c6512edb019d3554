#pragma once
// The member login request to the portal and the reading of its fixed-offset reply.
#include <optional>
#include <string>

namespace parlo {

inline constexpr const char* kLoginPath = "/app/login";

// "code=<client code>&id=<id>&pw=<password>", id and password percent-encoded (a plain id looks
// the same as unescaped; "&", "=", "+" and "%" can no longer rewrite the form).
std::string BuildLoginForm(const std::string& clientCode, const std::string& id, const std::string& password);

struct LoginReply {
    enum Kind { Success, Refused, Unreadable } kind = Unreadable;
    // Success: the display name; Refused: the message. In the system code page; empty when the
    // UTF-8 text could not be converted.
    std::string text;
};

// Reads a reply at its fixed offsets: "OK" at 67 (name from 87 to L-19), "ERR" at 67 (message
// from 88 to L-19). A reply too short for its layout, or with a text over 200 bytes, is Unreadable.
LoginReply ReadLoginReply(const std::string& reply);

// HTTPS POST of the form to https://<loginHost>/app/login. Nothing when no reply came.
std::optional<LoginReply> SendMemberLogin(const std::string& loginHost, const std::string& clientCode,
                                          const std::string& id, const std::string& password);

// Percent-encodes with curl_easy_escape: letters, digits and "-._~" stay as they are.
std::string PercentEncode(const std::string& text);

}  // namespace parlo
