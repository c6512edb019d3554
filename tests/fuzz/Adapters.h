#pragma once
// The one place where the fuzz harnesses call the code they fuzz. Each harness sees only the
// small records below; when an API of the client or the service changes, adapt these functions
// and leave the harnesses and their checks alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppContext.h"
#include "backup/ArchiveListing.h"
#include "backup/ArchiveUnpack.h"
#include "backup/BackupCategory.h"
#include "net/AccountQueries.h"
#include "net/MemberLogin.h"
#include "platform/CodePage.h"
#include "service/MultipartReader.h"

namespace parlo::fuzz {

// ---- service/MultipartReader ----------------------------------------------------------------

struct PartSeen {
    std::string name, filename, data;
    bool ended = false;
};

struct MultipartSeen {
    bool fed = true;  // every Feed returned true
    bool finished = false;
    int partCount = 0;
    std::vector<PartSeen> parts;
    std::string misorder;  // a sink call out of order, described; empty when none
};

inline std::optional<std::string> BoundaryOf(std::string_view contentType) {
    return service::MultipartReader::BoundaryOf(contentType);
}

// Feeds `body` in pieces of the given sizes (the last piece takes the rest), then finishes.
inline MultipartSeen ReadMultipart(const std::string& boundary, std::string_view body,
                                   const std::vector<size_t>& pieces) {
    struct Sink : service::MultipartSink {
        MultipartSeen& seen;
        explicit Sink(MultipartSeen& s) : seen(s) {}
        bool Open() const { return !seen.parts.empty() && !seen.parts.back().ended; }
        bool OnPartBegin(const service::PartHeader& h) override {
            if (Open()) seen.misorder = "a part began inside a part";
            seen.parts.push_back({h.name, h.filename, {}, false});
            return true;
        }
        bool OnPartData(const char* data, size_t size) override {
            if (!Open())
                seen.misorder = "data outside a part";
            else
                seen.parts.back().data.append(data, size);
            return true;
        }
        bool OnPartEnd() override {
            if (!Open())
                seen.misorder = "a part ended outside a part";
            else
                seen.parts.back().ended = true;
            return true;
        }
    };
    MultipartSeen seen;
    Sink sink(seen);
    service::MultipartReader reader(boundary, sink);
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        size_t n = i < pieces.size() ? pieces[i] : body.size() - at;
        if (n > body.size() - at) n = body.size() - at;
        if (!reader.Feed(body.data() + at, n)) seen.fed = false;
        at += n;
    }
    seen.finished = reader.Finish();
    seen.partCount = reader.partCount();
    return seen;
}

// ---- src/net/MemberLogin ----------------------------------------------------------------------

struct LoginSeen {
    enum Kind { Success, Refused, Unreadable } kind = Unreadable;
    std::string text;
};

inline LoginSeen ReadLogin(const std::string& reply, const std::string& systemCodePage) {
    SetSystemCodePage(systemCodePage);
    LoginAnswer r = ReadLoginReply(reply);
    LoginSeen seen;
    seen.kind = r.result.Is(LoginCode::Success)   ? LoginSeen::Success
                : r.result.Is(LoginCode::Refused) ? LoginSeen::Refused
                                                  : LoginSeen::Unreadable;
    seen.text = r.text;
    return seen;
}

// ---- src/app AppContext::ApplyServerSettings --------------------------------------------------

struct SettingsSeen {
    int result = 0;  // 1 read, 0 no usable page, -1 version mismatch
    std::string serverVersion;
    std::string downloadAddpointEnable;
};

inline SettingsSeen ApplySettings(const std::string& page) {
    SettingsSeen seen;
    Config config;
    config.portalHost = "portal.invalid";
    AppContext context(config);
    seen.result = static_cast<int>(context.ApplyServerSettings(page).code);
    seen.serverVersion = context.serverVersion;
    seen.downloadAddpointEnable = context.downloadAddpointEnable;
    return seen;
}

// ---- src/net/AccountQueries ---------------------------------------------------------------------

struct UsageSeen {
    bool accepted = false;  // a "+OK" reply was read
    bool refused = false;   // a "-ERR" reply: its message is to be shown
    std::string message;
    AccountUsage usage;
};

inline UsageSeen ApplyUsage(const std::string& reply) {
    UsageSeen seen;
    AccountAnswer a = ReadUsageReply(reply, seen.usage);
    seen.accepted = a.result.Is(AccountCode::Ok);
    seen.refused = a.result.Is(AccountCode::Refused);
    seen.message = a.message;
    return seen;
}

inline bool ReadCapacity(const std::string& reply) { return ReadCapacityReply(reply) == AccountCode::Ok; }

struct RemoveAllSeen {
    bool replied = false;  // any reply arrived
    bool removed = false;  // it was "+OK"
};

// Fetched from `backupHost`, a loopback server of the harness that answers with the reply, so
// that the HTTP layer's reading of reply bodies is fuzzed too.
inline RemoveAllSeen RemoveAll(const std::string& backupHost) {
    RemoveAllSeen seen;
    AccountAnswer a = RequestRemoveAll(backupHost, "fuzz");
    seen.replied = !a.result.Is(AccountCode::NoReply);
    seen.removed = a.result.Is(AccountCode::Ok);
    return seen;
}

// ---- src/backup/ArchiveListing, ArchiveUnpack -----------------------------------------------

struct ListedEntry {
    std::string path;  // relative to the target folder, category folder first
    bool isFolder = false;
    uint64_t size = 0;
};

struct Listed {
    bool accepted = false;
    std::vector<ListedEntry> entries;
    uint64_t totalSize = 0;
    ArchiveListing raw;  // handed back to Unpack as it came
};

inline Listed ReadListing(const std::string& archivePath, const BackupCategory& category) {
    Listed out;
    out.accepted = ReadArchiveListing(archivePath, category, out.raw).Is(ListingCode::Done);
    for (const ArchiveEntry& e : out.raw.entries) out.entries.push_back({e.path, e.isFolder, e.size});
    out.totalSize = out.raw.totalSize;
    return out;
}

inline bool Unpack(const std::string& archivePath, const Listed& listed, const std::string& target) {
    return UnpackArchive(archivePath, listed.raw, target, 2).Is(UnpackCode::Done);
}

}  // namespace parlo::fuzz
