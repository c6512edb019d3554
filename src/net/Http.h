#pragma once
// The HTTP layer over libcurl. Every request has its own easy handle; nothing is shared between
// requests or threads. TLS certificates are always verified.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace parlo {

struct HttpSettings {
    std::string caFile;               // extra CA bundle for a private CA; empty: system store
    long connectTimeoutSeconds = 20;  // a peer that never answers the connect
    long stallSeconds = 60;           // no byte moved for this long ends the transfer
};

// Process-wide settings, set at start-up from the configuration (and by tests).
void SetHttpSettings(const HttpSettings& settings);
HttpSettings GetHttpSettings();

// Starts the network layer once per process (curl_global_init). False on failure.
bool StartNetwork();

// One synchronous GET (verb 1) or POST (any other verb) of a complete http:// or https:// URL.
// The query part of the URL is not sent. `body` null means no body. Returns the reply body as
// text (a NUL byte ends the contribution of the 1023-byte piece it stands in), or nothing when
// no reply text was obtained. Status codes are not looked at.
std::optional<std::string> HttpRequest(const std::string& url, int verb, const char* body);

// An HTTP/1.0 GET whose body is read in chunks.
class HttpDownload {
public:
    HttpDownload();
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    // Sends the request to http://`host``path` (host is "name" or "name:port", port 80 by
    // default) with the user agent `agent`, and waits for the reply's status line.
    // 0, or -1 (no handle), -2 (the host or path cannot be used), -3 (the request cannot be
    // set up), -5 (the request cannot be sent: host unreachable, refused, time-out).
    int Open(const std::string& agent, const std::string& host, const std::string& path);
    // The reply's status code (after Open returned 0).
    long Status() const;
    // Reads up to `size` bytes of the body: the count, 0 at the end of the body, -1 when reading
    // fails (connection lost, stalled past the stall limit).
    long Read(char* buffer, size_t size);
    // Ends the request; also done by the destructor.
    void Close();

private:
    struct Impl;
    Impl* impl_;
};

// A POST whose body is written in pieces under a declared total length.
class HttpUpload {
public:
    HttpUpload();
    ~HttpUpload();
    HttpUpload(const HttpUpload&) = delete;
    HttpUpload& operator=(const HttpUpload&) = delete;

    // Starts the POST to http://`host``path` with one added header line (without CR LF) and a
    // Content-Length of `totalLength`, and waits until the body can be written.
    // 0, or -1 (no handle), -2 (the host or path cannot be used), -3 (the request cannot be set
    // up), -4 (the header line cannot be added), -5 (the request cannot be started).
    int Open(const std::string& agent, const std::string& host, const std::string& path,
             const std::string& headerLine, int64_t totalLength);
    // Writes body bytes; returns when they are handed to the connection. False when the write
    // fails (connection lost, stalled, more bytes than declared).
    bool Write(const char* data, size_t size);
    // Ends the request after the whole body was written and reads the reply. False when the
    // request cannot be ended (transport error, fewer bytes than declared).
    bool Finish();
    // The reply's status code after Finish returned true; 0 before.
    long Status() const;
    // Abandons the request without ending it; also done by the destructor.
    void Close();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace parlo
