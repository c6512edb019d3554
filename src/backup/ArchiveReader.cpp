#include "backup/ArchiveReader.h"

#include <unzip.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "backup/ZipNames.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/ConfinedFolder.h"

namespace parlo {

namespace {

constexpr size_t kReadBuffer = 65535;
// Below this much data one thread unpacks faster than several start.
constexpr uint64_t kParallelMinBytes = 4u << 20;

std::vector<std::string_view> Split(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find('/', start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

enum class NameCheck { File, Folder, Parent, Bad };

// Checks a decoded name against the category folder and gives the path to write.
NameCheck CheckName(const std::string& name, const BackupCategory& category, std::string& path) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return NameCheck::Bad;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z')) return NameCheck::Bad;
    std::string_view body = name;
    bool folder = body.back() == '/';
    if (folder) body.remove_suffix(1);
    std::vector<std::string_view> parts = Split(body);
    for (std::string_view p : parts)
        if (p.empty() || p == "." || p == "..") return NameCheck::Bad;
    std::vector<std::string_view> base = Split(category.folder);
    size_t common = parts.size() < base.size() ? parts.size() : base.size();
    for (size_t i = 0; i < common; ++i)
        if (!EqualNoCase(parts[i], base[i])) return NameCheck::Bad;
    if (parts.size() < base.size()) return folder ? NameCheck::Parent : NameCheck::Bad;
    if (parts.size() == base.size() && !folder) return NameCheck::Bad;  // a file in place of the folder
    path = std::string(category.folder);
    for (size_t i = base.size(); i < parts.size(); ++i) {
        path += "/";
        path += parts[i];
    }
    return folder ? NameCheck::Folder : NameCheck::File;
}

// The modification time from the "UT" extra field when there is one, else the DOS time.
int64_t EntryTime(const std::vector<unsigned char>& extra, uint32_t dosDate) {
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        unsigned id = extra[i] | (extra[i + 1] << 8);
        unsigned len = extra[i + 2] | (extra[i + 3] << 8);
        if (i + 4 + len > extra.size()) break;
        if (id == 0x5455 && len >= 5 && (extra[i + 4] & 1)) {
            const unsigned char* p = &extra[i + 5];
            return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
        }
        i += 4 + len;
    }
    return FromDosDateTime(dosDate);
}

unsigned FileMode(const ArchiveEntry& e) {
    unsigned mode = e.mode != 0 ? (e.mode & 0777) | 0400 : 0644;
    if (e.readOnly) mode &= ~0222u;
    return mode;
}

std::string ParentOf(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

bool ReadArchiveListing(const std::string& archivePath, const BackupCategory& category, ArchiveListing& listing,
                        std::string& error) {
    listing = {};
    unzFile uf = unzOpen64(archivePath.c_str());
    if (!uf) {
        error = "not a readable ZIP archive";
        return false;
    }
    bool ok = true;
    std::unordered_set<std::string> files, folders;
    int r = unzGoToFirstFile(uf);
    while (ok && r == UNZ_OK) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = "unreadable directory";
            ok = false;
            break;
        }
        std::string raw(info.size_filename, '\0');
        std::vector<unsigned char> extra(info.size_file_extra);
        if (unzGetCurrentFileInfo64(uf, &info, raw.data(), static_cast<uLong>(raw.size()), extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
            error = "unreadable directory";
            ok = false;
            break;
        }
        std::string name, path;
        // Info-ZIP's zip on Unix stores the locale's UTF-8 names without the flag; take such a
        // name as UTF-8 when it is valid UTF-8, any other unflagged name as CP949.
        bool utf8 = (info.flag & kUtf8NameFlag) != 0 ||
                    ((info.version >> 8) == 3 && ConvertCodePage(raw, "UTF-8", "UTF-8").has_value());
        if (!DecodeEntryName(raw, utf8, name)) {
            error = "undecodable entry name";
            ok = false;
            break;
        }
        NameCheck check = CheckName(name, category, path);
        if (check == NameCheck::Bad) {
            error = "entry outside its category folder: " + name;
            ok = false;
            break;
        }
        // minizip 1.1 misreads zip64 sizes and offsets on 64-bit systems: refuse them.
        if (info.uncompressed_size >= 0xffffffffu || info.compressed_size >= 0xffffffffu) {
            error = "entry of 4 GiB or more: " + name;
            ok = false;
            break;
        }
        if ((info.flag & 1) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
            error = "encrypted or unsupported entry: " + name;
            ok = false;
            break;
        }
        if (check != NameCheck::Parent) {
            ArchiveEntry e;
            e.path = path;
            e.isFolder = check == NameCheck::Folder;
            e.size = info.uncompressed_size;
            unz64_file_pos pos;
            unzGetFilePos64(uf, &pos);
            e.position = pos.pos_in_zip_directory;
            e.offset = pos.num_of_file;
            e.mtime = EntryTime(extra, static_cast<uint32_t>(info.dosDate));
            e.readOnly = (info.external_fa & kDosReadOnly) != 0;
            if ((info.version >> 8) == 3) {  // written on Unix: permission bits in the high half
                unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
                if ((mode & 0170000) == 0120000) mode = 0;  // a stored link becomes a plain file
                e.mode = mode & 0777;
                if (e.mode != 0 && (e.mode & 0200) == 0) e.readOnly = true;
            }
            if (e.isFolder) {
                folders.insert(e.path);
            } else {
                files.insert(e.path);
                listing.totalSize += e.size;
            }
            for (std::string p = ParentOf(e.path); !p.empty(); p = ParentOf(p)) folders.insert(p);
            listing.entries.push_back(std::move(e));
        }
        r = unzGoToNextFile(uf);
    }
    if (ok && r != UNZ_END_OF_LIST_OF_FILE) {
        error = "damaged directory";
        ok = false;
    }
    if (ok) {
        for (const std::string& f : files)
            if (folders.count(f)) {
                error = "a file is also a folder: " + f;
                ok = false;
                break;
            }
    }
    unzClose(uf);
    if (!ok) listing = {};
    return ok;
}

bool UnpackArchive(const std::string& archivePath, const ArchiveListing& listing, const std::string& targetRoot,
                   unsigned threads, std::string& error) {
    ConfinedFolder root(targetRoot);
    if (!root.ok()) {
        error = "target folder cannot be opened";
        return false;
    }
    // Folders first, on one thread, so that the file writers never race to create them.
    std::unordered_set<std::string> made;
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<size_t>> groups;  // entries writing the same file, in archive order
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const ArchiveEntry& e = listing.entries[i];
        std::string folder = e.isFolder ? e.path : ParentOf(e.path);
        if (!folder.empty() && made.insert(folder).second && !root.MakeFolders(folder)) {
            error = "cannot create " + folder;
            return false;
        }
        if (e.isFolder) continue;
        auto [it, fresh] = groupOf.emplace(e.path, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
    }

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::string firstError;
    std::mutex errorMutex;
    auto work = [&] {
        unzFile uf = unzOpen64(archivePath.c_str());
        if (!uf) {
            failed = true;
            std::lock_guard l(errorMutex);
            if (firstError.empty()) firstError = "archive cannot be reopened";
            return;
        }
        std::vector<char> buf(kReadBuffer);
        for (size_t g; !failed && (g = next.fetch_add(1)) < groups.size();) {
            for (size_t index : groups[g]) {
                const ArchiveEntry& e = listing.entries[index];
                unz64_file_pos pos{e.position, e.offset};
                bool ok = unzGoToFilePos64(uf, &pos) == UNZ_OK && unzOpenCurrentFile(uf) == UNZ_OK;
                if (ok) {
                    ConfinedFolder::File out(root, e.path);
                    ok = out.ok();
                    uint64_t total = 0;
                    while (ok) {
                        int n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()));
                        if (n < 0) ok = false;
                        if (n <= 0) break;
                        total += static_cast<uint64_t>(n);
                        ok = out.Write(buf.data(), static_cast<size_t>(n));
                    }
                    if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;  // CRC mismatch
                    if (total != e.size) ok = false;
                    if (ok) ok = out.Finish(e.mtime, FileMode(e));
                }
                if (!ok) {
                    failed = true;
                    std::lock_guard l(errorMutex);
                    if (firstError.empty()) firstError = "cannot unpack " + e.path;
                    break;
                }
            }
        }
        unzClose(uf);
    };
    unsigned n = listing.totalSize >= kParallelMinBytes ? threads : 1;
    if (n > groups.size()) n = static_cast<unsigned>(groups.size());
    if (n <= 1) {
        if (!groups.empty()) work();
    } else {
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
        for (auto& t : pool) t.join();
    }
    if (failed) error = firstError;
    return !failed;
}

}  // namespace parlo
