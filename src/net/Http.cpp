#include "net/Http.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "protocol/Protocol.h"

namespace parlo {

namespace {

std::mutex g_settingsMutex;
HttpSettings g_settings;
std::atomic<bool> g_aborted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Replies of HttpRequest are read in pieces of this size; a NUL ends a piece's contribution.
constexpr size_t kTextPiece = 1023;
// A download keeps at most about this much received body waiting for Read.
constexpr size_t kDownloadBuffer = 256 * 1024;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// What all transfers of the process share. The DNS cache and the TLS sessions sit in one share
// handle under a lock per kind of data. Connections do not: curl does not support a shared
// connection cache used by several threads at once. They stay in the connection cache of a multi
// handle instead, and a transfer borrows a whole multi handle from the idle ones, so that no two
// threads ever drive the same one and a request after another finds the connection it left.
struct Network {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex idleMutex;
    std::vector<CURLM*> idle;  // the last one given back is lent first: it holds the newest connections
};

// Idle multi handles kept with their connections: one per download thread of a restore.
constexpr size_t kIdleMultis = 4;
// An upload takes a kept connection only if it has been idle for no more than this many whole
// seconds (curl counts whole seconds): under 2 s.
constexpr long kUploadConnectionAge = 1;
// Connections one multi handle keeps open (one per host it has talked to).
constexpr long kConnectionsPerMulti = 4;

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<Network*>(user)->locks[data].lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<Network*>(user)->locks[data].unlock();
}

// Made once, by StartNetwork, and kept to the end of the process: transfers on other threads may
// still be running while it ends. Null when curl cannot be started.
Network* MakeNetwork() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    auto* n = new Network;
    n->share = curl_share_init();
    const bool ok = n->share && curl_share_setopt(n->share, CURLSHOPT_USERDATA, n) == CURLSHE_OK &&
                    curl_share_setopt(n->share, CURLSHOPT_LOCKFUNC, LockShared) == CURLSHE_OK &&
                    curl_share_setopt(n->share, CURLSHOPT_UNLOCKFUNC, UnlockShared) == CURLSHE_OK &&
                    curl_share_setopt(n->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                    curl_share_setopt(n->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) {
        if (n->share) curl_share_cleanup(n->share);
        delete n;
        return nullptr;
    }
    return n;
}

Network* TheNetwork() {
    static Network* const network = MakeNetwork();
    return network;
}

// A multi handle lent to one transfer, given back with its connection cache when the transfer
// has left it.
class MultiLease {
public:
    MultiLease() = default;
    MultiLease(const MultiLease&) = delete;
    MultiLease& operator=(const MultiLease&) = delete;
    ~MultiLease() { GiveBack(); }

    bool Take() {
        Network* n = TheNetwork();
        if (!n) return false;
        {
            std::lock_guard lock(n->idleMutex);
            if (!n->idle.empty()) {
                multi_ = n->idle.back();
                n->idle.pop_back();
                return true;
            }
        }
        multi_ = curl_multi_init();
        if (multi_ && curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kConnectionsPerMulti) != CURLM_OK) {
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
        return multi_ != nullptr;
    }

    // Only once no easy handle is left in it.
    void GiveBack() {
        if (!multi_) return;
        CURLM* m = multi_;
        multi_ = nullptr;
        if (Network* n = TheNetwork()) {
            std::lock_guard lock(n->idleMutex);
            if (n->idle.size() < kIdleMultis) {
                n->idle.push_back(m);
                return;
            }
        }
        curl_multi_cleanup(m);  // closes the connections it held
    }

    CURLM* get() const { return multi_; }
    explicit operator bool() const { return multi_ != nullptr; }

private:
    CURLM* multi_ = nullptr;
};

// Takes `easy` out of `multi`. Only a transfer that ended whole leaves its connection for the
// next one; after a failure, an abort, a cut or a body left unread it is closed. curl closes it
// itself in those cases; forbidding reuse says so where it cannot be missed.
void Detach(CURLM* multi, CURL* easy, bool whole) {
    if (!whole) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_multi_remove_handle(multi, easy);
}

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

struct CurlText {
    void operator()(char* t) const { curl_free(t); }
};

template <typename T>
bool Set(CURL* h, CURLoption option, T value) {
    return curl_easy_setopt(h, option, value) == CURLE_OK;
}

// Ends a transfer once fewer than `minBytes` moved either way within the stall limit: the window
// starts again each time that many have moved. curl's own low-speed check (also set) averages
// over a window of several seconds and sees a trickle as alive. Time the caller spends away
// between Read or Write calls does not count: Leave when a drive ends, Back when the next begins.
struct StallWatch {
    std::chrono::steady_clock::duration limit{};
    curl_off_t minBytes = 1;
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point leftAt{};
    curl_off_t windowMoved = 0;  // bytes moved when the window started
    curl_off_t moved = 0;
    bool away = false;
    bool fired = false;

    void Leave() {
        leftAt = std::chrono::steady_clock::now();
        away = true;
    }
    void Back() {
        if (away) windowStart += std::chrono::steady_clock::now() - leftAt;
        away = false;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* w = static_cast<StallWatch*>(user);
        if (g_aborted.load(std::memory_order_relaxed)) return 1;
        const auto now = std::chrono::steady_clock::now();
        w->moved = down + up;
        if (w->moved - w->windowMoved >= w->minBytes) {
            w->windowMoved = w->moved;
            w->windowStart = now;
            return 0;
        }
        w->fired = now - w->windowStart >= w->limit;
        return w->fired ? 1 : 0;
    }
};

// A connection now outlives its request: a program started meanwhile must not inherit it and
// keep it open.
int OnSocket(void*, curl_socket_t fd, curlsocktype) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

// curl's error text for a failed transfer: the buffer's detail when there is one.
std::string CurlCause(CURLcode code, const char* errorText, const StallWatch& stall, long stallSeconds) {
    if (code == CURLE_ABORTED_BY_CALLBACK && !stall.fired) return "interrupted";
    if (stall.fired)
        return "fewer than " + std::to_string(stall.minBytes) + " bytes moved in " + std::to_string(stallSeconds) +
               " s";
    std::string text = curl_easy_strerror(code);
    if (errorText && *errorText && text != errorText) text += " (" + std::string(errorText) + ")";
    return text;
}

// What every transfer shares: the process's DNS cache and TLS sessions, verified TLS, the
// time-outs, no signals (several threads use curl at once), no redirects, only the two web
// protocols, and curl's error text in `errorText`.
bool SetCommonOptions(CURL* h, const HttpSettings& s, const char* protocols, StallWatch& stall, char* errorText) {
    stall.limit = std::chrono::seconds(std::max(1L, s.stallSeconds));
    stall.minBytes = std::max(1L, s.stallBytes);
    stall.windowStart = std::chrono::steady_clock::now();
    errorText[0] = '\0';
    Network* network = TheNetwork();
    bool ok = network && Set(h, CURLOPT_SHARE, network->share) && Set(h, CURLOPT_ERRORBUFFER, errorText) &&
              Set(h, CURLOPT_SOCKOPTFUNCTION, OnSocket) && Set(h, CURLOPT_NOSIGNAL, 1L) &&
              Set(h, CURLOPT_PROTOCOLS_STR, protocols) && Set(h, CURLOPT_NOPROGRESS, 0L) &&
              Set(h, CURLOPT_XFERINFOFUNCTION, StallWatch::OnProgress) && Set(h, CURLOPT_XFERINFODATA, &stall) &&
              Set(h, CURLOPT_FOLLOWLOCATION, 0L) && Set(h, CURLOPT_SSL_VERIFYPEER, 1L) &&
              Set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
              Set(h, CURLOPT_CONNECTTIMEOUT, std::max(1L, s.connectTimeoutSeconds)) &&
              Set(h, CURLOPT_LOW_SPEED_LIMIT, 1L) && Set(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, s.stallSeconds));
    if (ok && !s.caFile.empty()) ok = Set(h, CURLOPT_CAINFO, s.caFile.c_str());
    return ok;
}

// Texts that end up inside the request head must not break a line.
bool IsOneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

bool AppendHeader(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// A host of "name" or "name:port" only: anything that would change the meaning of the URL
// formed around it (user info, a path, a query) is refused.
bool IsPlainHost(const std::string& host) {
    if (host.empty()) return false;
    return std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return c <= ' ' || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c >= 0x7f;
    });
}

// A URL as curl writes it back; nothing when it cannot.
std::optional<std::string> UrlText(CURLU* url) {
    char* written = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &written, 0) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, CurlText> owned(written);
    return std::string(written);
}

// "http://host" + path as curl writes the URL back; nothing when the parts do not form a URL.
std::optional<std::string> PlainUrl(const std::string& host, const std::string& path) {
    if (!IsPlainHost(host) || path.empty() || path[0] != '/') return std::nullopt;
    UrlHandle url(curl_url());
    if (!url) return std::nullopt;
    const std::string text = "http://" + host + path;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;
    return UrlText(url.get());
}

// A request as causes name it: the method and the URL without its query, whose values may
// name a member.
std::string RequestLine(const char* method, const std::string& url) {
    return std::string(method) + " " + url.substr(0, url.find('?'));
}

// Appends a reply to text the way it is read in fixed pieces into a NUL-terminated buffer, up
// to `cap` characters.
struct TextReply {
    std::string text;
    size_t cap = 0;
    size_t pieceFill = 0;
    bool pieceEnded = false;
    bool cut = false;

    // False once the text would grow past the cap: the rest of the reply is not read.
    bool Add(const char* data, size_t size) {
        while (size > 0) {
            const size_t take = std::min(size, kTextPiece - pieceFill);
            if (!pieceEnded) {
                const void* nul = std::memchr(data, 0, take);
                const size_t keep = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : take;
                const size_t room = cap - text.size();
                if (keep > room) {
                    text.append(data, room);
                    cut = true;
                    return false;
                }
                text.append(data, keep);
                pieceEnded = nul != nullptr;
            }
            pieceFill += take;
            data += take;
            size -= take;
            if (pieceFill == kTextPiece) {
                pieceFill = 0;
                pieceEnded = false;
            }
        }
        return true;
    }
};

size_t OnTextReply(char* data, size_t, size_t size, void* user) {
    return static_cast<TextReply*>(user)->Add(data, size) ? size : 0;
}

bool IsEndOfHeaders(const char* line, size_t size) {
    return (size == 2 && line[0] == '\r' && line[1] == '\n') || (size == 1 && line[0] == '\n');
}

// One easy handle inside a multi handle lent to it, driven from the calling thread.
struct Transfer {
    HeaderList headers;
    MultiLease multi;
    EasyHandle easy;
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool headersDone = false;
    StallWatch stall;
    long stallSeconds = 60;
    char errorText[CURL_ERROR_SIZE] = {};
    std::string request;  // for causes
    std::string cause;    // why the last step failed

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (multi && easy && added) Detach(multi.get(), easy.get(), done && result == CURLE_OK);
        easy.reset();  // before the multi handle goes back to the pool
    }

    Result<OpenCode> Failure(OpenCode code, std::string why) {
        cause = request + ": " + why;
        return {code, cause};
    }

    // What both streamed requests set up first: the handles, the URL http://host + path, the
    // shared options, the agent and the header callback.
    Result<OpenCode> Prepare(const char* method, const std::string& agent, const std::string& host,
                             const std::string& path) {
        request = RequestLine(method, "http://" + host + path);
        if (!StartNetwork()) return Failure(OpenCode::NoHandle, "the network layer cannot be started");
        easy.reset(curl_easy_init());
        if (!easy || !multi.Take()) return Failure(OpenCode::NoHandle, "no curl handle");
        const std::optional<std::string> url = PlainUrl(host, path);
        if (!url) return Failure(OpenCode::BadAddress, "not a usable address");
        request = RequestLine(method, *url);
        if (TransfersAborted()) return Failure(OpenCode::NotSent, "interrupted");
        const HttpSettings settings = GetHttpSettings();
        stallSeconds = std::max(1L, settings.stallSeconds);
        CURL* h = easy.get();
        const bool ok = IsOneLine(agent) && SetCommonOptions(h, settings, "http", stall, errorText) &&
                        Set(h, CURLOPT_URL, url->c_str()) && Set(h, CURLOPT_USERAGENT, agent.c_str()) &&
                        Set(h, CURLOPT_HEADERFUNCTION, OnHeaderLine) && Set(h, CURLOPT_HEADERDATA, this) &&
                        // No accepted types: curl's own "Accept: */*" goes.
                        AppendHeader(headers, "Accept:") && Set(h, CURLOPT_HTTPHEADER, headers.get());
        if (!ok) return Failure(OpenCode::NotSetUp, "the request cannot be set up");
        return OpenCode::Open;
    }

    bool Attach() {
        added = curl_multi_add_handle(multi.get(), easy.get()) == CURLM_OK;
        return added;
    }

    void Fail(CURLcode code) {
        done = true;
        result = code;
        if (code != CURLE_OK) cause = request + ": " + CurlCause(code, errorText, stall, stallSeconds);
    }

    void CollectEnd() {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy.get()) Fail(msg->data.result);
        }
    }

    // One round: let curl move what it can; when that changed nothing the caller waits for,
    // sleep in curl_multi_poll until a socket or one of curl's timers needs attention.
    template <typename Ready>
    void RunUntil(Ready ready) {
        stall.Back();
        struct Away {
            StallWatch& w;
            ~Away() { w.Leave(); }
        } away{stall};
        while (!done) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return Fail(CURLE_RECV_ERROR);
            CollectEnd();
            if (done || ready()) return;
            if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) return Fail(CURLE_RECV_ERROR);
        }
    }

    // Called from the header callback: the reply's headers are complete once the blank line
    // after a final (not 1xx) status arrived.
    void HeaderLine(const char* line, size_t size) {
        if (!IsEndOfHeaders(line, size)) return;
        const long code = ResponseCode();
        if (code < 100 || code >= 200) headersDone = true;
    }

    long ResponseCode() const {
        long code = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    static size_t OnHeaderLine(char* line, size_t, size_t size, void* user) {
        static_cast<Transfer*>(user)->HeaderLine(line, size);
        return size;
    }
};

std::string StatusText(long status) { return "HTTP status " + std::to_string(status); }

// curl_easy_perform in a multi handle from the pool, driven the way curl drives its own: the
// connection it leaves behind is there for the next request on any thread.
CURLcode PerformPooled(CURL* h) {
    MultiLease multi;
    if (!multi.Take()) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                done = true;
                result = msg->data.result;
            }
        }
        if (!done && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    Detach(multi.get(), h, done && result == CURLE_OK);
    return result;
}

}  // namespace

void SetHttpSettings(const HttpSettings& settings) {
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

HttpSettings GetHttpSettings() {
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

bool StartNetwork() { return TheNetwork() != nullptr; }

void AbortAllTransfers() { g_aborted.store(true, std::memory_order_relaxed); }

void ResumeTransfers() { g_aborted.store(false, std::memory_order_relaxed); }

HttpSettings WithTestLimits(HttpSettings settings) {
    const char* env = std::getenv("PARLO_TEST_NET_LIMITS");
    if (!env) return settings;
    std::string_view rest(env);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        const long value = std::strtol(std::string(item.substr(eq + 1)).c_str(), nullptr, 10);
        if (value <= 0) continue;
        const std::string_view key = item.substr(0, eq);
        if (key == "deadline")
            settings.requestDeadlineSeconds = value;
        else if (key == "stall")
            settings.stallSeconds = value;
        else if (key == "connect")
            settings.connectTimeoutSeconds = value;
    }
    return settings;
}

bool TransfersAborted() { return g_aborted.load(std::memory_order_relaxed); }

std::string ReplyCause(const HttpReply& reply, std::string_view what) {
    const bool wireFailed = !reply.result.Is(HttpCode::Ok) && !reply.result.Is(HttpCode::Cut);
    if (wireFailed && !reply.text) return reply.result.cause;
    std::string cause = reply.request + ": " + std::string(what);
    if (reply.status != 0) cause += " (" + StatusText(reply.status) + ")";
    return cause;
}

HttpReply HttpRequest(const std::string& url, HttpVerb verb, std::string_view body, size_t cap) {
    HttpReply reply;
    const char* method = verb == HttpVerb::Get ? "GET" : "POST";
    reply.request = RequestLine(method, url);
    auto fail = [&](HttpCode code, const std::string& why) {
        reply.result = {code, reply.request + ": " + why};
        return reply;
    };
    if (!StartNetwork()) return fail(HttpCode::NoNetwork, "the network layer cannot be started");
    if (TransfersAborted()) return fail(HttpCode::Interrupted, "interrupted");
    const bool secure = url.compare(0, 5, "https") == 0;

    // The scheme and the default port follow the "https" test, not curl's reading of the URL.
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return fail(HttpCode::BadUrl, "not a usable URL");
    char* port = nullptr;
    const bool hasPort = curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK;
    curl_free(port);
    if (curl_url_set(parsed.get(), CURLUPART_SCHEME, secure ? "https" : "http", 0) != CURLUE_OK ||
        (!hasPort && curl_url_set(parsed.get(), CURLUPART_PORT, secure ? "443" : "80", 0) != CURLUE_OK) ||
        curl_url_set(parsed.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return fail(HttpCode::BadUrl, "not a usable URL");
    if (const std::optional<std::string> sent = UrlText(parsed.get())) reply.request = RequestLine(method, *sent);

    HeaderList headers;
    std::vector<std::string> lines{"Accept: text/*"};
    if (!secure) lines.push_back("User-Agent: " + std::string(protocol::kPlainRequestAgent));
    lines.push_back("Content-type: application/x-www-form-urlencoded");
    if (!secure) lines.push_back("Content-length: " + std::to_string(body.size()));
    lines.push_back("Expect:");  // no 100-continue round trip
    for (const auto& line : lines) {
        if (!AppendHeader(headers, line)) return fail(HttpCode::NotSetUp, "the request cannot be set up");
    }

    EasyHandle easy(curl_easy_init());
    if (!easy) return fail(HttpCode::NotSetUp, "no curl handle");
    CURL* h = easy.get();
    TextReply text;
    text.cap = cap;
    StallWatch stall;
    char errorText[CURL_ERROR_SIZE];
    const HttpSettings settings = GetHttpSettings();
    const std::string agent(protocol::kTransferAgent);
    const std::string bodyText(body);
    bool ok = SetCommonOptions(h, settings, "http,https", stall, errorText) && Set(h, CURLOPT_CURLU, parsed.get()) &&
              Set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
              Set(h, CURLOPT_USERAGENT, agent.c_str()) && Set(h, CURLOPT_HTTPHEADER, headers.get()) &&
              Set(h, CURLOPT_WRITEFUNCTION, OnTextReply) && Set(h, CURLOPT_WRITEDATA, &text) &&
              Set(h, CURLOPT_TIMEOUT, std::max(1L, settings.requestDeadlineSeconds));
    if (ok && verb == HttpVerb::Post) {
        ok = Set(h, CURLOPT_POST, 1L) &&
             Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyText.size())) &&
             Set(h, CURLOPT_POSTFIELDS, bodyText.c_str());
    } else if (ok && !bodyText.empty()) {
        // A GET that carries a body, as the form text is sent whatever the verb.
        ok = Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyText.size())) &&
             Set(h, CURLOPT_POSTFIELDS, bodyText.c_str()) && Set(h, CURLOPT_CUSTOMREQUEST, "GET");
    }
    if (!ok) return fail(HttpCode::NotSetUp, "the request cannot be set up");

    const CURLcode done = PerformPooled(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    const bool interrupted = TransfersAborted() || (done == CURLE_ABORTED_BY_CALLBACK && !stall.fired);
    if (interrupted) {
        // Whatever arrived before is not the reply: the run is being ended.
        reply.result = {HttpCode::Interrupted, reply.request + ": interrupted"};
        return reply;
    }
    if (text.cut) {
        reply.result = {HttpCode::Cut, reply.request + ": read stopped at " + std::to_string(cap) + " characters"};
    } else if (done != CURLE_OK) {
        reply.result = {HttpCode::Failed,
                        reply.request + ": " + CurlCause(done, errorText, stall, std::max(1L, settings.stallSeconds))};
        // Too slow or past the deadline: the part that came is not an answer. Other failures keep
        // whatever text arrived before them.
        if (stall.fired || done == CURLE_OPERATION_TIMEDOUT) return reply;
    }
    if (!text.text.empty()) reply.text = std::move(text.text);
    return reply;
}

// ---------------------------------------------------------------------------------------------

struct HttpDownload::Impl : Transfer {
    std::string buffer;  // received body bytes not yet read; consumed from `readPos`
    size_t readPos = 0;
    bool paused = false;

    // A caller that stops at the expected size leaves the transfer a step short of its end once
    // the last bytes came in after a pause: that step is taken here, without waiting, so that the
    // connection stays for the next download. Anything not ended by then closes the connection.
    ~Impl() {
        if (!added || done || paused || !headersDone) return;
        for (int round = 0; round < 2 && !done; ++round) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
            CollectEnd();
        }
    }

    size_t Pending() const { return buffer.size() - readPos; }

    // The first value of the reply header `name`, as it came; empty when there is none.
    std::string Header(const char* name) const {
        if (!headersDone) return {};
        curl_header* header = nullptr;
        if (curl_easy_header(easy.get(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return {};
        return header->value;
    }

    size_t Receive(const char* data, size_t size) {
        if (Pending() >= kDownloadBuffer) {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (readPos == buffer.size()) {
            buffer.clear();
            readPos = 0;
        }
        buffer.append(data, size);
        return size;
    }

    static size_t OnData(char* data, size_t, size_t size, void* user) {
        return static_cast<Impl*>(user)->Receive(data, size);
    }
};

HttpDownload::HttpDownload() = default;

HttpDownload::~HttpDownload() = default;

Result<OpenCode> HttpDownload::Open(const std::string& agent, const std::string& host, const std::string& path,
                                    const HttpValidators& validators) {
    impl_ = std::make_unique<Impl>();
    Impl& d = *impl_;
    if (Result<OpenCode> r = d.Prepare("GET", agent, host, path); !r.Is(OpenCode::Open)) return r;

    CURL* h = d.easy.get();
    // The validators go into the request head: each must stay one header line.
    auto addValidator = [&d](const char* name, const std::string& value) {
        return value.empty() || (IsOneLine(value) && AppendHeader(d.headers, name + value));
    };
    if (!addValidator("If-None-Match: ", validators.etag) ||
        !addValidator("If-Modified-Since: ", validators.lastModified) || !Set(h, CURLOPT_HTTPHEADER, d.headers.get()))
        return d.Failure(OpenCode::NotSetUp, "the request cannot be set up");
    const bool ok = Set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
                    Set(h, CURLOPT_HTTPGET, 1L) && Set(h, CURLOPT_BUFFERSIZE, 64L * 1024) &&
                    Set(h, CURLOPT_WRITEFUNCTION, Impl::OnData) && Set(h, CURLOPT_WRITEDATA, &d) && d.Attach();
    if (!ok) return d.Failure(OpenCode::NotSetUp, "the request cannot be set up");

    d.RunUntil([&d] { return d.headersDone; });
    if (!d.headersDone) {
        if (d.cause.empty()) d.cause = d.request + ": no reply";
        return {OpenCode::NotSent, d.cause};
    }
    return OpenCode::Open;
}

long HttpDownload::Status() const { return impl_ && impl_->headersDone ? impl_->ResponseCode() : 0; }

int64_t HttpDownload::ContentLength() const {
    curl_off_t length = -1;
    if (!impl_ || !impl_->headersDone ||
        curl_easy_getinfo(impl_->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length < 0 ? -1 : static_cast<int64_t>(length);
}

long HttpDownload::Read(char* buffer, size_t size) {
    if (!impl_ || !impl_->headersDone) return -1;
    Impl& d = *impl_;
    if (size == 0) return 0;
    for (;;) {
        if (d.Pending() > 0) {
            const size_t n = std::min({size, d.Pending(), static_cast<size_t>(1) << 30});
            std::memcpy(buffer, d.buffer.data() + d.readPos, n);
            d.readPos += n;
            return static_cast<long>(n);
        }
        if (d.done) return d.result == CURLE_OK ? 0 : -1;
        if (d.paused) {
            // Everything buffered was read: let curl hand over what it held back.
            d.paused = false;
            if (curl_easy_pause(d.easy.get(), CURLPAUSE_CONT) != CURLE_OK) d.Fail(CURLE_RECV_ERROR);
            continue;
        }
        d.RunUntil([&d] { return d.Pending() > 0 || d.paused; });
    }
}

std::string HttpDownload::ETag() const { return impl_ ? impl_->Header("ETag") : std::string(); }

std::string HttpDownload::LastModified() const { return impl_ ? impl_->Header("Last-Modified") : std::string(); }

std::string HttpDownload::Cause() const { return impl_ ? impl_->cause : std::string(); }

std::string HttpDownload::Request() const { return impl_ ? impl_->request : std::string(); }

void HttpDownload::Close() { impl_.reset(); }

// ---------------------------------------------------------------------------------------------

struct HttpUpload::Impl : Transfer {
    int64_t total = 0;
    int64_t written = 0;
    const char* pending = nullptr;  // the caller's bytes of the Write in progress
    size_t pendingLeft = 0;
    bool opened = false;  // Open succeeded
    bool bodyAsked = false;
    bool paused = false;
    bool failed = false;
    long status = 0;

    size_t Supply(char* out, size_t room) {
        bodyAsked = true;
        if (pendingLeft == 0) {
            paused = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t n = std::min(room, pendingLeft);
        std::memcpy(out, pending, n);
        pending += n;
        pendingLeft -= n;
        return n;
    }

    void Resume() {
        if (!paused) return;
        paused = false;
        if (curl_easy_pause(easy.get(), CURLPAUSE_CONT) != CURLE_OK) Fail(CURLE_SEND_ERROR);
    }

    bool Refuse(const std::string& why) {
        failed = true;
        if (cause.empty()) cause = request + ": " + why;
        return false;
    }

    static size_t OnBody(char* out, size_t size, size_t count, void* user) {
        return static_cast<Impl*>(user)->Supply(out, size * count);
    }

    // Nobody reads the reply body; only its status is kept.
    static size_t OnReply(char*, size_t, size_t size, void*) { return size; }
};

HttpUpload::HttpUpload() = default;

HttpUpload::~HttpUpload() = default;

Result<OpenCode> HttpUpload::Open(const std::string& agent, const std::string& host, const std::string& path,
                                  const std::string& headerLine, int64_t totalLength) {
    impl_ = std::make_unique<Impl>();
    Impl& u = *impl_;
    u.total = totalLength;
    if (Result<OpenCode> r = u.Prepare("POST", agent, host, path); !r.Is(OpenCode::Open)) return r;

    CURL* h = u.easy.get();
    const bool ok = totalLength >= 0 && Set(h, CURLOPT_POST, 1L) &&
                    Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(totalLength)) &&
                    Set(h, CURLOPT_READFUNCTION, Impl::OnBody) && Set(h, CURLOPT_READDATA, &u) &&
                    Set(h, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024) && Set(h, CURLOPT_WRITEFUNCTION, Impl::OnReply) &&
                    // curl sends a request again on a fresh connection when a kept one turns out
                    // to have been closed by the server, but the body bytes handed over cannot be
                    // given twice: only a connection too young for the server's idle limit is taken.
                    Set(h, CURLOPT_MAXAGE_CONN, kUploadConnectionAge);
    if (!ok) return u.Failure(OpenCode::NotSetUp, "the request cannot be set up");

    // The line must stay one header line: a CR or LF inside it would smuggle in others.
    if (headerLine.empty() || !IsOneLine(headerLine) || !AppendHeader(u.headers, headerLine) ||
        !AppendHeader(u.headers, "Expect:") || !Set(h, CURLOPT_HTTPHEADER, u.headers.get()))
        return u.Failure(OpenCode::HeaderRefused, "the header line cannot be added");
    if (!u.Attach()) return u.Failure(OpenCode::NotSent, "the request cannot be started");

    // Ready once curl asks for body bytes; an empty body has nothing to ask for, so then the
    // request is up once the reply has begun.
    u.RunUntil([&u] { return u.bodyAsked || (u.total == 0 && u.headersDone); });
    u.opened = u.bodyAsked || (u.total == 0 && (u.headersDone || (u.done && u.result == CURLE_OK)));
    if (u.opened) return OpenCode::Open;
    if (u.cause.empty()) u.cause = u.request + ": the request cannot be started";
    return {OpenCode::NotSent, u.cause};
}

bool HttpUpload::Write(const char* data, size_t size) {
    if (!impl_ || !impl_->opened || impl_->failed) return false;
    Impl& u = *impl_;
    if (size > static_cast<uint64_t>(u.total - u.written))
        return u.Refuse("more body bytes than the " + std::to_string(u.total) + " declared");
    if (size == 0) return !u.done || u.result == CURLE_OK;
    u.pending = data;
    u.pendingLeft = size;
    u.Resume();
    u.RunUntil([&u] { return u.pendingLeft == 0; });
    const size_t taken = size - u.pendingLeft;
    u.pending = nullptr;
    u.pendingLeft = 0;
    u.written += static_cast<int64_t>(taken);
    if (taken < size) return u.Refuse("the connection ended");
    return true;
}

bool HttpUpload::Finish() {
    if (!impl_ || !impl_->opened || impl_->failed) return false;
    Impl& u = *impl_;
    if (u.written != u.total)
        return u.Refuse(std::to_string(u.written) + " of " + std::to_string(u.total) + " declared bytes written");
    u.RunUntil([] { return false; });
    if (!u.done || u.result != CURLE_OK) return u.Refuse("the request cannot be ended");
    u.status = u.ResponseCode();
    return true;
}

long HttpUpload::Status() const { return impl_ ? impl_->status : 0; }

std::string HttpUpload::Cause() const { return impl_ ? impl_->cause : std::string(); }

std::string HttpUpload::Request() const { return impl_ ? impl_->request : std::string(); }

void HttpUpload::Close() { impl_.reset(); }

}  // namespace parlo
