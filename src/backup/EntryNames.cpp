/*
 * Settles what an archive entry's name means for a restore: its encoding, whether it may be
 * written and to which path, and whether two entries contradict each other. A stored name is
 * tested for UTF-8 first; the decoded name is then cut at its slashes and matched part by part
 * against the category folder. FileAlsoFolder works on the whole list, so it needs the path and
 * isFolder of its entries filled in. Nothing is kept between calls.
 */
#include "backup/EntryNames.h"

#include <algorithm>
#include <string_view>

#include "backup/ArchiveListing.h"
#include "backup/ZipNames.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"

namespace parlo {

namespace {

// Empty parts are kept, so "a//b" gives "a", "", "b" and the caller can refuse them. The parts are
// views into the caller's text, which must outlive them.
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

}  // namespace

bool StoredNameIsUtf8(const std::string& stored, unsigned flag, unsigned versionMadeBy) {
    // Converting UTF-8 to UTF-8 serves as a validity test: it has a value only if the bytes
    // convert.
    return (flag & kUtf8NameFlag) != 0 ||
           ((versionMadeBy >> 8) == 3 && ConvertCodePage(stored, "UTF-8", "UTF-8").has_value());
}

NameKind CheckEntryName(const std::string& name, const BackupCategory& category, std::string& path) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return NameKind::Refused;
    // A NUL or a control byte in a name is damage or an attack, never a player's file.
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7f) return NameKind::Refused;
    // Setting bit 32 folds ASCII capitals to small letters, so "C:x" is refused like "c:x".
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z'))
        return NameKind::Refused;
    std::string_view body = name;
    bool folder = body.back() == '/';
    // Only one slash goes: "a//" leaves "a/", whose empty last part is refused below.
    if (folder) body.remove_suffix(1);
    std::vector<std::string_view> parts = Split(body);
    for (std::string_view p : parts)
        if (p.empty() || p == "." || p == "..") return NameKind::Refused;
    std::vector<std::string_view> base = Split(category.folder);
    // Only the shared depth is compared, so that an ancestor gets through: for a category folder
    // X/Y, the entry "x/" becomes Parent, while "x/y/f" becomes the file X/Y/f.
    size_t common = parts.size() < base.size() ? parts.size() : base.size();
    for (size_t i = 0; i < common; ++i)
        if (!EqualNoCase(parts[i], base[i])) return NameKind::Refused;
    if (parts.size() < base.size()) return folder ? NameKind::Parent : NameKind::Refused;
    if (parts.size() == base.size() && !folder) return NameKind::Refused;  // a file in place of the folder
    path = std::string(category.folder);
    for (size_t i = base.size(); i < parts.size(); ++i) {
        path += "/";
        path += parts[i];
    }
    return folder ? NameKind::Folder : NameKind::File;
}

// With "/" sorting before every other byte, all that lies below a path directly follows it, so
// neighbours tell; a set of every entry's parents would grow with the square of a deep name.
const std::string* FileAlsoFolder(const std::vector<ArchiveEntry>& entries) {
    std::vector<const ArchiveEntry*> sorted;
    sorted.reserve(entries.size());
    for (const ArchiveEntry& e : entries) sorted.push_back(&e);
    auto rank = [](unsigned char c) { return c == '/' ? 0 : static_cast<int>(c); };
    // Plain byte order would put "a.txt" between "a" and "a/b", since '.' is below '/'; here "a/b"
    // comes first.
    std::sort(sorted.begin(), sorted.end(), [&](const ArchiveEntry* a, const ArchiveEntry* b) {
        return std::lexicographical_compare(a->path.begin(), a->path.end(), b->path.begin(), b->path.end(),
                                            [&](unsigned char x, unsigned char y) { return rank(x) < rank(y); });
    });
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        const ArchiveEntry &a = *sorted[i], &b = *sorted[i + 1];
        // Equal paths of the same kind are not reported here.
        if (a.path == b.path && a.isFolder != b.isFolder) return &a.path;
        if (!a.isFolder && b.path.size() > a.path.size() && b.path[a.path.size()] == '/' &&
            b.path.compare(0, a.path.size(), a.path) == 0)
            return &a.path;
    }
    return nullptr;
}

}  // namespace parlo
