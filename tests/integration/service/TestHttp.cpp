#include "TestHttp.h"

#include <curl/curl.h>

#include "platform/AsciiCase.h"

namespace parlo::test {

// Returns the first match, ignoring case, without its leading spaces. The status line has no colon
// and is passed over. A missing header and an empty one both give "".
std::string HttpReply::Header(const std::string& name) const {
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos) end = headers.size();
        const std::string_view line(headers.data() + pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualNoCase(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        pos = end + 2;
    }
    return {};
}

std::optional<HttpReply> TestHttp::Get(const std::string& path, const std::vector<std::string>& headers) const {
    return Perform(path, nullptr, {}, headers);
}

std::optional<HttpReply> TestHttp::Post(const std::string& path, const std::string& body,
                                        const std::string& type) const {
    return Perform(path, &body, type, {});
}

std::optional<HttpReply> TestHttp::Perform(const std::string& path, const std::string* body, const std::string& type,
                                           const std::vector<std::string>& headers) const {
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    HttpReply reply;
    auto append = +[](char* p, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
    };
    const std::string url =
        std::string(caFile_.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for timeouts, which matters when tests send from several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        // The explicit size lets the body contain NUL bytes. libcurl does not copy the body, so it
        // must live until the transfer is done.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        list = curl_slist_append(list, ("Content-Type: " + type).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // An error status such as 404 is still a reply. nullopt means that the transfer failed or
    // timed out, even if part of the body had arrived.
    if (rc != CURLE_OK || status == 0) return std::nullopt;
    reply.status = static_cast<int>(status);
    return reply;
}

}  // namespace parlo::test
