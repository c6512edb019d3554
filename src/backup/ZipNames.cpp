/*
 * Converts entry names and modification times between the system's form and the one stored in
 * archives. The utf8 result of EncodeEntryName must be kept with the name, since DecodeEntryName
 * picks its source code page by it. DOS times pass through the local time zone and drop odd
 * seconds, so StoredEntryTime prefers the extra field and falls back to FromDosDateTime.
 */
#include "backup/ZipNames.h"

#include <ctime>

#include "platform/CodePage.h"

namespace parlo {

bool EncodeEntryName(const std::string& systemName, std::string& stored, bool& utf8) {
    const std::string system = SystemCodePage();
    // Order matters: UTF-8 is tried only when the OEM page cannot hold the name. If both fail, the
    // two outputs stay untouched.
    if (auto cp = ConvertCodePage(systemName, system.c_str(), kOemCodePage)) {
        stored = std::move(*cp);
        utf8 = false;
        return true;
    }
    if (auto u = ConvertCodePage(systemName, system.c_str(), "UTF-8")) {
        stored = std::move(*u);
        utf8 = true;
        return true;
    }
    return false;
}

bool DecodeEntryName(const std::string& stored, bool utf8, std::string& systemName) {
    const std::string system = SystemCodePage();
    auto r = ConvertCodePage(stored, utf8 ? "UTF-8" : kOemCodePage, system.c_str());
    if (!r) return false;
    systemName = std::move(*r);
    return true;
}

uint32_t ToDosDateTime(int64_t mtime) {
    time_t t = static_cast<time_t>(mtime);
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01
    if (tm.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // 2024-03-05 14:30:45 gives the date (44 << 9) | (3 << 5) | 5 = 22629 and the time (14 << 11)
    // | (30 << 5) | 22 = 29654; the 22 reads back as 44 seconds.
    uint32_t date = (static_cast<uint32_t>(tm.tm_year - 80) << 9) | (static_cast<uint32_t>(tm.tm_mon + 1) << 5) |
                    static_cast<uint32_t>(tm.tm_mday);
    uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
                    static_cast<uint32_t>(tm.tm_sec / 2);
    return (date << 16) | time;
}

int64_t FromDosDateTime(uint32_t dos) {
    // mktime looks at the time zone file on every call; the entries of an archive share a few
    // hours, so each thread converts the start of an hour once (offsets change on the hour).
    thread_local uint32_t lastHour = 0xffffffffu;
    thread_local int64_t hourStart = 0;
    // Date and hour together fill 21 bits, so no real key equals the initial 0xffffffff and a
    // thread's first call always converts.
    const uint32_t hour = dos >> 11;
    if (hour != lastHour) {
        struct tm tm {};
        tm.tm_year = static_cast<int>((dos >> 25) & 0x7f) + 80;
        tm.tm_mon = static_cast<int>((dos >> 21) & 0x0f) - 1;
        tm.tm_mday = static_cast<int>((dos >> 16) & 0x1f);
        tm.tm_hour = static_cast<int>((dos >> 11) & 0x1f);
        tm.tm_isdst = -1;
        hourStart = static_cast<int64_t>(mktime(&tm));
        lastHour = hour;
    }
    return hourStart + static_cast<int64_t>((dos >> 5) & 0x3f) * 60 + static_cast<int64_t>(dos & 0x1f) * 2;
}

int64_t StoredEntryTime(const std::vector<unsigned char>& extra, uint32_t dosDate) {
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        unsigned id = extra[i] | (extra[i + 1] << 8);
        unsigned len = extra[i + 2] | (extra[i + 3] << 8);
        // A block claiming more bytes than remain ends the walk, and the DOS time is used.
        if (i + 4 + len > extra.size()) break;
        // Five bytes are the flags and a 32-bit time; bit 0 says the modification time is present.
        if (id == 0x5455 && len >= 5 && (extra[i + 4] & 1)) {
            const unsigned char* p = &extra[i + 5];
            return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
        }
        i += 4 + len;
    }
    return FromDosDateTime(dosDate);
}

}  // namespace parlo
