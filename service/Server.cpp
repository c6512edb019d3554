/*
 * Runs an event-driven HTTP/HTTPS server in which an accepted socket becomes a session on its own
 * strand, kept alive by the shared_ptr its pending handlers hold. A session loops from waiting,
 * through the head, the body and the routing, to the reply and back to waiting; slow service calls
 * leave the strand for a worker pool and their reply is posted back. Body handling is one read
 * loop driven by two callbacks, which the request sets before the loop begins. Shutdown rests on a
 * shared stopping flag and a registry of weak session pointers: idle sessions are closed at once,
 * busy ones when their reply is out. Listeners have to be in place before the run starts, because
 * it begins accepting on them once, at its start.
 */
#include "service/Server.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "protocol/Protocol.h"
#include "service/Log.h"

namespace parlo::service {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace proto = parlo::protocol;

// Upload bodies are read in large pieces; the forms are small.
constexpr size_t kUploadPiece = 1u << 20;
// Also the size of the scratch reads that throw away a refused upload's body or what arrives while
// lingering.
constexpr size_t kFormPiece = 64 * 1024;
// What a refused request may still send before its connection is simply closed.
constexpr uint64_t kMaxDrain = 16u << 20;
// One deadline for the whole of LingerClose, not for each read in it.
constexpr std::chrono::seconds kLinger{2};
// A longer head makes the parser fail with header_limit, which OnHead answers with 431.
constexpr size_t kMaxHead = 16 * 1024;

// An archive streamed from its open file in large reads.
struct FileBody {
    using value_type = ArchiveFile;
    // Must equal the number of bytes the writer will produce, since Download announces the same
    // figure as Content-Length.
    static uint64_t size(const value_type& v) { return v.size; }

    // Beast calls get() again after each piece has been sent, so one buffer serves the whole file.
    // For a size of 600 KiB the pieces are 256, 256 and 88 KiB, and the last is returned with its
    // "more" flag false.
    class writer {
    public:
        using const_buffers_type = net::const_buffer;
        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
        // The buffer is allocated here, once per reply, and not in the constructor.
        void init(beast::error_code& ec) {
            buffer_.resize(256 * 1024);
            ec = {};
        }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            // Reached at once for an empty file: no piece is produced at all.
            if (offset_ >= body_.size) return boost::none;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), body_.size - offset_));
            ssize_t n;
            // pread takes its offset from offset_, so the descriptor's own file position is
            // neither used nor moved. A call interrupted by a signal is simply repeated.
            do n = pread(body_.fd, buffer_.data(), want, static_cast<off_t>(offset_));
            while (n < 0 && errno == EINTR);
            if (n <= 0) {
                // Shorter than announced: the connection cannot carry on.
                ec = n == 0 ? beast::error_code(net::error::eof) : beast::error_code(errno, beast::system_category());
                return boost::none;
            }
            // A short read is fine: offset_ moves by what really came, and the next get() goes on
            // from there.
            offset_ += static_cast<uint64_t>(n);
            return {{net::const_buffer(buffer_.data(), static_cast<size_t>(n)), offset_ < body_.size}};
        }

    private:
        // Refers to the body inside the reply, so the reply must outlive the serializer that holds
        // this writer; see the order of resets in WriteFile.
        const value_type& body_;
        uint64_t offset_ = 0;
        std::vector<char> buffer_;
    };
};

// Query keys whose values OnHead replaces by "***" in the log. A new secret parameter has to be
// added here, or its value lands in the log.
bool IsSecretKey(const std::string& key) {
    return key == proto::kLoginPasswordField || key == proto::kLoginCodeField || key == "password";
}

// Local time, through localtime_r because sessions on several threads log at once and localtime
// shares one static result.
std::string Stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    return stamp;
}

// Lets Impl keep plain and TLS sessions, which are different template instances, in one map.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // From any thread: closes the connection unless a request is under way.
    virtual void PostStopIfIdle() = 0;
};

}  // namespace

// State shared by the sessions. Members are destroyed from the last to the first, so the
// listeners' acceptors and timers go before the io_context they run on.
struct Server::Impl {
    Impl(Service& s, ServerOptions o)
        : service(s),
          options(o),
          io(),
          work(static_cast<size_t>(std::max(1, o.workThreads))),
          tls(ssl::context::tls_server) {}

    Service& service;
    ServerOptions options;
    // Before the io_context: handlers it still holds at its end unregister their sessions here.
    std::mutex sessionsMutex;
    // Keyed by raw pointer because a session erases itself in its destructor, when its weak_ptr
    // can no longer be locked. The weak_ptr keeps the registry from prolonging a session's life.
    std::map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    net::io_context io;
    net::thread_pool work;
    ssl::context tls;
    // Atomic because sessions read it on their own strands while Stop sets it from another.
    std::atomic<bool> stopping{false};
    struct Listener {
        std::unique_ptr<tcp::acceptor> acceptor;
        bool secure;
        std::unique_ptr<net::steady_timer> retry;
    };
    // Held by pointer so that a Listener keeps its address when the vector grows; the accept
    // handlers hold references to it.
    std::vector<std::unique_ptr<Listener>> listeners;

    void Accept(Listener& l);
    void Stop();
};

namespace {

// One connection. Its members are touched on the stream's strand and so need no lock; work done on
// the pool must come back through OffLoad. Each asynchronous step holds a shared_ptr to the
// session, which therefore dies when no step is pending.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kSecure = !std::is_same_v<Stream, beast::tcp_stream>;
    // Why the body loop ended: all bytes came, the connection failed, the client was too slow, or
    // onBody_ returned false.
    enum class BodyEnd { Complete, Broken, TimedOut, Stopped };

public:
    Session(Server::Impl& s, tcp::socket socket, std::string address)
        : s_(s),
          stream_(MakeStream(s, std::move(socket))),
          address_(std::move(address)),
          timer_(stream_.get_executor()) {}

    // May run on whichever thread drops the last reference, hence the lock. Never release a
    // session's last reference while holding sessionsMutex: this would wait for it forever.
    ~Session() override {
        std::lock_guard lock(s_.sessionsMutex);
        s_.sessions.erase(this);
    }

    // Separate from the constructor because weak_from_this and shared_from_this work only once a
    // shared_ptr owns the object.
    void Start() {
        {
            std::lock_guard lock(s_.sessionsMutex);
            s_.sessions[this] = this->weak_from_this();
        }
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Begin(); });
    }

    // idle_ belongs to the strand, so the test is posted there. A session found busy is left alone
    // and closes itself at the next WaitRequest, which sees the stopping flag.
    void PostStopIfIdle() override {
        net::post(stream_.get_executor(), [self = this->shared_from_this()] {
            if (self->idle_) self->Close();
        });
    }

private:
    static Stream MakeStream(Server::Impl& s, tcp::socket socket) {
        if constexpr (kSecure)
            return Stream(std::move(socket), s.tls);
        else
            return Stream(std::move(socket));
    }
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
    std::shared_ptr<Session> Self() { return this->shared_from_this(); }

    void Begin() {
        if constexpr (kSecure) {
            // One deadline for the whole handshake; it is not renewed as bytes arrive.
            Lowest().expires_after(s_.options.handshakeDeadline);
            stream_.async_handshake(ssl::stream_base::server, [self = Self()](beast::error_code ec) {
                if (ec) return self->Close();
                self->WaitRequest();
            });
        } else {
            WaitRequest();
        }
    }

    // ---- the head ----------------------------------------------------------------------------

    void WaitRequest() {
        // Stays true until the head is complete, so a shutdown also closes connections that have
        // sent only part of one.
        idle_ = true;
        parser_.reset();
        // Tested after idle_ is set. This catches the session that was busy when Stop's post ran,
        // and the one that registered too late for Stop's list.
        if (s_.stopping) return Close();
        // A client may send its next request before the last reply. Those bytes are already here,
        // so waiting on the socket could stall with a request in hand.
        if (buffer_.size() > 0) return ReadHead();
        Lowest().expires_after(s_.options.idleTimeout);
        // Reading the first bytes apart from the parser is what separates the two deadlines:
        // idleTimeout runs until something arrives, headDeadline from then on.
        stream_.async_read_some(buffer_.prepare(16384), [self = Self()](beast::error_code ec, size_t n) {
            self->buffer_.commit(n);
            if (ec) return self->Close();
            self->ReadHead();
        });
    }

    void ReadHead() {
        // A parser handles one message only, so each request gets a new one; buffer_ lives on and
        // carries over what was read ahead.
        parser_.emplace();
        parser_->header_limit(kMaxHead);
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // the handlers bound their bodies
        Lowest().expires_after(s_.options.headDeadline);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = Self()](beast::error_code ec, size_t) { self->OnHead(ec); });
    }

    // Turns the parsed head into the session's request fields, then picks the body handling:
    // uploads are streamed to their job, any other request gathers a form that Dispatch routes.
    void OnHead(beast::error_code ec) {
        if (ec) {
            // A head that is not HTTP gets an answer; one that broke off or came too slowly none.
            if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message) {
                idle_ = false;
                started_ = Clock::now();
                method_ = "-";
                target_ = "-";
                version_ = 11;
                Reply r;
                r.status = ec == http::error::header_limit ? 431 : 400;
                r.close = true;
                return Respond(std::move(r));
            }
            return Close();
        }
        idle_ = false;
        started_ = Clock::now();
        auto& req = parser_->get();
        method_ = std::string(req.method_string());
        version_ = req.version();
        keepAlive_ = req.keep_alive();
        const std::string_view target(req.target().data(), req.target().size());
        const size_t q = target.find('?');
        // Kept undecoded for Download, which must split the path before decoding it.
        rawPath_ = std::string(target.substr(0, q));
        path_ = PercentDecode(rawPath_, false);
        query_ = q == std::string_view::npos ? Params() : ParseForm(target.substr(q + 1));
        // Only the text for the log. A query of a=1&password=x is written as ?a=1&password=***.
        target_ = LogSafe(path_);
        char sep = '?';
        for (const auto& [key, value] : query_) {
            target_ += sep + LogSafe(key) + "=" + (IsSecretKey(key) ? std::string("***") : LogSafe(value));
            sep = '&';
        }
        auto length = req.find(http::field::content_length);
        // The header as the client sent it, for the log only. A chunked body has no such header
        // and shows as in=0; length_ below is the number the code works with.
        in_ = length == req.end() ? "0" : LogSafe(std::string_view(length->value().data(), length->value().size()));
        length_ = parser_->content_length() ? std::optional<uint64_t>(*parser_->content_length()) : std::nullopt;
        const bool expectContinue = beast::iequals(req[http::field::expect], "100-continue");

        if (req.method() == http::verb::post && path_ == proto::kUploadPath) return StartUpload(expectContinue);
        // Everything else carries a form or nothing.
        form_.clear();
        formTooLarge_ = false;
        drained_ = 0;
        // Captures a bare this: the function is stored in the session, and a shared_ptr in it
        // would be a cycle that keeps the session forever. The handlers that call it hold the
        // session.
        onBody_ = [this](const char* data, size_t n) {
            // Past kMaxDrain the body is not even read away any more; the loop ends with Stopped.
            if ((drained_ += n) > kMaxDrain) return false;
            if (form_.size() + n > kMaxFormBody)
                formTooLarge_ = true;
            else
                form_.append(data, n);
            return true;
        };
        onBodyEnd_ = [this](BodyEnd end) {
            if (end == BodyEnd::Complete && !formTooLarge_) return Dispatch();
            // An oversized form is read to its end all the same, so that the connection stays in step.
            Reply r;
            // An oversized form read to its end gives 413 and keeps the connection; one cut off at
            // kMaxDrain gives 413 and closes it, as unread body bytes would be taken for the next
            // request. TimedOut and Broken are logged as 408 and 400 and get no reply.
            r.status = end == BodyEnd::Complete || end == BodyEnd::Stopped ? 413 : end == BodyEnd::TimedOut ? 408 : 400;
            r.close = end != BodyEnd::Complete;
            if (end == BodyEnd::Broken || end == BodyEnd::TimedOut) return Drop(r.status);
            Respond(std::move(r));
        };
        BeginBody(expectContinue, kFormPiece);
    }

    // ---- routing -----------------------------------------------------------------------------

    void Dispatch() {
        // Anything that no branch returns for, including a method other than GET and POST or a
        // page the service does not have, ends in the 404 below.
        const auto method = parser_->get().method();
        if (method == http::verb::get) {
            if (path_.rfind(proto::kDownloadPathPrefix, 0) == 0) return Download();
            if (auto page = s_.service.Page(path_, query_)) return Respond(std::move(*page));
        } else if (method == http::verb::post) {
            // The form is copied into the work, so the pool thread does not read the session's own
            // form_.
            if (path_ == proto::kAccountPath) return OffLoad([this, form = form_] { return s_.service.Account(form); });
            // On a plain connection this path falls through to 404, so a login is carried out over
            // TLS only.
            if (kSecure && path_ == proto::kLoginPath) return Login();
        }
        Reply r;
        r.status = 404;
        Respond(std::move(r));
    }

    void Login() {
        // The attempt is shared because it has to survive from here through the timer to the pool
        // thread.
        auto attempt = std::make_shared<LoginAttempt>(s_.service.BeginLogin(form_, address_));
        // The wait of a throttled attempt is a timer, not a thread.
        timer_.expires_after(attempt->delay);
        // idle_ stays false during the wait, so a shutdown lets the login finish.
        timer_.async_wait([self = Self(), attempt](beast::error_code) {
            self->OffLoad([self, attempt] { return self->s_.service.FinishLogin(*attempt); });
        });
    }

    void Download() {
        // Split before decoding, so that an encoded "/" stays inside its part.
        const std::string rest = rawPath_.substr(proto::kDownloadPathPrefix.size());
        const size_t slash = rest.find('/');
        ArchiveFile file;
        // Exactly one "/" is accepted. The rest "a%2Fb/c.zip" splits into "a%2Fb" and "c.zip", and
        // only then is the first part decoded to "a/b". With another number of slashes OpenArchive
        // is not called and the reply takes the status that file starts with.
        if (slash != std::string::npos && rest.find('/', slash + 1) == std::string::npos) {
            const auto& req = parser_->get();
            const auto text = [&](http::field f) {
                auto v = req[f];
                return std::string(v.data(), v.size());
            };
            file = s_.service.OpenArchive(PercentDecode(rest.substr(0, slash), false),
                                          PercentDecode(rest.substr(slash + 1), false),
                                          text(http::field::if_none_match), text(http::field::if_modified_since));
        }
        if (file.status != 200) {
            Reply r;
            r.status = file.status;
            // A 304 repeats the validators, so that the client can refresh its stored copy.
            if (file.status == 304) r.headers = {{"ETag", file.etag}, {"Last-Modified", file.lastModified}};
            return Respond(std::move(r));
        }
        fileReply_.emplace(http::status::ok, version_);
        fileReply_->set(http::field::content_type, "application/zip");
        fileReply_->set(http::field::etag, file.etag);
        fileReply_->set(http::field::last_modified, file.lastModified);
        // Read before the move below, which hands the open file to the reply.
        const uint64_t size = file.size;
        fileReply_->body() = std::move(file);
        fileReply_->content_length(size);
        const bool keep = keepAlive_ && !s_.stopping;
        fileReply_->keep_alive(keep);
        // Logged before the first byte is sent: the size is the announced one, and the duration
        // leaves out the transfer.
        Log(200, std::to_string(size));
        fileWriter_.emplace(*fileReply_);
        WriteFile(!keep);
    }

    void WriteFile(bool closeAfter) {
        // The deadline is per piece: a large archive to a slow reader may take long in all.
        Lowest().expires_after(s_.options.writeIdle);
        http::async_write_some(stream_, *fileWriter_, [self = Self(), closeAfter](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            if (!self->fileWriter_->is_done()) return self->WriteFile(closeAfter);
            // The serializer refers to the reply's body, so it goes first. Dropping the reply then
            // lets go of the archive.
            self->fileWriter_.reset();
            self->fileReply_.reset();
            if (closeAfter) return self->LingerClose();
            self->WaitRequest();
        });
    }

    // ---- upload ------------------------------------------------------------------------------

    void StartUpload(bool expectContinue) {
        const auto& req = parser_->get();
        auto type = req[http::field::content_type];
        Service::UploadStart start =
            s_.service.StartUpload(query_, std::string_view(type.data(), type.size()), length_);
        if (!start.job) {
            // A client waiting for leave to send its body is answered at once.
            if (!start.readBodyFirst || expectContinue) {
                // The body stays unread, so the connection cannot be used for another request.
                start.refusal.close = true;
                return Respond(std::move(start.refusal));
            }
            refusal_ = std::move(start.refusal);
            drained_ = 0;
            // Counts and discards the body. Up to kMaxDrain the refusal is sent after the body's
            // end and the connection can go on; beyond it, the refusal closes it.
            onBody_ = [this](const char*, size_t n) { return (drained_ += n) <= kMaxDrain; };
            onBodyEnd_ = [this](BodyEnd end) {
                if (end == BodyEnd::Broken || end == BodyEnd::TimedOut)
                    return Drop(end == BodyEnd::TimedOut ? 408 : 400);
                refusal_.close = end != BodyEnd::Complete;
                Respond(std::move(refusal_));
            };
            return BeginBody(false, kFormPiece);
        }
        upload_ = std::move(start.job);
        // False from Feed ends the loop as Stopped, which reaches Finish(false) below just as a
        // broken connection does.
        onBody_ = [this](const char* data, size_t n) { return upload_->Feed(data, n); };
        onBodyEnd_ = [this](BodyEnd end) {
            if (end == BodyEnd::TimedOut) {
                upload_.reset();  // its temporary files go with it
                return Drop(408);
            }
            const bool complete = end == BodyEnd::Complete;
            // The job moves into the work, so the session no longer holds it while the pool thread
            // finishes it.
            OffLoad([job = std::shared_ptr<UploadJob>(std::move(upload_)), complete] { return job->Finish(complete); });
        };
        BeginBody(expectContinue, kUploadPiece, true);
    }

    // ---- bodies ------------------------------------------------------------------------------

    // `direct`: a body of announced length is read from the stream straight into the piece,
    // past the parser, in as large reads as the socket gives.
    void BeginBody(bool expectContinue, size_t piece, bool direct = false) {
        // The buffer only grows. pieceSize_ holds the limit for this body, so a form that follows
        // an upload on the same connection still reads small pieces.
        if (piece_.size() < piece) piece_.resize(piece);
        pieceSize_ = piece;
        bodyBytes_ = windowBytes_ = 0;
        // Chunked bodies need the parser to strip their framing, and without a length the end
        // could not be counted, so both stay on the parser's path.
        direct_ = direct && length_ && !parser_->chunked();
        // A body of length zero is already done and gets no 100 reply.
        if (expectContinue && !BodyDone()) {
            continue_.emplace(http::status::continue_, 11);
            Lowest().expires_after(s_.options.writeIdle);
            http::async_write(stream_, *continue_, [self = Self()](beast::error_code ec, size_t) {
                self->continue_.reset();
                if (ec) return self->onBodyEnd_(BodyEnd::Broken);
                // The rate window opens only once the client has been told to send.
                self->windowStart_ = Clock::now();
                self->ReadBody();
            });
            return;
        }
        windowStart_ = Clock::now();
        ReadBody();
    }

    // In direct mode the parser never sees the body and cannot tell when it ends, so the bytes are
    // counted instead.
    bool BodyDone() const { return direct_ ? bodyBytes_ == *length_ : parser_->is_done(); }

    // Starts one read, or ends the body. It and OnPiece call each other until onBodyEnd_ is
    // called.
    void ReadBody() {
        if (direct_) {
            // What came with the head first.
            if (buffer_.size() > 0 && !BodyDone()) {
                // Capped at the bytes this body still lacks; anything beyond them in buffer_
                // belongs to the next request and stays there for WaitRequest.
                const size_t n =
                    static_cast<size_t>(std::min<uint64_t>({buffer_.size(), *length_ - bodyBytes_, pieceSize_}));
                std::memcpy(piece_.data(), buffer_.data().data(), n);
                buffer_.consume(n);
                return OnPiece({}, n);
            }
            if (BodyDone()) return onBodyEnd_(BodyEnd::Complete);
            // A fixed point in time and not a span from now: a client that trickles bytes gains no
            // time by it, only by meeting the window's quota in OnPiece.
            Lowest().expires_at(windowStart_ + s_.options.rateWindow);
            // Never asks for more than the body's rest, or the start of a following request would
            // be swallowed as upload data.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(pieceSize_, *length_ - bodyBytes_));
            stream_.async_read_some(net::buffer(piece_.data(), want),
                                    [self = Self()](beast::error_code ec, size_t n) { self->OnPiece(ec, n); });
            return;
        }
        if (parser_->is_done()) return onBodyEnd_(BodyEnd::Complete);
        auto& body = parser_->get().body();
        body.data = piece_.data();
        body.size = pieceSize_;
        body.more = true;
        Lowest().expires_at(windowStart_ + s_.options.rateWindow);
        // Some bytes at a time, as they come: the rate is judged on what arrived, not on full pieces.
        http::async_read_some(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
            // need_buffer only says that the piece is full. The parser lowers body.size by what it
            // stored, so the difference below is the number of bytes that arrived.
            if (ec == http::error::need_buffer) ec = {};
            self->OnPiece(ec, self->pieceSize_ - self->parser_->get().body().size);
        });
    }

    // Bytes are handed on before the error is looked at, because a read can bring both.
    void OnPiece(beast::error_code ec, size_t got) {
        if (got > 0) {
            bodyBytes_ += got;
            const auto before = Clock::now();
            if (!onBody_(piece_.data(), got)) return onBodyEnd_(BodyEnd::Stopped);
            const auto now = Clock::now();
            // The service's own time (a part's fsync) does not count against the client.
            windowStart_ += now - before;
            // With the default options 65536 * 5000 / 1000 = 327680 bytes per window.
            const uint64_t perWindow =
                s_.options.minBodyRate * static_cast<uint64_t>(s_.options.rateWindow.count()) / 1000;
            uint64_t need = perWindow;
            // Near the end, only what was left when the window opened is asked for. With a length
            // of 400000, a first window closed at exactly 327680 bytes leaves a need of 72320 for
            // the second.
            if (length_) need = std::min(need, *length_ - std::min(*length_, windowBytes_));
            // Quota met: a new window starts now, and the next read gets a new deadline. Otherwise
            // the old deadline stands and expires as a timeout.
            if (bodyBytes_ - windowBytes_ >= need) {
                windowStart_ = now;
                windowBytes_ = bodyBytes_;
            }
        }
        if (ec) return onBodyEnd_(ec == beast::error::timeout ? BodyEnd::TimedOut : BodyEnd::Broken);
        if (BodyDone()) return onBodyEnd_(BodyEnd::Complete);
        ReadBody();
    }

    // ---- replies -----------------------------------------------------------------------------

    template <class Work>
    void OffLoad(Work work) {
        // The io_context must not run out of work while the reply is being made.
        net::post(s_.work, [self = Self(), work = std::move(work), guard = net::make_work_guard(s_.io)]() mutable {
            Reply r = work();
            net::post(self->stream_.get_executor(),
                      [self, r = std::move(r)]() mutable { self->Respond(std::move(r)); });
        });
    }

    // The duration counts from started_, set when the head was complete, so the time the head took
    // to arrive is not in it. 12345 microseconds print as 12.3ms.
    void Log(int status, const std::string& out) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1fms", static_cast<double>(us) / 1000.0);
        WriteLogLine(Stamp() + (kSecure ? " https " : " http ") + LogSafe(method_) + " " + target_ + " " +
                     std::to_string(status) + " in=" + in_ + " out=" + out + " " + duration);
    }

    // The request broke off or came too slowly: logged, not answered.
    void Drop(int status) {
        Log(status, "0");
        Close();
    }

    // Takes over the reply and must be called once per request, on the strand. The message lives
    // in textReply_ because async_write refers to it until its handler runs.
    void Respond(Reply r) {
        textReply_.emplace(static_cast<http::status>(r.status), version_ == 10 ? 10 : 11);
        auto& res = *textReply_;
        if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
        for (const auto& [name, value] : r.headers) res.set(name, value);
        // Once stopping is set, replies announce the close, so a client does not send another
        // request on this connection.
        const bool keep = keepAlive_ && !r.close && !s_.stopping;
        res.keep_alive(keep);
        // A 304 has no body, and prepare_payload would announce a Content-Length for one.
        if (r.status != 304) {
            res.body() = std::move(r.body);
            res.prepare_payload();
        }
        Log(r.status, std::to_string(res.body().size()));
        Lowest().expires_after(s_.options.writeIdle);
        http::async_write(stream_, res, [self = Self(), keep](beast::error_code ec, size_t) {
            self->textReply_.reset();
            if (ec) return self->Close();
            if (!keep) return self->LingerClose();
            self->WaitRequest();
        });
    }

    // After a reply that ends the connection: the end is sent first and what the client still
    // sends is read away for a moment, so that a reset does not destroy the reply before it is read.
    void LingerClose() {
        // The reply is out, so a shutdown need not wait for the rest of the linger.
        idle_ = true;
        Lowest().expires_after(kLinger);
        if constexpr (kSecure) {
            // Sends the TLS close notice and waits for the client's, at most until the deadline
            // above.
            stream_.async_shutdown([self = Self()](beast::error_code) { self->Close(); });
        } else {
            beast::error_code ec;
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            // A request without a body may have left piece_ at a smaller size, even empty, and a
            // read into an empty buffer would take nothing.
            if (piece_.size() < kFormPiece) piece_.resize(kFormPiece);
            drained_ = 0;
            Drain();
        }
    }

    void Drain() {
        Lowest().async_read_some(net::buffer(piece_.data(), std::min<size_t>(piece_.size(), kFormPiece)),
                                 [self = Self()](beast::error_code ec, size_t n) {
                                     // Ends on the client's own close, on the kLinger deadline,
                                     // which is not renewed here, or past kMaxDrain bytes.
                                     if (ec || (self->drained_ += n) > kMaxDrain) return self->Close();
                                     self->Drain();
                                 });
    }

    // Closing makes pending operations fail, and their handlers may call Close again; errors are
    // therefore ignored. The session itself goes when the last of those handlers has let go of it.
    void Close() {
        beast::error_code ec;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        Lowest().close();
    }

    Server::Impl& s_;
    Stream stream_;
    std::string address_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::buffer_body>> parser_;
    // True as well during the TLS handshake and while lingering: the times when a shutdown may cut
    // the connection.
    bool idle_ = true;

    // The request under way.
    Clock::time_point started_{};
    std::string method_, rawPath_, path_, target_, in_;
    Params query_;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    // Empty when the request announced no length, as with a chunked body.
    std::optional<uint64_t> length_;

    // Its body.
    std::function<bool(const char*, size_t)> onBody_;
    std::function<void(BodyEnd)> onBodyEnd_;
    std::vector<char> piece_;  // sized by the first body: an idle connection holds none
    size_t pieceSize_ = 0;
    bool direct_ = false;
    // bodyBytes_ counts the body so far, windowBytes_ is its value when the current rate window
    // opened, and drained_ counts bytes against kMaxDrain.
    uint64_t bodyBytes_ = 0, windowBytes_ = 0, drained_ = 0;
    Clock::time_point windowStart_{};
    std::string form_;
    bool formTooLarge_ = false;
    std::unique_ptr<UploadJob> upload_;
    Reply refusal_;

    // Its reply.
    std::optional<http::response<http::empty_body>> continue_;
    std::optional<http::response<http::string_body>> textReply_;
    std::optional<http::response<FileBody>> fileReply_;
    // Declared after fileReply_ and so destroyed before it, as it refers to that reply.
    std::optional<http::response_serializer<FileBody>> fileWriter_;
};

}  // namespace

void Server::Impl::Accept(Listener& l) {
    // The new socket gets a strand of its own, which keeps one session's handlers from running at
    // the same time on several io threads.
    l.acceptor->async_accept(net::make_strand(io), [this, &l](beast::error_code ec, tcp::socket socket) {
        // Returning without another accept leaves the io_context with less work, which is how Run
        // comes to its end.
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly instead of spinning.
            l.retry->expires_after(std::chrono::milliseconds(50));
            l.retry->async_wait([this, &l](beast::error_code e) {
                if (!e && !stopping) Accept(l);
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // If the client has already gone, this gives an unspecified address instead of throwing;
        // the session then fails at its first read.
        std::string address = socket.remote_endpoint(ignored).address().to_string();
        if (l.secure)
            std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), address)->Start();
        else
            std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket), address)->Start();
        Accept(l);
    });
}

void Server::Impl::Stop() {
    // Set before the sessions are listed, so that one missing from the list sees the flag by
    // itself in WaitRequest.
    stopping = true;
    for (auto& l : listeners) {
        // Acceptor and timer are used on the listener's strand, so they are closed there and not
        // from this thread.
        net::post(l->acceptor->get_executor(), [&l = *l] {
            beast::error_code ec;
            l.acceptor->close(ec);
            l.retry->cancel();
        });
    }
    // Filled under the lock but released after it: if one of these were the last reference,
    // ~Session would lock the same mutex again.
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto& [raw, weak] : sessions)
            if (auto s = weak.lock()) open.push_back(std::move(s));
    }
    for (auto& s : open) s->PostStopIfIdle();
}

Server::Server(Service& service, ServerOptions options) : impl_(std::make_unique<Impl>(service, options)) {
    impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::single_dh_use);
    // Refuses handshakes below TLS 1.2.
    SSL_CTX_set_min_proto_version(impl_->tls.native_handle(), TLS1_2_VERSION);
}

Server::~Server() = default;

// Loads into the context that TLS sessions are made from, so it belongs before Run. The chain goes
// in first, because the key is then checked against its certificate.
bool Server::UseCertificate(const std::string& certPem, const std::string& keyPem, std::string& error) {
    beast::error_code ec;
    impl_->tls.use_certificate_chain(net::buffer(certPem), ec);
    if (ec) {
        error = "the certificate is not a usable PEM certificate chain (" + ec.message() + ")";
        return false;
    }
    impl_->tls.use_private_key(net::buffer(keyPem), ssl::context::pem, ec);
    if (!ec && SSL_CTX_check_private_key(impl_->tls.native_handle()) != 1)
        ec = beast::error_code(static_cast<int>(ERR_get_error()), net::error::get_ssl_category());
    if (ec) {
        error = "the key is not a usable PEM key for the certificate (" + ec.message() + ")";
        return false;
    }
    return true;
}

int Server::Listen(const std::string& host, int port, bool secure, std::string& error) {
    beast::error_code ec;
    // Takes numeric addresses only; a name such as "localhost" is an error, not looked up.
    auto address = net::ip::make_address(host, ec);
    if (ec) {
        error = "not an IP address: " + host;
        return -1;
    }
    auto l = std::make_unique<Impl::Listener>();
    l->secure = secure;
    // On a strand of its own: Stop closes it from another thread.
    auto strand = net::make_strand(impl_->io);
    l->acceptor = std::make_unique<tcp::acceptor>(strand);
    l->retry = std::make_unique<net::steady_timer>(strand);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& a = *l->acceptor;
    // Plain SO_REUSEADDR, not SO_REUSEPORT: a second service must not share a busy port.
    a.open(endpoint.protocol(), ec);
    // Has to come before bind to have an effect on it.
    if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    int bound = -1;
    // Read back from the socket, since with port 0 the system picks the number.
    if (!ec) bound = a.local_endpoint(ec).port();
    if (ec) {
        error = ec.message();
        return -1;
    }
    // Stored only after every step has worked; a failed call leaves no listener behind. Clients
    // can already queue from here on, but are accepted only in Run.
    impl_->listeners.push_back(std::move(l));
    return bound;
}

void Server::Run(const std::function<void(const char*)>& onSignal) {
    Impl& impl = *impl_;
    // Stays registered until Run returns, so a second signal during the shutdown does not kill the
    // process; the handler runs for the first one only.
    net::signal_set signals(impl.io, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code ec, int sig) {
        if (ec) return;
        if (onSignal) onSignal(sig == SIGINT ? "SIGINT" : "SIGTERM");
        impl.Stop();
    });
    for (auto& l : impl.listeners) impl.Accept(*l);
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread runs the loop too: ioThreads = 4 starts three
    // threads.
    for (int i = 1; i < std::max(1, impl.options.ioThreads); ++i) threads.emplace_back([&] { impl.io.run(); });
    // Returns when no work is left: listeners closed, sessions ended, and no reply still being
    // made on the pool, as OffLoad's guard holds the loop open for those.
    impl.io.run();
    for (auto& t : threads) t.join();
    impl.work.join();
}

}  // namespace parlo::service
