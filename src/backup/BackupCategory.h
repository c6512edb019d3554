#pragma once
// The four backup categories and every name under which the rest of the program knows them.
// The names the service knows them by come from the protocol header; the rest is spelled here
// only.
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

// The three check boxes of each side of the main window, by what they stand for: the add-on box
// selects two categories at once, Interface and WTF.
enum class Box : uint8_t { Addon, Cache, Font };
inline constexpr size_t kBoxCount = 3;

struct BackupCategory {
    size_t index;  // in every per-category array: its place in protocol::kArchives
    CategoryBit bit;
    std::string_view shortName;    // "Fonts", "Interface", "WDB", "WTF"
    Box box;                       // the check box that selects it, on either side
    std::string_view folder;       // below the game folder
    std::string_view archiveName;  // in Sarvo/Temp and on the service
    std::string_view uploadField;  // form-data name in the upload body
    std::string_view usageKey;     // key of the usage reply
};

constexpr BackupCategory MakeCategory(size_t index, CategoryBit bit, std::string_view shortName, Box box,
                                      std::string_view folder) {
    const protocol::ArchiveNames& names = protocol::kArchives[index];
    return {index, bit, shortName, box, folder, names.archiveName, names.uploadField, names.usageKey};
}

// Where each one's earlier states are kept below Sarvo is the work layout's (WorkLayout.h).
inline constexpr BackupCategory kFonts = MakeCategory(0, kFontsBit, "Fonts", Box::Font, "Fonts");
inline constexpr BackupCategory kInterface = MakeCategory(1, kInterfaceBit, "Interface", Box::Addon, "Interface");
inline constexpr BackupCategory kWdb = MakeCategory(2, kWdbBit, "WDB", Box::Cache, "Cache/WDB/koKR");
inline constexpr BackupCategory kWtf = MakeCategory(3, kWtfBit, "WTF", Box::Addon, "WTF");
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

}  // namespace parlo
