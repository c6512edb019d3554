#include "net/MemberLogin.h"

#include <curl/curl.h>

#include "net/Http.h"
#include "net/TextHelpers.h"

namespace parlo {

namespace {

// Reply layout: 67 bytes not examined, the status, 18 bytes not examined, the text, 18 bytes.
constexpr size_t kStatusOffset = 67;
constexpr size_t kNameOffset = 87;     // after "OK"
constexpr size_t kMessageOffset = 88;  // after "ERR"
constexpr size_t kTrailer = 18;
constexpr size_t kMaxText = 200;

bool At(const std::string& s, size_t pos, const char* what) {
    return s.compare(pos, std::char_traits<char>::length(what), what) == 0;
}

}  // namespace

std::string PercentEncode(const std::string& text) {
    if (text.empty()) return {};
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::string BuildLoginForm(const std::string& clientCode, const std::string& id, const std::string& password) {
    return "code=" + clientCode + "&id=" + PercentEncode(id) + "&pw=" + PercentEncode(password);
}

LoginReply ReadLoginReply(const std::string& reply) {
    const size_t len = reply.size();
    LoginReply out;
    size_t from = 0;
    if (len >= kStatusOffset + 2 && At(reply, kStatusOffset, "OK")) {
        out.kind = LoginReply::Success;
        from = kNameOffset;
    } else if (len >= kStatusOffset + 3 && At(reply, kStatusOffset, "ERR")) {
        out.kind = LoginReply::Refused;
        from = kMessageOffset;
    } else {
        return {};
    }
    if (len < from + kTrailer) return {};
    const size_t count = len - from - kTrailer;
    if (count > kMaxText) return {};
    Utf8ToAnsi(reply.substr(from, count), out.text);
    return out;
}

std::optional<LoginReply> SendMemberLogin(const std::string& loginHost, const std::string& clientCode,
                                          const std::string& id, const std::string& password) {
    const std::string form = BuildLoginForm(clientCode, id, password);
    std::optional<std::string> reply = HttpRequest("https://" + loginHost + kLoginPath, 2, form.c_str());
    if (!reply) return std::nullopt;
    return ReadLoginReply(*reply);
}

}  // namespace parlo
