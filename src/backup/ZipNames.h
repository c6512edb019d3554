#pragma once
// How entry names, times and attributes are stored in the archives, as a Windows client writes them.
#include <cstdint>
#include <string>
#include <vector>

namespace parlo {

inline constexpr unsigned kUtf8NameFlag = 1u << 11;  // APPNOTE language encoding flag
inline constexpr uint32_t kDosReadOnly = 0x01;
inline constexpr uint32_t kDosArchive = 0x20;

// A name in the system code page as stored: CP949 where it can hold the name (utf8 = false),
// else UTF-8 (utf8 = true). False when the name is valid in neither.
bool EncodeEntryName(const std::string& systemName, std::string& stored, bool& utf8);

// A stored name back in the system code page: UTF-8 when the flag is set, else CP949.
bool DecodeEntryName(const std::string& stored, bool utf8, std::string& systemName);

// Local DOS date (high 16 bits) and time (low 16 bits); clamped to 1980-2107.
uint32_t ToDosDateTime(int64_t mtime);
int64_t FromDosDateTime(uint32_t dosDateTime);

// An entry's modification time: from the "UT" extra field when it has one, else the DOS time.
int64_t StoredEntryTime(const std::vector<unsigned char>& extra, uint32_t dosDateTime);

}  // namespace parlo
