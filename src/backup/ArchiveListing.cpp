/*
 * Turns an archive's central directory into a checked list of entries, all or nothing.
 * ReadArchiveListing opens the archive, has FindDirectoryRecords collect the record offsets, then
 * passes both to ReadEntries, which visits each record through minizip and tests its name, size,
 * flags and method. The first entry that fails ends the walk with a cause. No entry's contents are
 * decompressed here.
 */
#include "backup/ArchiveListing.h"

#include <unzip.h>
#include <zlib.h>

#include "backup/CentralDirectory.h"
#include "backup/EntryNames.h"
#include "backup/WindowedZip.h"
#include "backup/ZipNames.h"

namespace parlo {

namespace {

Result<ListingCode> ReadEntries(unzFile uf, const std::vector<uint64_t>& offsets, const BackupCategory& category,
                                ArchiveListing& listing) {
    for (size_t number = 0; number < offsets.size(); ++number) {
        // Pairing a known offset with a running number lets minizip jump straight to the record,
        // without relying on its own entry count.
        unz64_file_pos pos{offsets[number], number};
        unz_file_info64 info;
        if (unzGoToFilePos64(uf, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return {ListingCode::Damaged, "unreadable directory"};
        // The first info call fetched only the lengths. The second fills buffers of exactly that
        // size, so raw holds the name's bytes without a terminator.
        std::string raw(info.size_filename, '\0');
        std::vector<unsigned char> extra(info.size_file_extra);
        if (unzGetCurrentFileInfo64(uf, &info, raw.data(), static_cast<uLong>(raw.size()), extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK)
            return {ListingCode::Damaged, "unreadable directory"};
        std::string name, path;
        if (!DecodeEntryName(
                raw, StoredNameIsUtf8(raw, static_cast<unsigned>(info.flag), static_cast<unsigned>(info.version)),
                name))
            return {ListingCode::NameRefused, "undecodable entry name"};
        const NameKind kind = CheckEntryName(name, category, path);
        if (kind == NameKind::Refused) return {ListingCode::NameRefused, "entry outside its category folder: " + name};
        // minizip 1.1 misreads zip64 sizes and offsets on 64-bit systems: refuse them.
        if (info.uncompressed_size >= 0xffffffffu || info.compressed_size >= 0xffffffffu)
            return {ListingCode::Unsupported, "entry of 4 GiB or more: " + name};
        if ((info.flag & 1) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
            return {ListingCode::Unsupported, "encrypted or unsupported entry: " + name};
        // Such an entry must pass the same checks but is not listed, so an archive holding nothing
        // else ends as Empty.
        if (kind == NameKind::Parent) continue;
        ArchiveEntry e;
        e.path = path;
        e.isFolder = kind == NameKind::Folder;
        e.size = info.uncompressed_size;
        e.directoryOffset = pos.pos_in_zip_directory;
        e.entryNumber = pos.num_of_file;
        e.mtime = StoredEntryTime(extra, static_cast<uint32_t>(info.dosDate));
        e.readOnly = (info.external_fa & kDosReadOnly) != 0;
        if ((info.version >> 8) == 3) {  // written on Unix: permission bits in the high half
            unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
            if ((mode & 0170000) == 0120000) mode = 0;  // a stored link becomes a plain file
            e.mode = mode & 0777;
            // Mode 0 means no permissions are known, so the DOS attribute alone decides. Example:
            // external_fa 0x81240000 gives 0100444, mode 0444, which lacks 0200 and is therefore
            // read-only.
            if (e.mode != 0 && (e.mode & 0200) == 0) e.readOnly = true;
        }
        if (!e.isFolder) listing.totalSize += e.size;
        listing.entries.push_back(std::move(e));
    }
    if (listing.entries.empty()) return {ListingCode::Empty, "nothing inside " + std::string(category.folder)};
    // This has to wait for the full list, since the file and the entry beneath it can come in
    // either order.
    if (const std::string* f = FileAlsoFolder(listing.entries))
        return {ListingCode::NameRefused, "a file is also a folder: " + *f};
    return ListingCode::Done;
}

}  // namespace

Result<ListingCode> ReadArchiveListing(const std::string& archivePath, const BackupCategory& category,
                                       ArchiveListing& listing) {
    listing = {};
    unzFile uf = OpenWindowedZip(archivePath);
    if (!uf) return {ListingCode::NotZip, "not a readable ZIP archive"};
    // The directory is walked by its own offset and size, never by the 16-bit count.
    std::vector<uint64_t> offsets;
    Result<ListingCode> r = FindDirectoryRecords(archivePath, offsets);
    if (r.Is(ListingCode::Done)) r = ReadEntries(uf, offsets, category, listing);
    unzClose(uf);
    // ReadEntries appends as it goes, so a refusal at the third entry would otherwise leave two
    // behind.
    if (!r.Is(ListingCode::Done)) listing = {};
    return r;
}

}  // namespace parlo
