// The texts and check states of the account display and the progress bar width.
#include <gtest/gtest.h>

#include "commands/AccountDisplay.h"
#include "net/AccountQueries.h"

namespace parlo {
namespace {

AccountUsage Usage(std::array<int64_t, 4> bytes, std::optional<std::string> lastUpload) {
    AccountUsage u;
    u.storedBytes = bytes;  // Fonts, Interface, WDB, WTF
    u.lastUpload = std::move(lastUpload);
    return u;
}

TEST(AccountDisplay, Figures) {
    struct Case {
        AccountUsage usage;
        int64_t limit;
        const char* total;
        const char* addon;
        const char* cache;
        const char* font;
        const char* lastUpload;
        bool addonBox, cacheBox, fontBox;
    };
    const Case cases[] = {
        {Usage({2600000, 12000000, 2000000, 2000000}, "2010-07-06 15:16:00"), 20000000, "총사용량:18.6M/20M", "14.0M",
         "2.0M", "2.6M", "2010년 7월 6일 15:16", true, true, true},
        {Usage({0, 0, 0, 0}, ""), 20000000, "총사용량:0.0M/20M", "0.0M", "0.0M", "0.0M", "업로드 하신 내용이 없습니다.",
         false, false, false},
        // No reply has named the last upload yet: nothing shown.
        {Usage({0, 0, 0, 1}, std::nullopt), 19999999, "총사용량:0.0M/19M", "0.0M", "0.0M", "0.0M", "", true, false,
         false},
        // Add-on sizes whose sum does not fit 32 bits, and a limit above 2 GB.
        {Usage({0, 2000000000, 0, 2000000000}, std::nullopt), 5000000000LL, "총사용량:4000.0M/5000M", "4000.0M", "0.0M",
         "0.0M", "", true, false, false},
        {Usage({149999, 0, 50000, 0}, std::nullopt), 0, "총사용량:0.2M/0M", "0.0M", "0.1M", "0.1M", "", false, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        AccountDisplay d = ComputeAccountDisplay(c.usage, c.limit);
        EXPECT_EQ(d.totalText, c.total);
        EXPECT_EQ(d.addonText, c.addon);
        EXPECT_EQ(d.cacheText, c.cache);
        EXPECT_EQ(d.fontText, c.font);
        EXPECT_EQ(d.lastUploadText, c.lastUpload);
        EXPECT_EQ(d.stored, (BoxChoice{{c.addonBox, c.cacheBox, c.fontBox}}));
    }
}

// What a service may claim: sizes past the range or below 0, a negative limit. The figures hold
// no minus and no overflow; a size counts for at most 1 PiB.
TEST(AccountDisplay, AbsurdSizesSaturate) {
    const AccountDisplay d =
        ComputeAccountDisplay(Usage({INT64_MAX, -5, INT64_MAX, INT64_MIN}, std::nullopt), -7000000);
    EXPECT_EQ(d.addonText, "0.0M");
    EXPECT_EQ(d.cacheText, MegabyteText(kMaxStoredBytes));
    EXPECT_EQ(d.fontText, MegabyteText(kMaxStoredBytes));
    EXPECT_EQ(d.totalText, "총사용량:" + MegabyteText(2 * kMaxStoredBytes) + "/0M");
    EXPECT_EQ(d.stored, (BoxChoice{{false, true, true}}));
    for (const std::string& t : {d.totalText, d.addonText, d.cacheText, d.fontText})
        EXPECT_EQ(t.find('-'), std::string::npos) << t;
    // A limit past the range (the settings page saturates it) shows as 1 PiB.
    const std::string huge = ComputeAccountDisplay({}, INT64_MAX).totalText;
    EXPECT_EQ(huge, "총사용량:0.0M/" + std::to_string(kMaxStoredBytes / 1000000) + "M");
}

TEST(AccountDisplay, SinglePrecisionMegabytes) {
    // In single precision 150,000 x 0.000001 lies just above 0.15 and prints 0.2; a double
    // product lies just below and would print 0.1.
    EXPECT_EQ(MegabyteText(150000), "0.2M");
    EXPECT_EQ(MegabyteText(2600000), "2.6M");
    EXPECT_EQ(MegabyteText(3000000000LL), "3000.0M");
}

TEST(LastUploadText, FixedPositions) {
    const std::pair<const char*, const char*> cases[] = {
        {"2010-07-06 09:05:00", "2010년 7월 6일 09:05"},
        {"2010-12-25 23:59:59 extra", "2010년 12월 25일 23:59"},
        {"2010-07", "2010년 7월 0일   :  "},
        {"20", "  20년 0월 0일   :  "},
    };
    for (auto [in, out] : cases) EXPECT_EQ(FormatLastUpload(in), out) << in;
}

TEST(ProgressWidth, Modes) {
    struct Case {
        uint64_t done;
        int64_t total;
        ProgressMode mode;
        int width;
    };
    const Case cases[] = {
        {50, 100, ProgressMode::Percent, 130},
        {50, 100, ProgressMode::PercentLessFive, 117},
        {50, 100, ProgressMode::Full, 260},
        {0, 0, ProgressMode::Full, 260},
        {4, 100, ProgressMode::PercentLessFive, 0},
        {5, 100, ProgressMode::PercentLessFive, 0},
        {100, 100, ProgressMode::Percent, 260},
        {100, 100, ProgressMode::PercentLessFive, 247},
        {200, 100, ProgressMode::Percent, 520},
        {0, 0, ProgressMode::Percent, 0},
        {1, 3, ProgressMode::Percent, 85},
        // 64-bit counts of an archive above 4 GiB.
        {3ULL << 32, 4LL << 32, ProgressMode::Percent, 195},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressWidth(c.done, c.total, c.mode), c.width)
            << c.done << "/" << c.total << " mode " << static_cast<int>(c.mode);
}

}  // namespace
}  // namespace parlo
