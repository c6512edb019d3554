#pragma once
// Where the records of an archive's central directory lie, found from its end record.
#include <cstdint>
#include <string>
#include <vector>

#include "backup/ArchiveListing.h"

namespace parlo {

// Walks the directory from the offset and over the size that the end record (or the zip64 end
// record) gives, the way minizip finds it: the 16-bit entry count of an archive without a zip64
// end record wraps past 65,535 entries, so it only has to agree modulo 65,536. `offsets` are
// minizip's, without the bytes that stand before the archive. Entries whose data overlap each
// other or the directory are refused.
Result<ListingCode> FindDirectoryRecords(const std::string& archivePath, std::vector<uint64_t>& offsets);

}  // namespace parlo
