#include "service/Service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/AsciiCase.h"
#include "protocol/Protocol.h"
#include "service/FileUtil.h"
#include "service/MultipartReader.h"
#include "service/Pages.h"
#include "service/UploadSink.h"

namespace parlo::service {
namespace {

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
namespace proto = parlo::protocol;

constexpr size_t kMaxFormBody = 64 * 1024;
// Part headers and delimiters around the archives; the limit itself counts archive bytes.
constexpr uint64_t kBodySlack = 64 * 1024;

constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";

// The unexamined bytes of the login reply are spaces: the client reads the reply as
// NUL-terminated text.
const std::string kLoginLead(proto::kLoginLeadBytes, ' ');
const std::string kLoginGap(proto::kLoginGapBytes, ' ');
constexpr const char* kLoginWrongProgram = "등록되지 않은 프로그램입니다. 최신 Parlo를 설치해 주십시오.";
constexpr const char* kLoginRefused = "아이디 또는 패스워드가 올바르지 않습니다.";

// "-ERR", a break, a three-digit code and a break: what the client skips before the message.
template <size_t N>
std::string AccountError(const char (&code)[N], const char* message) {
    static_assert(proto::kReplyError.size() + 2 * proto::kReplyBreak.size() + (N - 1) == proto::kErrorLeadLength);
    return std::string(proto::kReplyError) + std::string(proto::kReplyBreak) + code + std::string(proto::kReplyBreak) +
           message;
}
constexpr const char* kUnknownMember = "등록되지 않은 회원입니다.";
constexpr const char* kBadRequest = "잘못된 요청입니다.";
constexpr const char* kStorageFault = "일시적인 저장소 오류입니다. 잠시후에 다시 시도해 주십시오.";

// ---- request log ----------------------------------------------------------------------------

thread_local std::chrono::steady_clock::time_point t_requestStart{};
std::mutex g_logMutex;

std::string Printable(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

bool IsSecretKey(const std::string& key) {
    return key == proto::kLoginPasswordField || key == proto::kLoginCodeField || key == "password";
}

void LogRequest(bool secure, const Request& req, const Response& res) {
    std::string target = Printable(req.path);
    char sep = '?';
    for (const auto& [key, value] : req.params) {
        target += sep + Printable(key) + "=" + (IsSecretKey(key) ? std::string("***") : Printable(value));
        sep = '&';
    }
    std::string in = req.has_header("Content-Length") ? Printable(req.get_header_value("Content-Length")) : "0";
    std::string out = !res.body.empty() ? std::to_string(res.body.size())
                      : res.has_header("Content-Length") ? res.get_header_value("Content-Length")
                                                         : "0";
    std::string duration = "-";
    if (t_requestStart != std::chrono::steady_clock::time_point{}) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t_requestStart);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1fms", static_cast<double>(us.count()) / 1000.0);
        duration = buf;
        t_requestStart = {};
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(stamp) + " " + (secure ? "https " : "http ") + Printable(req.method) + " " +
                       target + " " + std::to_string(res.status) + " in=" + in + " out=" + out + " " + duration + "\n";
    std::lock_guard lock(g_logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// ---- bodies ---------------------------------------------------------------------------------

// httplib runs its own multipart parser on multipart/form-data bodies, and that parser refuses the
// client's body ending. Every handler here reads raw bytes, so the type is hidden from httplib.
// (httplib owns the request as a mutable object and only lends it out as const.)
bool ReadRaw(const Request& req, const ContentReader& reader, const httplib::ContentReceiver& receiver) {
    auto& headers = const_cast<Request&>(req).headers;
    std::string type = req.get_header_value("Content-Type");
    if (EqualNoCase(std::string_view(type).substr(0, 9), "multipart")) {
        headers.erase("Content-Type");
        headers.emplace("Content-Type", "application/octet-stream");
    }
    return reader(receiver);
}

// 0 when the form was read, else the status to answer.
int ReadForm(const Request& req, const ContentReader& reader, httplib::Params& form) {
    std::string body;
    bool tooLarge = false;
    // An oversized body is read to its end all the same: what is left of it would otherwise be
    // taken for the next request on the connection.
    bool ok = ReadRaw(req, reader, [&](const char* data, size_t size) {
        if (tooLarge || body.size() + size > kMaxFormBody) {
            tooLarge = true;
            return true;
        }
        body.append(data, size);
        return true;
    });
    if (!ok) return 400;
    if (tooLarge) return 413;
    httplib::detail::parse_query_text(body, form);
    return 0;
}

std::string FormValue(const httplib::Params& form, std::string_view key) {
    auto it = form.find(std::string(key));
    return it == form.end() ? std::string() : it->second;
}

std::string LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, std::string(proto::kLastUploadFormat).c_str(), &tm);
    return buf;
}

}  // namespace

Service::Service(ServiceConfig config) : config_(std::move(config)), store_(config_.dataDir) {}

int Service::UploadLimitMb() const {
    if (config_.uploadLimitMb) return *config_.uploadLimitMb;
    if (auto page = ReadWholeFile(config_.dataDir / "settings.txt")) {
        int limit = UploadLimitOfSettings(*page);
        if (limit >= 0) return limit;
    }
    return kDefaultUploadLimitMb;
}

void Service::Install(httplib::Server& server, bool secure) {
    // One request per connection: what a refused upload leaves of its body is never taken for a
    // next request, and no kept-alive connection waits on a worker.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([](const Request&, Response&) {
        t_requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([secure](const Request& req, const Response& res) { LogRequest(secure, req, res); });
    server.set_expect_100_continue_handler([this](const Request& req, Response& res) {
        if (req.path != proto::kUploadPath) return 100;
        int status = UploadRefusal(req, UploadLimitBytes());
        if (status == 0) return 100;
        res.status = status;
        res.set_header("Connection", "close");
        return status;
    });

    const auto path = [](std::string_view p) { return std::string(p); };
    server.Get(path(proto::kSettingsPagePath), [this](const Request& req, Response& res) { Settings(req, res); });
    server.Get(path(proto::kWebViewPagePath),
               [](const Request&, Response& res) { res.set_content(LogoPage(), kHtmlType); });
    server.Get(path(proto::kBoardPagePath), [](const Request& req, Response& res) {
        if (req.get_param_value(std::string(proto::kBoardQueryField)) != proto::kBoardQueryValue) {
            res.status = 404;
            res.set_content("<html><body>게시판을 찾을 수 없습니다.</body></html>", kHtmlType);
            return;
        }
        res.set_content(BoardPage(), kHtmlType);
    });
    server.Post(path(proto::kAccountPath), [this](const Request& req, Response& res, const ContentReader& reader) {
        Account(req, res, reader);
    });
    server.Post(path(proto::kUploadPath), [this](const Request& req, Response& res, const ContentReader& reader) {
        Upload(req, res, reader);
    });
    server.Get(path(proto::kDownloadPathPrefix) + "([^/]+)/([^/]+)",
               [this](const Request& req, Response& res) { Download(req, res); });
    if (secure) {
        server.Post(path(proto::kLoginPath), [this](const Request& req, Response& res, const ContentReader& reader) {
            Login(req, res, reader);
        });
    }
}

void Service::Settings(const Request&, Response& res) {
    if (auto page = ReadWholeFile(config_.dataDir / "settings.txt")) {
        res.set_content(*page, kHtmlType);
        return;
    }
    res.set_content(DefaultSettingsPage(UploadLimitMb()), kHtmlType);
}

void Service::Login(const Request& req, Response& res, const ContentReader& reader) {
    httplib::Params form;
    if (int status = ReadForm(req, reader, form)) {
        res.status = status;
        return;
    }
    std::string code = FormValue(form, proto::kLoginCodeField);
    std::string id = FormValue(form, proto::kLoginIdField);
    std::string password = FormValue(form, proto::kLoginPasswordField);

    auto reply = [&](std::string_view status, const std::string& text) {
        res.set_content(kLoginLead + std::string(status) + kLoginGap + text + kLoginGap, kTextType);
    };
    if (!EqualNoCase(code, config_.clientCode)) {
        reply(proto::kLoginStatusRefused, kLoginWrongProgram);
        return;
    }
    auto member = store_.Find(id);
    if (!member) {
        BurnPasswordTime(password);
        reply(proto::kLoginStatusRefused, kLoginRefused);
        return;
    }
    if (!VerifyPassword(password, member->password)) {
        reply(proto::kLoginStatusRefused, kLoginRefused);
        return;
    }
    reply(proto::kLoginStatusOk, member->displayName);
}

void Service::Account(const Request& req, Response& res, const ContentReader& reader) {
    httplib::Params form;
    if (int status = ReadForm(req, reader, form)) {
        res.status = status;
        return;
    }
    std::string mode = FormValue(form, proto::kModeField);
    std::string id = FormValue(form, proto::kIdField);
    const std::string ok = std::string(proto::kReplyOk) + std::string(proto::kReplyBreak);

    if (mode == proto::kModeFreeSpace) {
        uint64_t capacity = std::max<uint64_t>(config_.capacityMb, 1) * 1000000ull;
        uint64_t percent = store_.StoredBytes() * 100 / capacity;
        // Two digits: the client reads only the two before "%", so a full store must not read "00".
        percent = std::min<uint64_t>(percent, 99);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02u%c", static_cast<unsigned>(percent), proto::kPercentSign);
        res.set_content(ok + buf, kTextType);
        return;
    }
    if (mode != proto::kModeUsage && mode != proto::kModeRemoveAll) {
        res.set_content(AccountError("102", kBadRequest), kTextType);
        return;
    }
    if (!store_.Find(id)) {
        res.set_content(AccountError("101", kUnknownMember), kTextType);
        return;
    }
    if (mode == proto::kModeUsage) {
        ArchiveSizes sizes;
        std::optional<std::time_t> last;
        {
            std::lock_guard lock(store_.LockFor(id));
            sizes = store_.Sizes(id);
            last = store_.LastUpload(id);
        }
        const std::string bar(proto::kUsageItemSeparator);
        std::string text = ok + std::string(proto::kUsageDataKey) + "=0";
        for (size_t i = 0; i < sizes.size(); ++i)
            text += bar + std::string(proto::kArchives[i].usageKey) + "=" + std::to_string(sizes[i]);
        text += bar + std::string(proto::kLastUploadKey) + "=" + (last ? LocalTime(*last) : "");
        res.set_content(text, kTextType);
        return;
    }
    bool removed;
    {
        std::lock_guard lock(store_.LockFor(id));
        removed = store_.RemoveArchives(id);
    }
    res.set_content(removed ? std::string(proto::kReplyOk) : AccountError("103", kStorageFault), kTextType);
}

uint64_t Service::UploadLimitBytes() const { return static_cast<uint64_t>(std::max(UploadLimitMb(), 0)) * 1000000ull; }

int Service::UploadRefusal(const Request& req, uint64_t limitBytes) const {
    if (!store_.Find(req.get_param_value(std::string(proto::kUploadUserParam)))) return 403;
    if (!MultipartReader::BoundaryOf(req.get_header_value("Content-Type"))) return 400;
    if (req.has_header("Content-Length") &&
        req.get_header_value<uint64_t>("Content-Length") > limitBytes + kBodySlack)
        return 413;
    return 0;
}

void Service::Upload(const Request& req, Response& res, const ContentReader& reader) {
    std::string id = req.get_param_value(std::string(proto::kUploadUserParam));
    auto refuse = [&](int status, const char* text) {
        res.status = status;
        res.set_content(text, kTextType);
    };
    // A body is read no further than an upload within the limit can reach. The connection carries
    // this one request (Install), so what is left of a longer body is never read as another.
    const uint64_t limit = UploadLimitBytes();
    const uint64_t bodyCap = limit + kBodySlack;
    uint64_t bodyBytes = 0;
    auto withinCap = [&](size_t size) { return (bodyBytes += size) <= bodyCap; };
    if (int status = UploadRefusal(req, limit)) {
        // An announced length over the limit is answered at once. Other refusals read the body
        // first, so that a client that sends it whole still gets the answer.
        if (status != 413) ReadRaw(req, reader, [&](const char*, size_t size) { return withinCap(size); });
        return refuse(status, status == 403 ? "unknown member" : status == 413 ? "upload too large" : "malformed body");
    }
    std::string boundary = *MultipartReader::BoundaryOf(req.get_header_value("Content-Type"));

    UploadSink sink(store_.MemberFolder(id), limit);
    MultipartReader parser(boundary, sink);
    bool read = ReadRaw(req, reader, [&](const char* data, size_t size) {
        parser.Feed(data, size);  // after a failure the rest of the body is only drained
        return !sink.ioFailed() && withinCap(size);
    });
    if (sink.ioFailed()) return refuse(500, "cannot store the upload");
    if (bodyBytes > bodyCap) return refuse(413, "upload too large");  // a body without a declared length
    if (!read) return refuse(400, "body incomplete");
    if (sink.overLimit()) return refuse(413, "upload too large");
    if (!parser.Finish() || sink.partCount() == 0) return refuse(400, "malformed body");

    std::lock_guard lock(store_.LockFor(id));
    if (!sink.Commit() || !store_.SetLastUpload(id, std::time(nullptr))) return refuse(500, "cannot store the upload");
    res.set_content(std::string(proto::kReplyOk), kTextType);
}

void Service::Download(const Request& req, Response& res) {
    std::string id = req.matches[1];
    std::string name = req.matches[2];
    if (!proto::ArchiveByName(name) || !MemberStore::CheckId(id).empty()) {
        res.status = 404;
        return;
    }
    // The open file stays what it was even if an upload replaces the archive meanwhile.
    int fd = open((store_.MemberFolder(id) / name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        res.status = 404;
        return;
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
        close(*p);
        delete p;
    });
    res.set_content_provider(
        static_cast<size_t>(st.st_size), "application/zip",
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[64 * 1024];
            ssize_t n = pread(*file, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
            if (n <= 0) return false;
            return sink.write(buf, static_cast<size_t>(n));
        },
        [file](bool) {});
    if (req.version == "HTTP/1.0") res.set_header("Connection", "close");
}

}  // namespace parlo::service
