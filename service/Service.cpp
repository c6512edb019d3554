/*
 * Answers the settings, web view and board pages, the account queries, the two-step login, archive
 * downloads and uploads, building each reply from request parts and the member store. A login runs
 * through BeginLogin, a wait of the returned delay, then FinishLogin. An upload runs through
 * StartUpload, which hands out an UploadJob; its Feed takes the body piece by piece and its Finish
 * commits the archives and gives the reply. Uploads share one atomic count of reserved bytes, and
 * commits, usage queries and removals of one member take that member's lock.
 */
#include "service/Service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/AsciiCase.h"
#include "protocol/Protocol.h"
#include "service/FileUtil.h"
#include "service/Log.h"
#include "service/Pages.h"

namespace parlo::service {
namespace {

namespace proto = parlo::protocol;

// Part headers and delimiters around the archives; the limit itself counts archive bytes.
constexpr uint64_t kBodySlack = 64 * 1024;

// The unexamined bytes of the login reply are spaces: the client reads the reply as
// NUL-terminated text.
const std::string kLoginLead(proto::kLoginLeadBytes, ' ');
const std::string kLoginGap(proto::kLoginGapBytes, ' ');
constexpr const char* kLoginWrongProgram = "등록되지 않은 프로그램입니다. 최신 Parlo를 설치해 주십시오.";
constexpr const char* kLoginRefused = "아이디 또는 패스워드가 올바르지 않습니다.";

// "-ERR", a break, a three-digit code and a break: what the client skips before the message.
template <size_t N>
std::string AccountError(const char (&code)[N], const char* message) {
    // N counts the terminating NUL, so a code such as "101" has N = 4 and adds 3 bytes. A code or
    // break of another length stops the build, since the client would otherwise cut the message at
    // the wrong place.
    static_assert(proto::kReplyError.size() + 2 * proto::kReplyBreak.size() + (N - 1) == proto::kErrorLeadLength);
    return std::string(proto::kReplyError) + std::string(proto::kReplyBreak) + code + std::string(proto::kReplyBreak) +
           message;
}
constexpr const char* kUnknownMember = "등록되지 않은 회원입니다.";
constexpr const char* kBadRequest = "잘못된 요청입니다.";
constexpr const char* kStorageFault = "일시적인 저장소 오류입니다. 잠시후에 다시 시도해 주십시오.";

Reply Text(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = kTextType;
    return r;
}

Reply Html(std::string body, int status = 200) {
    Reply r = Text(std::move(body), status);
    r.contentType = kHtmlType;
    return r;
}

// The format is copied into a std::string because strftime needs NUL-terminated text. Its
// expansion has to stay under 32 bytes.
std::string LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, std::string(proto::kLastUploadFormat).c_str(), &tm);
    return buf;
}

std::string HttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // %a and %b follow the process locale; they give the English names HTTP needs in the C locale,
    // which holds until something calls setlocale.
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// The three date forms HTTP/1.1 allows; nothing for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    const std::string s(text);
    for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        std::tm tm{};
        const char* end = strptime(s.c_str(), format, &tm);
        // strptime stops at the first character it cannot use, so a form counts only when it took
        // the whole text. timegm reads the fields as UTC: "Thu, 01 Jan 1970 00:01:00 GMT" gives 60
        // in any time zone.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether an If-None-Match list names `etag` (weak comparison, as for a GET).
bool MatchesEtag(std::string_view list, std::string_view etag) {
    // With the list W/"a", "b" and the etag "b", the first round strips W/ and compares "a", the
    // second trims the space and matches. Without a further comma the list becomes empty, which
    // ends the loop.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view item = Trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item == "*") return true;
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == etag) return true;
    }
    return false;
}

}  // namespace

// ---- archives ------------------------------------------------------------------------------------

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
    // The descriptor held so far is closed before the new one is taken, and `other` is left with
    // -1 so that its destructor does not close the moved one. The move constructor relies on this
    // too: its own fd is still -1 when it assigns.
    if (this != &other) {
        if (fd >= 0) close(fd);
        status = other.status;
        fd = std::exchange(other.fd, -1);
        size = other.size;
        etag = std::move(other.etag);
        lastModified = std::move(other.lastModified);
    }
    return *this;
}

ArchiveFile::~ArchiveFile() {
    if (fd >= 0) close(fd);
}

// An unknown archive name, an id that fails CheckId and a file that cannot be opened all leave the
// default status 404. Both names are checked before they become part of a path.
ArchiveFile Service::OpenArchive(const std::string& id, const std::string& name, std::string_view ifNoneMatch,
                                 std::string_view ifModifiedSince) const {
    ArchiveFile file;
    if (!proto::ArchiveByName(name) || !MemberStore::CheckId(id).empty()) return file;
    // The open file stays what it was even if an upload replaces the archive meanwhile.
    int fd = open((store_.MemberFolder(id) / name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Opening a folder read-only succeeds, so the file type is checked as well. fstat is not
    // reached when open failed.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        return file;
    }
    char tag[96];
    // An upload renames a new file over the archive: a new inode, whatever its size and time.
    std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx\"", static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    file.etag = tag;
    file.lastModified = HttpDate(st.st_mtim.tv_sec);
    file.size = static_cast<uint64_t>(st.st_size);
    bool current = false;
    // The date counts only when no If-None-Match was sent: the tag also changes for two uploads
    // within one second, which a date in whole seconds cannot tell apart.
    if (!ifNoneMatch.empty()) {
        current = MatchesEtag(ifNoneMatch, file.etag);
    } else if (!ifModifiedSince.empty()) {
        auto since = ParseHttpDate(Trim(ifModifiedSince));
        // Only whole seconds are compared, because Last-Modified was sent without the fraction. A
        // date that does not parse leaves `current` false, and the full file is sent.
        current = since && st.st_mtim.tv_sec <= *since;
    }
    // A 304 carries the etag and date set above but no descriptor, so fd is closed here and
    // file.fd stays -1.
    if (current) {
        close(fd);
        file.status = 304;
        return file;
    }
    file.fd = fd;
    file.status = 200;
    return file;
}

// ---- pages ---------------------------------------------------------------------------------------

Service::Service(ServiceConfig config)
    : config_(std::move(config)),
      store_(config_.dataDir),
      throttle_(config_.loginRules),
      unfinishedBound_(config_.unfinishedUploadsMb * 1000000ull) {}

// The configured value wins, then the one in settings.txt, then the default. The file is read on
// each call, so an edit takes effect without a restart. A limit of 0 is a valid setting; a
// negative result means the page gave none.
int Service::UploadLimitMb() const {
    if (config_.uploadLimitMb) return *config_.uploadLimitMb;
    std::string page, error;
    const FileRead read = ReadWholeFile(config_.dataDir / "settings.txt", page, error);
    if (read == FileRead::Failed) WriteLogLine("parlo-service: " + error);
    if (read == FileRead::Read) {
        int limit = UploadLimitOfSettings(page);
        if (limit >= 0) return limit;
    }
    return kDefaultUploadLimitMb;
}

// The value is held at 0 or above before the cast, as a negative int would turn into an enormous
// unsigned limit. 200 MB gives 200,000,000 bytes.
uint64_t Service::UploadLimitBytes() const { return static_cast<uint64_t>(std::max(UploadLimitMb(), 0)) * 1000000ull; }

Reply Service::Settings() const {
    std::string page, error;
    switch (ReadWholeFile(config_.dataDir / "settings.txt", page, error)) {
        case FileRead::Read: return Html(page);
        // With no file, the built page shows the same limit that StartUpload enforces.
        case FileRead::Missing: return Html(DefaultSettingsPage(UploadLimitMb()));
        case FileRead::Failed: break;
    }
    WriteLogLine("parlo-service: " + error);
    return Text("cannot read the settings page", 500);
}

std::optional<Reply> Service::Page(std::string_view path, const Params& query) const {
    if (path == proto::kSettingsPagePath) return Settings();
    if (path == proto::kWebViewPagePath) return Html(LogoPage());
    if (path == proto::kBoardPagePath) {
        if (ParamValue(query, proto::kBoardQueryField) != proto::kBoardQueryValue)
            return Html("<html><body>게시판을 찾을 수 없습니다.</body></html>", 404);
        return Html(BoardPage());
    }
    return std::nullopt;
}

// ---- member login --------------------------------------------------------------------------------

LoginAttempt Service::BeginLogin(std::string_view body, const std::string& address) {
    const Params form = ParseForm(body);
    LoginAttempt a;
    a.code = ParamValue(form, proto::kLoginCodeField);
    a.id = ParamValue(form, proto::kLoginIdField);
    a.password = ParamValue(form, proto::kLoginPasswordField);
    a.address = address;
    // A form from another program checks no password: it is neither slowed nor counted.
    if (EqualNoCase(a.code, config_.clientCode)) a.delay = throttle_.Begin(a.id, a.address);
    return a;
}

Reply Service::FinishLogin(const LoginAttempt& a) {
    auto reply = [&](std::string_view status, const std::string& text) {
        return Text(kLoginLead + std::string(status) + kLoginGap + text + kLoginGap);
    };
    if (!EqualNoCase(a.code, config_.clientCode)) return reply(proto::kLoginStatusRefused, kLoginWrongProgram);
    // An unknown id ends like a wrong password: the same text goes out and the throttle counts a
    // failure. The reply therefore does not tell which ids exist.
    auto member = store_.Find(a.id);
    bool ok;
    if (!member) {
        BurnPasswordTime(a.password);
        ok = false;
    } else {
        ok = VerifyPassword(a.password, member->password);
    }
    throttle_.End(a.id, a.address, !ok);
    if (!ok) return reply(proto::kLoginStatusRefused, kLoginRefused);
    return reply(proto::kLoginStatusOk, member->displayName);
}

// ---- account endpoint ----------------------------------------------------------------------------

Reply Service::Account(std::string_view body) {
    const Params form = ParseForm(body);
    std::string mode = ParamValue(form, proto::kModeField);
    std::string id = ParamValue(form, proto::kIdField);
    const std::string ok = std::string(proto::kReplyOk) + std::string(proto::kReplyBreak);

    // Free space concerns the whole store, so it is answered before any member is looked up.
    if (mode == proto::kModeFreeSpace) {
        // The floor of 1 MB keeps the division below from dividing by zero.
        uint64_t capacity = std::max<uint64_t>(config_.capacityMb, 1) * 1000000ull;
        // Multiplying first keeps the integer division from giving 0 until the store is full.
        // 1,500,000,000 bytes of 10240 MB give 14; the fraction is dropped.
        uint64_t percent = store_.StoredBytes() * 100 / capacity;
        // Two digits: the client reads only the two before "%", so a full store must not read "00".
        percent = std::min<uint64_t>(percent, 99);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02u%c", static_cast<unsigned>(percent), proto::kPercentSign);
        return Text(ok + buf);
    }
    if (mode != proto::kModeUsage && mode != proto::kModeRemoveAll) return Text(AccountError("102", kBadRequest));
    if (!store_.Find(id)) return Text(AccountError("101", kUnknownMember));
    if (mode == proto::kModeUsage) {
        ArchiveSizes sizes;
        std::optional<std::time_t> last;
        {
            // Conclude holds the same lock while it renames archives and sets the upload time, so
            // the sizes and the time read here belong to the same upload.
            std::lock_guard lock(store_.LockFor(id));
            sizes = store_.Sizes(id);
            last = store_.LastUpload(id);
        }
        const std::string bar(proto::kUsageItemSeparator);
        std::string text = ok + std::string(proto::kUsageDataKey) + "=0";
        // sizes[i] is paired with kArchives[i] by index, so both must keep the same order and
        // length.
        for (size_t i = 0; i < sizes.size(); ++i)
            text += bar + std::string(proto::kArchives[i].usageKey) + "=" + std::to_string(sizes[i]);
        // A member without a recorded upload gets the key with an empty value.
        text += bar + std::string(proto::kLastUploadKey) + "=" + (last ? LocalTime(*last) : "");
        return Text(text);
    }
    bool removed;
    {
        // The lock keeps a removal from running between the renames of an upload being committed.
        std::lock_guard lock(store_.LockFor(id));
        removed = store_.RemoveArchives(id);
    }
    return Text(removed ? std::string(proto::kReplyOk) : AccountError("103", kStorageFault));
}

// ---- upload --------------------------------------------------------------------------------------

bool Service::Reserve(uint64_t bytes) {
    // A failed exchange loads the current count into `now`, so the bound is tested again with what
    // other threads reserved meanwhile. Reaching the bound exactly is allowed.
    uint64_t now = unfinished_.load();
    do {
        if (now + bytes > unfinishedBound_) return false;
    } while (!unfinished_.compare_exchange_weak(now, now + bytes));
    return true;
}

// Give back exactly what Reserve granted: the count is unsigned, and releasing more would wrap it
// to a huge value that refuses later uploads.
void Service::Release(uint64_t bytes) { unfinished_ -= bytes; }

Service::UploadStart Service::StartUpload(const Params& query, std::string_view contentType,
                                          std::optional<uint64_t> contentLength) {
    UploadStart start;
    auto refuse = [&](int status, const char* text, bool readBodyFirst) {
        start.refusal = Text(text, status);
        start.readBodyFirst = readBodyFirst;
        // When the body is left unread, its bytes would be taken for the next request, so the
        // connection closes.
        start.refusal.close = !readBodyFirst;
        return std::move(start);
    };
    const std::string id = ParamValue(query, proto::kUploadUserParam);
    // An announced length over the limit is answered at once. Other refusals read the body
    // first, so that a client that sends it whole still gets the answer.
    if (!store_.Find(id)) return refuse(403, "unknown member", true);
    auto boundary = MultipartReader::BoundaryOf(contentType);
    if (!boundary) return refuse(400, "malformed body", true);
    const uint64_t limit = UploadLimitBytes();
    // With a limit of 200 MB, an announced length up to 200,065,536 bytes passes. The exact limit
    // on archive bytes is left to the sink.
    if (contentLength && *contentLength > limit + kBodySlack) return refuse(413, "upload too large", false);
    // A body without a length reserves as it arrives.
    const uint64_t reserve = contentLength.value_or(0);
    // Reserving 0 bytes succeeds even when the bound is reached, so a body without a length needs
    // the second test. That refusal has nothing to give back.
    if (!Reserve(reserve) || (!contentLength && unfinished_.load() >= unfinishedBound_))
        return refuse(503, "too many uploads under way", false);
    start.job = std::make_unique<UploadJob>(*this, id, *boundary, limit, reserve);
    return start;
}

// sink_ is declared before parser_, which writes into it, and so is built first and destroyed
// last. The job takes over the bytes StartUpload reserved.
UploadJob::UploadJob(Service& service, std::string id, std::string boundary, uint64_t limitBytes, uint64_t reserved)
    : service_(service),
      id_(std::move(id)),
      cap_(limitBytes + kBodySlack),
      reserved_(reserved),
      sink_(service.members().MemberFolder(id_), limitBytes),
      parser_(std::move(boundary), sink_) {}

// After Finish reserved_ is 0, so nothing is released twice; a job dropped before Finish gives its
// bytes back here.
UploadJob::~UploadJob() { service_.Release(reserved_); }

bool UploadJob::Feed(const char* data, size_t size) {
    if (failStatus_) return false;
    received_ += size;
    // A body is read no further than an upload within the limit can reach.
    if (received_ > cap_) {
        failStatus_ = 413;
        return false;
    }
    // A declared length was reserved at the start and needs nothing more until it is passed.
    // Without one, pieces of 100,000 and 50,000 bytes reserve 100,000 and then 50,000.
    if (received_ > reserved_) {
        const uint64_t more = received_ - reserved_;
        if (!service_.Reserve(more)) {
            failStatus_ = 503;
            return false;
        }
        reserved_ += more;
    }
    parser_.Feed(data, size);  // after a failure the rest of the body is only drained
    if (sink_.ioFailed()) {
        failStatus_ = 500;
        return false;
    }
    return true;
}

Reply UploadJob::Finish(bool complete) {
    Reply r = Conclude(complete);
    // Before the reply goes out: a client that uploads again at once finds the room free.
    service_.Release(std::exchange(reserved_, 0));
    return r;
}

Reply UploadJob::Conclude(bool complete) {
    auto refuse = [&](int status, const char* text) {
        Reply r = Text(text, status);
        r.close = !complete;
        return r;
    };
    // The recorded failures come before the test of `complete`: a body that Feed stopped is
    // incomplete too and would otherwise be answered with 400.
    if (failStatus_ == 500 || sink_.ioFailed()) return refuse(500, "cannot store the upload");
    if (failStatus_ == 413) return refuse(413, "upload too large");  // a body without a declared length
    if (failStatus_ == 503) return refuse(503, "too many uploads under way");
    if (!complete) return refuse(400, "body incomplete");
    if (sink_.overLimit()) return refuse(413, "upload too large");
    // A body can be well formed and still hold no archive the sink accepted; it is refused as
    // well.
    if (!parser_.Finish() || sink_.partCount() == 0) return refuse(400, "malformed body");

    // The slow fsync runs before the lock is taken, so other requests for this member do not wait
    // for the disk.
    if (!sink_.Sync()) return refuse(500, "cannot store the upload");
    MemberStore& store = service_.members();
    std::lock_guard lock(store.LockFor(id_));
    // The upload time is set only once the renames succeeded, and under the same lock.
    if (!sink_.Commit() || !store.SetLastUpload(id_, std::time(nullptr))) return refuse(500, "cannot store the upload");
    return Text(std::string(proto::kReplyOk));
}

}  // namespace parlo::service
