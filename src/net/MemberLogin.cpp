#include "net/MemberLogin.h"

#include "net/Http.h"
#include "net/TextHelpers.h"
#include "protocol/Protocol.h"

namespace parlo {

namespace {

// Reply layout: bytes not examined, the status, bytes not examined, the text, bytes not examined.
constexpr size_t kStatusOffset = protocol::kLoginLeadBytes;
constexpr size_t kNameOffset = kStatusOffset + protocol::kLoginStatusOk.size() + protocol::kLoginGapBytes;
constexpr size_t kMessageOffset = kStatusOffset + protocol::kLoginStatusRefused.size() + protocol::kLoginGapBytes;
constexpr size_t kTrailer = protocol::kLoginGapBytes;
constexpr size_t kMaxText = protocol::kLoginTextLimit;
// Just past the longest reply the layout allows: a longer one is unreadable all the same.
constexpr size_t kReplyCap = kMessageOffset + kMaxText + kTrailer + 1;

bool At(const std::string& s, size_t pos, std::string_view what) { return s.compare(pos, what.size(), what) == 0; }

std::string Field(std::string_view name, const std::string& value) { return std::string(name) + "=" + value; }

}  // namespace

std::string BuildLoginForm(const std::string& clientCode, const std::string& id, const std::string& password) {
    return Field(protocol::kLoginCodeField, clientCode) + "&" + Field(protocol::kLoginIdField, PercentEncode(id)) +
           "&" + Field(protocol::kLoginPasswordField, PercentEncode(password));
}

LoginAnswer ReadLoginReply(const std::string& reply) {
    const size_t len = reply.size();
    LoginAnswer out{LoginCode::Unreadable, {}};
    size_t from = 0;
    if (len >= kStatusOffset + protocol::kLoginStatusOk.size() && At(reply, kStatusOffset, protocol::kLoginStatusOk)) {
        out.result = LoginCode::Success;
        from = kNameOffset;
    } else if (len >= kStatusOffset + protocol::kLoginStatusRefused.size() &&
               At(reply, kStatusOffset, protocol::kLoginStatusRefused)) {
        out.result = LoginCode::Refused;
        from = kMessageOffset;
    } else {
        return out;
    }
    if (len < from + kTrailer || len - from - kTrailer > kMaxText) return {LoginCode::Unreadable, {}};
    // Kept in UTF-8 like every text inside; the front ends convert where they show it.
    Utf8ToAnsi(reply.substr(from, len - from - kTrailer), out.text, kTextCodePage);
    return out;
}

LoginAnswer SendMemberLogin(const std::string& loginHost, const std::string& clientCode, const std::string& id,
                            const std::string& password) {
    const std::string form = BuildLoginForm(clientCode, id, password);
    const HttpReply reply =
        HttpRequest("https://" + loginHost + std::string(protocol::kLoginPath), HttpVerb::Post, form, kReplyCap);
    if (!reply.text) return {{LoginCode::NoReply, ReplyCause(reply, "no reply text")}, {}};
    // A reply past the cap is not read from its first part.
    if (reply.result.Is(HttpCode::Cut)) return {{LoginCode::Unreadable, ReplyCause(reply, "reply too long")}, {}};
    LoginAnswer answer = ReadLoginReply(*reply.text);
    if (answer.result.Is(LoginCode::Refused)) answer.result.cause = ReplyCause(reply, "the login was refused");
    if (answer.result.Is(LoginCode::Unreadable))
        answer.result.cause =
            ReplyCause(reply, "reply not understood (" + std::to_string(reply.text->size()) + " bytes)");
    return answer;
}

}  // namespace parlo
