#pragma once
// The four backup categories and every name under which the rest of the program knows them.
// No other file spells these names.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/Protocol.h"

namespace parlo {

// One byte of category bits per transfer.
using CategoryFlags = uint8_t;

enum CategoryBit : CategoryFlags {
    kFontsBit = 2,
    kInterfaceBit = 4,
    kWdbBit = 8,
    kWtfBit = 16,
};

struct BackupCategory {
    size_t index;                    // in every per-category array: its place in protocol::kArchives
    CategoryBit bit;
    std::string_view shortName;      // "Fonts", "Interface", "WDB", "WTF"
    int uploadCheckBox;              // main window check box ids
    int downloadCheckBox;
    std::string_view folder;         // below the game folder
    std::string_view archiveName;    // in Sarvo/Temp and on the service
    std::string_view uploadField;    // form-data name in the upload body
    std::string_view usageKey;       // key of the usage reply
    std::string_view rotationFolder; // the folder as it was before the latest restore
    std::string_view snapshotFolder; // the one-time copy taken before the first restore
};

// The names the service knows a category by come from the protocol header.
constexpr BackupCategory MakeCategory(size_t index, CategoryBit bit, std::string_view shortName, int uploadBox,
                                      int downloadBox, std::string_view folder, std::string_view rotation,
                                      std::string_view snapshot) {
    const protocol::ArchiveNames& names = protocol::kArchives[index];
    return {index, bit, shortName, uploadBox, downloadBox, folder, names.archiveName, names.uploadField,
            names.usageKey, rotation, snapshot};
}

inline constexpr BackupCategory kFonts =
    MakeCategory(0, kFontsBit, "Fonts", 1006, 1009, "Fonts", "Sarvo/Recent/Fonts", "Sarvo/Original/Fonts");
inline constexpr BackupCategory kInterface = MakeCategory(1, kInterfaceBit, "Interface", 1004, 1007, "Interface",
                                                          "Sarvo/Recent/Interface", "Sarvo/Original/Interface");
inline constexpr BackupCategory kWdb =
    MakeCategory(2, kWdbBit, "WDB", 1005, 1008, "Cache/WDB/koKR", "Sarvo/Recent/WDB", "Sarvo/Original/WDB");
inline constexpr BackupCategory kWtf =
    MakeCategory(3, kWtfBit, "WTF", 1004, 1007, "WTF", "Sarvo/Recent/WTF", "Sarvo/Original/WTF");
static_assert(kFonts.usageKey == "Fonts" && kInterface.usageKey == "Interface" && kWdb.usageKey == "WDB" &&
              kWtf.usageKey == "WTF");
inline constexpr size_t kCategoryCount = protocol::kArchives.size();

using CategoryOrder = std::array<const BackupCategory*, 4>;

// Upload side: building archives, the body length and parts, removing temporary archives.
inline constexpr CategoryOrder kUploadOrder{&kInterface, &kWtf, &kWdb, &kFonts};
// Download side: fetching, snapshots, restoring.
inline constexpr CategoryOrder kDownloadOrder{&kFonts, &kInterface, &kWdb, &kWtf};
// The reset removes these three game folders; the cache is left alone.
inline constexpr std::array<const BackupCategory*, 3> kResetOrder{&kFonts, &kInterface, &kWtf};

// The category whose archive has exactly this name, or null.
inline const BackupCategory* CategoryByArchiveName(std::string_view name) {
    for (const BackupCategory* c : kDownloadOrder)
        if (c->archiveName == name) return c;
    return nullptr;
}

// The category with exactly this short name, or null.
inline const BackupCategory* CategoryByShortName(std::string_view name) {
    for (const BackupCategory* c : kUploadOrder)
        if (c->shortName == name) return c;
    return nullptr;
}

// The main window's check boxes: "애드온(Addon)" selects Interface and WTF.
inline constexpr int kUploadAddonBox = 1004, kUploadCacheBox = 1005, kUploadFontBox = 1006;
inline constexpr int kDownloadAddonBox = 1007, kDownloadCacheBox = 1008, kDownloadFontBox = 1009;

}  // namespace parlo
