/*
 * Keeps a small text record of what was last transferred for each category, and tells whether a
 * folder or an archive is still the one recorded. WriteKeptRecord and ParseRecord are the two ends
 * of one format: a magic line, host, member, one tab-separated line per category and a CRC line
 * over all before it. ReadKeptRecord turns a record it cannot use into an empty one. Folders are
 * compared by a fingerprint of their listing, archives by size, inode and time, with their bytes
 * read again only in IsKeptArchive.
 */
#include "backup/KeptArchives.h"

#include <libdeflate.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "backup/WorkLayout.h"
#include "backup/WorkPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"
#include "platform/ReadFile.h"
#include "platform/TreeWalk.h"

namespace parlo {

namespace {

constexpr std::string_view kMagic = "parlo-kept 1";
constexpr size_t kRecordCap = 64 * 1024;

// Values are written percent-encoded, so that a tab or a line break in a stamp or a tag cannot
// move a field.
std::string Encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Spaces, control bytes, '%' and everything from 0x7f up are escaped: "a b" becomes
        // "a%20b". A real percent sign becomes "%25", so it cannot be taken for the lone "%"
        // below.
        if (c > 0x20 && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out.empty() ? "%" : out;  // a lone "%" stands for the empty value
}

// On false, `out` may hold the part decoded so far.
bool Decode(std::string_view s, std::string& out) {
    out.clear();
    if (s == "%") return true;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the '%': in "a%41" i is 1 and i + 2 = 3 is still inside the 4
        // characters, while "a%4" fails.
        if (i + 2 >= s.size()) return false;
        unsigned v = 0;
        if (std::sscanf(std::string(s.substr(i + 1, 2)).c_str(), "%2x", &v) != 1) return false;
        out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

// Empty fields are kept, so n separators give n + 1 parts and field numbers stay fixed. The parts
// are views into the text behind `s`.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool ToInt(std::string_view s, int64_t& v) {
    // The longest value, -9223372036854775808, has 20 characters; errno catches what fits the
    // length but not the type.
    if (s.empty() || s.size() > 20) return false;
    char* end = nullptr;
    const std::string text(s);
    errno = 0;
    v = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool ToUnsigned(std::string_view s, uint64_t& v, int base = 10) {
    // A sign is refused because strtoull accepts "-1" and wraps it to the largest value.
    if (s.empty() || s.size() > 20 || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    const std::string text(s);
    errno = 0;
    v = std::strtoull(text.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

std::string FormatIdentity(const ArchiveIdentity& a) {
    // At most 20 + 20 + 20 + 8 characters, three colons and the final NUL, 72 in all.
    char text[96];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%" PRIu64 ":%" PRId64 ":%08" PRIx32, a.size, a.inode, a.mtimeNs,
                  a.crc);
    return text;
}

// "-" means that no archive is kept: true with `out` empty, unlike damaged text, which gives
// false.
bool ParseIdentity(std::string_view s, std::optional<ArchiveIdentity>& out) {
    out.reset();
    if (s == "-") return true;
    const std::vector<std::string_view> f = Split(s, ':');
    ArchiveIdentity a;
    uint64_t crc = 0;
    if (f.size() != 4 || !ToUnsigned(f[0], a.size) || !ToUnsigned(f[1], a.inode) || !ToInt(f[2], a.mtimeNs) ||
        f[3].size() != 8 || !ToUnsigned(f[3], crc, 16))
        return false;
    a.crc = static_cast<uint32_t>(crc);
    out = a;
    return true;
}

// Writer and reader both build the line here, so the reader can compare it as text.
std::string CrcLine(std::string_view body) {
    char text[32];
    std::snprintf(text, sizeof text, "crc\t%08" PRIx32 "\n", ContinueCrc(0, body.data(), body.size()));
    return text;
}

// The record as written, whoever it is for; false when it is damaged.
bool ParseRecord(const std::string& text, KeptRecord& record) {
    record = {};
    // Searched from the end, because a value ending in "crc" followed by a tab can stand in an
    // entry line. The rest of the text must equal the CRC line exactly, so bytes added after it
    // also fail.
    const size_t crcAt = text.rfind("crc\t");
    if (crcAt == std::string::npos || text.substr(crcAt) != CrcLine(std::string_view(text).substr(0, crcAt)))
        return false;
    std::vector<std::string_view> lines = Split(std::string_view(text).substr(0, crcAt), '\n');
    if (lines.empty() || lines.front() != kMagic) return false;
    bool host = false, member = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        // The line break before the CRC line leaves an empty last part.
        if (lines[i].empty()) continue;
        const std::vector<std::string_view> f = Split(lines[i], '\t');
        if (f[0] == "host" && f.size() == 2) {
            host = Decode(f[1], record.host);
            if (!host) return false;
        } else if (f[0] == "member" && f.size() == 2) {
            member = Decode(f[1], record.member);
            if (!member) return false;
        } else if (f[0] == "entry" && f.size() == 8) {
            // The eight fields must stay in the order WriteKeptRecord puts them; a change to one
            // side needs the same change to the other.
            const BackupCategory* c = CategoryByArchiveName(std::string(f[1]));
            if (!c) return false;
            KeptEntry e;
            if (!Decode(f[2], e.tree) || !ToInt(f[3], e.storedSize) || !Decode(f[4], e.stamp) ||
                !ParseIdentity(f[5], e.archive) || !Decode(f[6], e.etag) || !Decode(f[7], e.lastModified))
                return false;
            // If a category appears twice, the later line wins.
            record.For(*c) = std::move(e);
        } else {
            return false;
        }
    }
    return host && member;
}

bool ReadAnyRecord(const std::string& gameFolder, KeptRecord& record) {
    record = {};
    const SarvoPaths sarvo(gameFolder);
    if (!sarvo.present) return false;
    std::string text;
    if (!ReadOutsideFileAt(sarvo.handle->fd(), kKeptRecordName, text, {kRecordCap, false}).Is(ReadCode::Done))
        return false;
    return ParseRecord(text, record);
}

}  // namespace

uint32_t ContinueCrc(uint32_t crc, const void* data, size_t size) {
    return static_cast<uint32_t>(libdeflate_crc32(crc, data, size));
}

KeptRecord ReadKeptRecord(const std::string& gameFolder, const std::string& host, const std::string& member) {
    KeptRecord record;
    // A record for another host or member is dropped whole. The empty one carries the names asked
    // for, so it can be filled in and written back.
    if (!ReadAnyRecord(gameFolder, record) || record.host != host || record.member != member) {
        record = {};
        record.host = host;
        record.member = member;
    }
    return record;
}

bool WriteKeptRecord(const std::string& gameFolder, const KeptRecord& record) {
    const SarvoPaths sarvo(gameFolder);
    if (!sarvo.present) return false;
    std::string text = std::string(kMagic) + "\n";
    text += "host\t" + Encode(record.host) + "\n";
    text += "member\t" + Encode(record.member) + "\n";
    for (const BackupCategory* c : kUploadOrder) {
        const std::optional<KeptEntry>& e = record.For(*c);
        // A category without an entry gets no line and reads back as absent.
        if (!e) continue;
        text += "entry\t" + std::string(c->archiveName) + "\t" + Encode(e->tree) + "\t" +
                std::to_string(e->storedSize) + "\t" + Encode(e->stamp) + "\t" +
                (e->archive ? FormatIdentity(*e->archive) : std::string("-")) + "\t" + Encode(e->etag) + "\t" +
                Encode(e->lastModified) + "\n";
    }
    // Must come last, as the sum covers all the text before it.
    text += CrcLine(text);
    return WriteFileAtomically(sarvo.handle->Path() + "/" + kKeptRecordName, text, 0600);
}

std::optional<std::string> FingerprintCategory(const std::string& gameFolder, const BackupCategory& category) {
    const std::string relativeFolder = ResolveCaseInsensitive(gameFolder, std::string(category.folder));
    std::vector<WalkedFile> files;
    std::string error;
    const WalkResult walked = WalkFiles(gameFolder + relativeFolder, files, error);
    // Other results go on with the files listed, even if there are none.
    if (walked == WalkResult::Failed) return std::nullopt;
    // Two independent sums over one text of the listing: a change that fools one still moves the other.
    uint64_t fnv = 1469598103934665603ull;
    uint32_t crc = 0;
    auto add = [&](const std::string& piece) {
        // Xor, then multiply, wrapping at 64 bits as intended. Another start value or multiplier
        // would make the fingerprints already recorded mismatch.
        for (unsigned char ch : piece) fnv = (fnv ^ ch) * 1099511628211ull;
        crc = ContinueCrc(crc, piece.data(), piece.size());
    };
    // The resolved folder path is summed too, so a change in its spelling alone changes the
    // fingerprint.
    add(relativeFolder + "\n");
    for (const WalkedFile& f : files) {
        add(f.relative);
        // The tabs keep neighbouring numbers apart: sizes and times of 1, 23 and 12, 3 would
        // otherwise give the same text.
        add("\t" + std::to_string(f.size) + "\t" + std::to_string(f.mtimeNs) + "\t" + std::to_string(f.mode) + "\n");
    }
    char text[40];
    // 16 and 8 hex digits, a dash and the number of files.
    std::snprintf(text, sizeof text, "%016" PRIx64 "%08" PRIx32 "-%zu", fnv, crc, files.size());
    return std::string(text);
}

std::optional<ArchiveIdentity> IdentifyArchive(const std::string& path, uint32_t crc) {
    const std::optional<FileIdentity> id = IdentityOf(path, false);
    if (!id || id->kind != FileIdentity::Kind::Regular) return std::nullopt;
    // `crc` is taken over as given; the file's bytes are not read here.
    return ArchiveIdentity{id->size, id->inode, id->mtimeNs, crc};
}

bool IsKeptArchive(const std::string& path, const ArchiveIdentity& kept) {
    uint32_t crc = 0;
    uint64_t total = 0;
    FileIdentity opened;
    const bool read = ReadFileInPieces(
                          path,
                          [&](const char* data, size_t size) {
                              crc = ContinueCrc(crc, data, size);
                              total += size;
                          },
                          opened)
                          .Is(ReadCode::Done);
    // The identity comes from the same call that read the bytes, not from a second look at the
    // path, which could meet another file. The count of bytes read must match as well, so a read
    // that delivered more or fewer fails.
    return read && opened.size == kept.size && opened.inode == kept.inode && opened.mtimeNs == kept.mtimeNs &&
           total == kept.size && crc == kept.crc;
}

void DropUnkeptArchives(const std::string& gameFolder) {
    KeptRecord record;
    // Host and member are not compared, so archives recorded for any of them stay.
    ReadAnyRecord(gameFolder, record);
    for (const BackupCategory* c : kUploadOrder) {
        const std::optional<KeptEntry>& e = record.For(*c);
        const std::string path = TempArchivePath(gameFolder, *c);
        // Only the file's identity is compared here: reading every kept archive again on each
        // clean-up would cost more than it saves. The CRC is checked when an archive is used.
        if (e && e->archive) {
            // The recorded CRC is passed in, so that part of the comparison below is equal by
            // construction and only size, inode and time decide.
            const std::optional<ArchiveIdentity> now = IdentifyArchive(path, e->archive->crc);
            if (now && *now == *e->archive) continue;
        }
        DeleteTempArchive(gameFolder, *c);
    }
}

}  // namespace parlo
