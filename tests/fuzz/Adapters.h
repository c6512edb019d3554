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
#include "backup/ArchiveReader.h"
#include "backup/BackupCategory.h"
#include "net/AccountQueries.h"
#include "net/MemberLogin.h"
#include "platform/CodePage.h"
#include "platform/Desktop.h"
#include "platform/Prompter.h"
#include "service/MultipartReader.h"

namespace parlo::fuzz {

// Records what the core shows and asks for; answers No and never ends the process.
struct Recorder : Prompter, Desktop {
    std::vector<std::string> messages, urls;
    std::vector<int> exits;
    void Message(const std::string& text) override { messages.push_back(text); }
    bool Ask(const std::string&) override { return false; }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    void ExitProcess(int code) override { exits.push_back(code); }
};

// ---- service/MultipartReader ----------------------------------------------------------------

struct PartSeen {
    std::string name, filename, data;
    bool ended = false;
};

struct MultipartSeen {
    bool fed = true;      // every Feed returned true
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
            if (!Open()) seen.misorder = "data outside a part";
            else seen.parts.back().data.append(data, size);
            return true;
        }
        bool OnPartEnd() override {
            if (!Open()) seen.misorder = "a part ended outside a part";
            else seen.parts.back().ended = true;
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
    LoginReply r = ReadLoginReply(reply);
    LoginSeen seen;
    seen.kind = r.kind == LoginReply::Success   ? LoginSeen::Success
                : r.kind == LoginReply::Refused ? LoginSeen::Refused
                                                : LoginSeen::Unreadable;
    seen.text = r.text;
    return seen;
}

// ---- src/app AppContext::ApplyServerSettings --------------------------------------------------

inline constexpr const char* kFuzzPortalHost = "portal.invalid";

struct SettingsSeen {
    int result = 0;  // 1 read, 0 no usable page, -1 version mismatch
    Recorder shown;
    std::string downloadAddpointEnable;
};

inline SettingsSeen ApplySettings(const std::string& page) {
    SettingsSeen seen;
    AppServices services;
    services.config.portalHost = kFuzzPortalHost;
    services.prompter = &seen.shown;
    services.desktop = &seen.shown;
    AppContext context(services);
    seen.result = context.ApplyServerSettings(page);
    seen.downloadAddpointEnable = context.downloadAddpointEnable;
    return seen;
}

// ---- src/net/AccountQueries ---------------------------------------------------------------------

struct UsageSeen {
    bool accepted = false;  // a "+OK" reply was read
    AccountUsage usage;
    Recorder shown;
};

inline UsageSeen ApplyUsage(const std::string& reply) {
    UsageSeen seen;
    seen.accepted = ApplyUsageReply(reply, seen.usage, seen.shown);
    return seen;
}

inline bool ReadCapacity(const std::string& reply) { return ReadCapacityReply(reply); }

struct RemoveAllSeen {
    bool replied = false;  // any reply arrived
    bool removed = false;  // it was "+OK"
    Recorder shown;
};

// The remove-all reply is read inside the request today, so it is fetched from `backupHost`,
// a loopback server of the harness that answers with the reply. Once the reading stands on its
// own, call it here directly.
inline RemoveAllSeen RemoveAll(const std::string& backupHost) {
    RemoveAllSeen seen;
    seen.replied = RequestRemoveAll(backupHost, "fuzz", seen.shown, &seen.removed);
    return seen;
}

// ---- src/backup/ArchiveReader -------------------------------------------------------------------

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
    std::string error;
    out.accepted = ReadArchiveListing(archivePath, category, out.raw, error);
    for (const ArchiveEntry& e : out.raw.entries) out.entries.push_back({e.path, e.isFolder, e.size});
    out.totalSize = out.raw.totalSize;
    return out;
}

inline bool Unpack(const std::string& archivePath, const Listed& listed, const std::string& target) {
    std::string error;
    return UnpackArchive(archivePath, listed.raw, target, 2, error);
}

}  // namespace parlo::fuzz
