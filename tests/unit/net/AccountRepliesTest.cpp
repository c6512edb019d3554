// How the usage, free-space and remove-all replies are read.
#include <gtest/gtest.h>

#include "net/AccountQueries.h"
#include "support/ScriptedPrompter.h"

namespace parlo {
namespace {

using test::ScriptedPrompter;

TEST(UsageReply, ReadsItemsAndKeepsWhatItDoesNotName) {
    struct Case {
        const char* reply;
        AccountUsage before;
        AccountUsage after;
        std::vector<std::string> messages;
    };
    const AccountUsage prev{1, 2, 3, 4, "old"};
    const Case cases[] = {
        {"+OK<br>Data=0|Fonts=2600000|Interface=12000000|WDB=2000000|WTF=2000000|LASTUPLOAD=2010-07-06 15:16:00",
         {}, {2600000, 12000000, 2000000, 2000000, "2010년 7월 6일 15:16"}, {}},
        {"+OK<br>LASTUPLOAD=", prev, {1, 2, 3, 4, "업로드 하신 내용이 없습니다."}, {}},
        {"+OK<br>WTF=77", prev, {1, 2, 3, 77, "old"}, {}},
        {"+OK<br>|Fonts=5||WDB=6|", prev, {5, 2, 6, 4, "old"}, {}},
        {"+OK<br>Fonts=abc|wtf=9|Interface= 12x", prev, {0, 12, 3, 4, "old"}, {}},
        {"+OK<br>Fonts=1|Fonts=2", prev, {2, 2, 3, 4, "old"}, {}},
        {"+OK", prev, prev, {}},
        // Sizes of 2 GiB and more stay positive.
        {"+OK<br>Interface=3000000000", {}, {0, 3000000000LL, 0, 0, ""}, {}},
        {"-ERR 0123456789no such member", prev, prev, {"no such member"}},
        {"-ERR short", prev, prev, {""}},
        {"<html>500</html>", prev, prev, {"일시적인 시스템 장애입니다.\n\n잠시후에 다시 시도해 보시기 바랍니다."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedPrompter p;
        AccountUsage u = c.before;
        ApplyUsageReply(c.reply, u, p);
        EXPECT_EQ(u.fontsBytes, c.after.fontsBytes);
        EXPECT_EQ(u.interfaceBytes, c.after.interfaceBytes);
        EXPECT_EQ(u.wdbBytes, c.after.wdbBytes);
        EXPECT_EQ(u.wtfBytes, c.after.wtfBytes);
        EXPECT_EQ(u.lastUploadText, c.after.lastUploadText);
        EXPECT_EQ(p.messages(), c.messages);
    }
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

TEST(CapacityReply, TwoDigitsBeforeTheFirstPercent) {
    const std::pair<const char*, bool> cases[] = {
        {"+OK<br>85%", true},  {"+OK<br>89%", true}, {"+OK<br>90%", false}, {"+OK<br>99%", false},
        {"+OK", true},          // reads "+O", which is 0
        {"+OK<br>100%", true},  // reads "00"
        {"+OK<br>5%", true},    {"-ERR 0123456789 full", false}, {"busy", false}, {"", false},
    };
    for (auto [reply, allowed] : cases) EXPECT_EQ(ReadCapacityReply(reply), allowed) << reply;
}

}  // namespace
}  // namespace parlo
