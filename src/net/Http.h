#pragma once
// The HTTP layer over libcurl. Every request has its own easy handle; what the requests of the
// process share is made once by StartNetwork and is safe to use from any number of threads: the
// DNS cache, TLS sessions and the open connections. A request reuses an idle connection to its
// host and port that an earlier one left open (HTTP/1.1 keep-alive), on whatever thread that ran;
// requests running at the same time each have a connection of their own. Only a transfer that
// ended whole leaves its connection open: after a failure, a stall, the deadline, an abort, a
// read stopped at the cap or a body left unread, the connection is closed and the next request
// opens a new one. TLS certificates are always verified. Every operation tells how it went as a
// typed result whose cause ("<method> <url>: <curl's error text>") is for --verbose; none shows a
// message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace parlo {

struct HttpSettings {
    std::string caFile;               // extra CA bundle for a private CA; empty: system store
    long connectTimeoutSeconds = 20;  // a peer that never answers the connect
    long stallSeconds = 30;           // fewer than `stallBytes` moved in this long ends a transfer
    long stallBytes = 1024;
    long requestDeadlineSeconds = 15;  // the whole of one HttpRequest, connect included
};

// Process-wide settings, set at start-up from the configuration (and by tests).
void SetHttpSettings(const HttpSettings& settings);
HttpSettings GetHttpSettings();

// `settings` with the limits of $PARLO_TEST_NET_LIMITS ("deadline=S,stall=S,connect=S", any of
// them) in place of its own, so that tests of a whole program need not wait the real ones out.
HttpSettings WithTestLimits(HttpSettings settings);

// Starts the network layer once per process (curl_global_init, the shared DNS cache, TLS sessions
// and connections); every request calls it. False on failure.
bool StartNetwork();

// Ends every request and transfer of the process, running or still to come, within about a
// second (connect included): it fails with the cause "interrupted", and a request keeps no text
// of its reply. Async-signal-safe.
void AbortAllTransfers();
bool TransfersAborted();
// Lets requests run again after AbortAllTransfers (the window cancels one step and goes on).
// Call it once the aborted step has ended: a request that has not yet seen the abort would
// otherwise go on.
void ResumeTransfers();

enum class HttpVerb { Get, Post };

enum class HttpCode {
    Ok,           // the whole reply arrived
    Cut,          // reading stopped at the cap: the text holds the first `cap` characters
    NoNetwork,    // the network layer cannot be started
    BadUrl,       // the URL cannot be used
    NotSetUp,     // the request cannot be set up
    Failed,       // the exchange failed; the text holds whatever arrived before, except after a
                  // stall, the deadline or an abort, which keep none
    Interrupted,  // AbortAllTransfers ended it; no text
};

struct HttpReply {
    Result<HttpCode> result;
    std::optional<std::string> text;  // the reply body as text; nothing when no text came
    long status = 0;                  // the reply's status, 0 when none arrived
    std::string request;              // "<method> <scheme>://<host>:<port><path>", for causes
};

// The cause of a reply its caller cannot use: what went wrong on the wire, else `what` with the
// reply's status ("POST http://h:80/Morvel/html/auth.php: reply not understood (HTTP status 500)").
std::string ReplyCause(const HttpReply& reply, std::string_view what);

// One synchronous GET or POST of a complete http:// or https:// URL. The query part of the URL
// is not sent. `body` (empty: none) is sent as it is, for a GET too. The reply is read as text (a
// NUL byte ends the contribution of the 1023-byte piece it stands in) up to `cap` characters;
// reading stops there, so a reply of any size costs no more memory than the cap. The status is
// reported but does not change the text: an error page comes back like any other body. The
// whole exchange has the deadline of the settings; past it, or when fewer than the stall bytes
// moved in the stall time, it fails without text.
HttpReply HttpRequest(const std::string& url, HttpVerb verb, std::string_view body, size_t cap);

// How a streamed request got going. The numbers are the ones the workers show.
enum class OpenCode : int {
    Open = 0,
    NoHandle = -1,       // the network layer or a handle is missing
    BadAddress = -2,     // the host or the path cannot be used
    NotSetUp = -3,       // the request cannot be set up
    HeaderRefused = -4,  // the header line cannot be added
    NotSent = -5,        // the request cannot be sent or started: host unreachable, refused, time-out
};

// What a copy kept from an earlier download is known by: that reply's ETag() and
// LastModified(). A conditional GET sends them as If-None-Match and If-Modified-Since; an empty
// field is not sent.
struct HttpValidators {
    std::string etag, lastModified;
};

// An HTTP/1.1 GET whose body is read in chunks, optionally conditional.
class HttpDownload {
public:
    HttpDownload();
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    // Sends the request to http://`host``path` (host is "name" or "name:port", port 80 by
    // default) with the user agent `agent` and, when given, the validators, and waits for the
    // reply's head. A validator that is not one line is NotSetUp.
    Result<OpenCode> Open(const std::string& agent, const std::string& host, const std::string& path,
                          const HttpValidators& validators = {});
    // The reply's status code (after a successful Open). 304: the copy the validators name is
    // current; the reply has no body and Read returns 0.
    long Status() const;
    // The reply's ETag and Last-Modified headers as they came, without surrounding blanks (after
    // a successful Open); empty when the reply has none.
    std::string ETag() const;
    std::string LastModified() const;
    // The reply's Content-Length (after a successful Open); -1 when it has none.
    int64_t ContentLength() const;
    // Reads up to `size` bytes of the body: the count, 0 at the end of the body, -1 when reading
    // fails (connection lost, too slow for the stall limit, aborted); Cause() then tells why.
    long Read(char* buffer, size_t size);
    // "GET http://<host><path>: <why the last Open or Read failed>".
    std::string Cause() const;
    // "GET http://<host><path>", without the query.
    std::string Request() const;
    // Ends the request; also done by the destructor. A body not read to its end is not waited
    // for: its connection is closed, unless the whole body had already arrived.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A POST whose body is written in pieces under a declared total length. It takes a kept
// connection only if that has been idle for under 2 s: curl sends a request again on a fresh
// connection when a kept one turns out closed by the server, and a body written in pieces cannot
// be sent twice.
class HttpUpload {
public:
    HttpUpload();
    ~HttpUpload();
    HttpUpload(const HttpUpload&) = delete;
    HttpUpload& operator=(const HttpUpload&) = delete;

    // Starts the POST to http://`host``path` with one added header line (without CR LF) and a
    // Content-Length of `totalLength`, and waits until the body can be written.
    Result<OpenCode> Open(const std::string& agent, const std::string& host, const std::string& path,
                          const std::string& headerLine, int64_t totalLength);
    // Writes body bytes; returns when they are handed to the connection. False when the write
    // fails (connection lost, stalled, more bytes than declared).
    bool Write(const char* data, size_t size);
    // Ends the request after the whole body was written and reads the reply. False when the
    // request cannot be ended (transport error, fewer bytes than declared).
    bool Finish();
    // The reply's status code after Finish returned true; 0 before.
    long Status() const;
    // "POST http://<host><path>: <why the last call failed>" (the query left out).
    std::string Cause() const;
    std::string Request() const;
    // Abandons the request, closing its connection unless Finish returned true; also done by the
    // destructor.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlo
