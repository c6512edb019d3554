// How the usage, free-space and remove-all replies are read.
#include <gtest/gtest.h>

#include "net/AccountQueries.h"

namespace parlo {
namespace {

// An empty lastUpload and a missing one differ: "" means the reply named the item without a value,
// nullopt that nothing has named it yet.
AccountUsage Usage(std::array<int64_t, 4> bytes, std::optional<std::string> lastUpload) {
    AccountUsage u;
    u.storedBytes = bytes;  // Fonts, Interface, WDB, WTF
    u.lastUpload = std::move(lastUpload);
    return u;
}

// ReadUsageReply updates the usage it is given: items in the reply overwrite, the others keep
// their value, so WTF=77 turns {1, 2, 3, 4} into {1, 2, 3, 77}. Names are matched with case, so
// wtf=9 changes nothing. Numbers are read up to the first character that does not fit: " 12x" is
// 12 and "abc" is 0. Of two equal names the later wins.
TEST(UsageReply, ReadsItemsAndKeepsWhatItDoesNotName) {
    struct Case {
        const char* reply;
        AccountUsage before;
        AccountUsage after;
        AccountCode code;
        std::string message;
    };
    const AccountUsage prev = Usage({1, 2, 3, 4}, "old");
    // A refusal's message starts after "-ERR " and ten more characters. "short" has fewer than
    // ten, so the message is empty while the code is still Refused. Refused and unreadable replies
    // leave the usage as it was.
    const Case cases[] = {
        {"+OK<br>Data=0|Fonts=2600000|Interface=12000000|WDB=2000000|WTF=2000000|LASTUPLOAD=2010-07-06 15:16:00",
         {},
         Usage({2600000, 12000000, 2000000, 2000000}, "2010-07-06 15:16:00"),
         AccountCode::Ok,
         ""},
        {"+OK<br>LASTUPLOAD=", prev, Usage({1, 2, 3, 4}, ""), AccountCode::Ok, ""},
        {"+OK<br>WTF=77", prev, Usage({1, 2, 3, 77}, "old"), AccountCode::Ok, ""},
        {"+OK<br>|Fonts=5||WDB=6|", prev, Usage({5, 2, 6, 4}, "old"), AccountCode::Ok, ""},
        {"+OK<br>Fonts=abc|wtf=9|Interface= 12x", prev, Usage({0, 12, 3, 4}, "old"), AccountCode::Ok, ""},
        {"+OK<br>Fonts=1|Fonts=2", prev, Usage({2, 2, 3, 4}, "old"), AccountCode::Ok, ""},
        {"+OK", prev, prev, AccountCode::Ok, ""},
        // Sizes of 2 GiB and more stay positive.
        {"+OK<br>Interface=3000000000", {}, Usage({0, 3000000000LL, 0, 0}, std::nullopt), AccountCode::Ok, ""},
        // Past the range, or below 0: held to [0, 1 PiB].
        {"+OK<br>Fonts=99999999999999999999|Interface=-5|WDB=9223372036854775807|WTF=-9223372036854775808", prev,
         Usage({kMaxStoredBytes, 0, kMaxStoredBytes, 0}, "old"), AccountCode::Ok, ""},
        {"-ERR 0123456789no such member", prev, prev, AccountCode::Refused, "no such member"},
        // The service's message is UTF-8 inside; one in the portal's old CP949 is read as such.
        {"-ERR 0123456789\xBE\xC6\xC0\xCC\xB5\xF0", prev, prev, AccountCode::Refused, "아이디"},
        {"-ERR 0123456789아이디", prev, prev, AccountCode::Refused, "아이디"},
        {"-ERR short", prev, prev, AccountCode::Refused, ""},
        {"<html>500</html>", prev, prev, AccountCode::Unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A fresh copy for each case, because the call writes into it and prev is shared.
        AccountUsage u = c.before;
        const AccountAnswer answer = ReadUsageReply(c.reply, u);
        EXPECT_EQ(u.storedBytes, c.after.storedBytes);
        EXPECT_EQ(u.lastUpload, c.after.lastUpload);
        EXPECT_EQ(answer.result.code, c.code);
        EXPECT_EQ(answer.message, c.message);
    }
}

// The limit lies between 89 and 90. The start of the reply is judged first, so the word "full"
// after -ERR still gives Refused.
TEST(CapacityReply, TwoDigitsBeforeTheFirstPercent) {
    const std::pair<const char*, AccountCode> cases[] = {
        {"+OK<br>85%", AccountCode::Ok},   {"+OK<br>89%", AccountCode::Ok},
        {"+OK<br>90%", AccountCode::Full}, {"+OK<br>99%", AccountCode::Full},
        {"+OK", AccountCode::Ok},          // reads "+O", which is 0
        {"+OK<br>100%", AccountCode::Ok},  // reads "00"
        {"+OK<br>5%", AccountCode::Ok},    {"-ERR 0123456789 full", AccountCode::Refused},
        {"busy", AccountCode::Unreadable}, {"", AccountCode::Unreadable},
    };
    for (auto [reply, code] : cases) EXPECT_EQ(ReadCapacityReply(reply), code) << reply;
}

// Without the leading plus, "OK" does not count as success.
TEST(RemoveAllReply, OkErrOrNeither) {
    EXPECT_TRUE(ReadRemoveAllReply("+OK").result.Is(AccountCode::Ok));
    const AccountAnswer refused = ReadRemoveAllReply("-ERR 0123456789denied");
    EXPECT_TRUE(refused.result.Is(AccountCode::Refused));
    EXPECT_EQ(refused.message, "denied");
    EXPECT_TRUE(ReadRemoveAllReply("OK").result.Is(AccountCode::Unreadable));
}

}  // namespace
}  // namespace parlo
