#include <gtest/gtest.h>

#include <curl/curl.h>

#include <clocale>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "commands/ShownText.h"
#include "net/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/TerminalText.h"

using parlo::SplitPieces;
using parlo::SplitToken;
using parlo::Utf8ToAnsi;

namespace {

struct SplitCase {
    const char* text;
    const char* separator;
    int count;
    std::vector<std::string> pieces;
};

TEST(SplitToken, CountsAndNumbersOnlyNonEmptyPieces) {
    const SplitCase cases[] = {
        {"a<br>bb<br>ccc", "<br>", 3, {"a", "bb", "ccc"}},
        {"<br>one<br><br>two<br>", "<br>", 2, {"one", "two"}},
        {"", "<br>", 0, {}},
        {"<br>", "<br>", 0, {}},
        {"KEY=", "=", 1, {"KEY"}},
        {"=value", "=", 1, {"value"}},
        {"KEY==5", "=", 2, {"KEY", "5"}},
        {"KEY=a=b", "=", 3, {"KEY", "a", "b"}},
        {"x<y<bz<br>w", "<br>", 2, {"x<y<bz", "w"}},  // a partial separator is ordinary text
        {"no separator", "|", 1, {"no separator"}},
        {"a||b|", "|", 2, {"a", "b"}},
        {"/home//u/wow/", "/", 3, {"home", "u", "wow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitToken(c.text, c.separator, 0, nullptr, 0), c.count);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            std::string out;
            EXPECT_EQ(SplitToken(c.text, c.separator, static_cast<int>(i), &out, 100), c.count);
            EXPECT_EQ(out, c.pieces[i]);
        }
        // Reading all pieces at once gives the same pieces.
        const auto all = SplitPieces(c.text, c.separator);
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(std::vector<std::string>(all->begin(), all->end()), c.pieces);
        // An index at or beyond the count leaves out untouched and returns the count.
        std::string untouched = "sentinel";
        EXPECT_EQ(SplitToken(c.text, c.separator, c.count, &untouched, 100), c.count);
        EXPECT_EQ(untouched, "sentinel");
    }
}

TEST(SplitToken, CutsPiecesAtTheLimit) {
    struct {
        size_t limit;
        int result;
        const char* out;
    } cases[] = {
        {8, 1, "abcdef"},
        {7, -1, "abcdef"},
        {6, -1, "abcde"},
        {2, -1, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::string out;
        EXPECT_EQ(SplitToken("abcdef", "=", 0, &out, c.limit), c.result);
        EXPECT_EQ(out, c.out);
    }
    // The cut ends the scan at once: the count of later pieces is not returned.
    std::string out;
    EXPECT_EQ(SplitToken("abcdef=x=y", "=", 0, &out, 4), -1);
    EXPECT_EQ(out, "abc");
}

TEST(SplitToken, RefusesOverLongText) {
    std::string big(parlo::kSplitTokenMaxText, 'a');
    EXPECT_EQ(SplitToken(big, "<br>", 0, nullptr, 0), 1);
    big.push_back('a');
    std::string out = "untouched";
    EXPECT_EQ(SplitToken(big, "<br>", 0, &out, 10), -1);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(SplitPieces(big, "<br>").has_value());
}

class Utf8ToAnsiTest : public ::testing::Test {
protected:
    void TearDown() override { parlo::SetSystemCodePage(""); }
};

TEST_F(Utf8ToAnsiTest, ConvertsIntoTheSystemCodePage) {
    const std::string korean = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";  // 홍길동 in UTF-8
    parlo::SetSystemCodePage("UTF-8");
    std::string out;
    Utf8ToAnsi(korean, out);
    EXPECT_EQ(out, korean);

    // In CP949 each 3-byte syllable becomes 2 bytes.
    parlo::SetSystemCodePage("CP949");
    out.clear();
    Utf8ToAnsi(korean, out);
    EXPECT_EQ(out, "\xC8\xAB\xB1\xE6\xB5\xBF");

    // A character the code page lacks becomes its default character.
    out.clear();
    Utf8ToAnsi("x\xF0\x9F\x98\x80", out);  // CP949 has no emoji
    EXPECT_EQ(out, "x?");
}

TEST_F(Utf8ToAnsiTest, LeavesOutUntouchedBeyond260Utf16Units) {
    parlo::SetSystemCodePage("UTF-8");
    std::string out = "untouched";
    Utf8ToAnsi(std::string(259, 'a'), out);  // 259 units + terminator fit
    EXPECT_EQ(out, std::string(259, 'a'));
    out = "untouched";
    Utf8ToAnsi(std::string(260, 'a'), out);
    EXPECT_EQ(out, "untouched");
    // A character outside the BMP takes two units.
    const std::string emoji = "\xF0\x9F\x98\x80";
    Utf8ToAnsi(std::string(257, 'a') + emoji, out);
    EXPECT_EQ(out, std::string(257, 'a') + emoji);
    out = "untouched";
    Utf8ToAnsi(std::string(258, 'a') + emoji, out);
    EXPECT_EQ(out, "untouched");
}

TEST_F(Utf8ToAnsiTest, DropsInvalidBytes) {
    parlo::SetSystemCodePage("UTF-8");
    std::string out;
    Utf8ToAnsi(
        "a\xFF"
        "b\xED\x99",
        out);  // a stray byte and a cut-off syllable
    EXPECT_EQ(out, "ab");
}

TEST(TerminalSafe, ControlCharactersBecomeAStandIn) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        bool utf8;
        std::string shown;
    };
    const Case cases[] = {
        {"\x1b]0;owned\x07\x1b[2J", true, fffd + "]0;owned" + fffd + fffd + "[2J"},  // retitle, clear screen
        {"tab\tand\nline", true, "tab\tand\nline"},                                  // kept
        {"del\x7f cr\r nul"s + '\0', true, "del" + fffd + " cr" + fffd + " nul" + fffd},
        {"c1 \xC2\x9B"
         "31m, nbsp \xC2\xA0",
         true, "c1 " + fffd + "31m, nbsp \xC2\xA0"},  // CSI as U+009B
        {"raw \x9B"
         "2J, cut \xED\x99",
         true, "raw " + fffd + "2J, cut " + fffd + fffd},  // not UTF-8 at all
        {"홍길동 \xF0\x9F\x98\x80", true, "홍길동 \xF0\x9F\x98\x80"},
        {"\x1b[2J \xC8\xAB\x9B", false, "?[2J \xC8\xAB\x9B"},  // CP949: lead bytes stay
    };
    for (const Case& c : cases) EXPECT_EQ(parlo::TerminalSafe(c.text, c.utf8), c.shown) << c.text;
}

}  // namespace

namespace {

// The one output edge: every text (UTF-8 inside) into the locale's code set, harmless.
TEST(ShownText, ConvertsAtTheEdgeAndMakesControlsHarmless) {
    struct Case {
        std::string text, codeSet, shown;
    };
    const Case cases[] = {
        {"홍길동 총사용량:0.2M", "UTF-8", "홍길동 총사용량:0.2M"},
        {"홍길동 총사용량:0.2M", "CP949", "\xC8\xAB\xB1\xE6\xB5\xBF \xC3\xD1\xBB\xE7\xBF\xEB\xB7\xAE:0.2M"},
        // A control character stays visible but harmless; what CP949 lacks becomes "?".
        {"a\x1b[2Jb", "UTF-8", "a\xEF\xBF\xBD[2Jb"},
        {"a\x1b[2Jb", "CP949", "a?[2Jb"},
        {"x\xF0\x9F\x98\x80y", "CP949", "x?y"},
        {"x\xFFy", "CP949", "x?y"},
        {"line\nnext\ttab", "CP949", "line\nnext\ttab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parlo::ToLocaleText(c.text, c.codeSet), c.shown) << c.text << " " << c.codeSet;
    EXPECT_EQ(parlo::ShownUtf8("a\xFF"
                               "b홍"),
              "a\xEF\xBF\xBD"
              "b홍");
}

}  // namespace

namespace {

// Every byte alone and in a run, against libcurl's own escaping (the one the client used before).
TEST(PercentEncode, AgreesWithCurlOnEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::vector<std::string> texts{"", "hong", "홍길동", "a b&c=d/e?f%g+h", all};
    for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
    for (const std::string& t : texts) {
        char* escaped = curl_easy_escape(nullptr, t.data(), static_cast<int>(t.size()));
        ASSERT_NE(escaped, nullptr);
        EXPECT_EQ(parlo::PercentEncode(t), std::string(escaped)) << t;
        curl_free(escaped);
    }
}

}  // namespace
