// The streaming multipart reader on bodies cut into pieces of every size, so that delimiters,
// header blocks and the client's ending fall across reads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "service/MultipartReader.h"

namespace parlo::service {
namespace {

// Gathers what the reader reports. A part's data may come in many calls, so each piece is appended
// to the entry that OnPartBegin opened. Ends are counted apart from begins, so a part that opens
// but is not closed shows as ended below parts.size().
struct Collected : MultipartSink {
    std::vector<std::pair<std::string, std::string>> parts;  // name, data
    int ended = 0;
    bool OnPartBegin(const PartHeader& h) override {
        parts.emplace_back(h.name, "");
        return true;
    }
    bool OnPartData(const char* d, size_t n) override {
        // Needs an earlier OnPartBegin: back() on an empty vector is undefined.
        parts.back().second.append(d, n);
        return true;
    }
    bool OnPartEnd() override {
        ++ended;
        return true;
    }
};

// Builds one part with its opening delimiter but no closing one. The last CRLF already belongs to
// the delimiter that follows, so parts can be joined directly and the caller adds an ending.
std::string Part(const std::string& name, const std::string& file, const std::string& data) {
    return "--AaB03x\r\ncontent-disposition: form-data; name=\"" + name + "\"; filename=\"" + file +
           "\"\r\nContent-Type: multipart/mixed\r\nContent-Transfer-Encoding: binary\r\n\r\n" + data + "\r\n";
}

// Data that looks like the delimiter without being one, and binary bytes.
std::string Tricky(int seed) {
    // Near misses in turn: a delimiter short of its last letter, one with the wrong last letter,
    // the full text without a CRLF before it, and a doubled CR, after which matching must start
    // again from the second CR.
    std::string s = "\r\n--AaB03\r\n--AaB03y--AaB03x\r\r\n-";
    // The length is given because the literal starts with a NUL, which would otherwise end the
    // string at once.
    s += std::string("\0\xff\r\n--", 6);
    std::mt19937 rng(seed);
    for (int i = 0; i < 3000; ++i) s.push_back(static_cast<char>(rng()));
    // Part adds CRLF after these nine bytes, so a reader that held them back as a possible
    // delimiter must hand them over as data and still see the real delimiter that starts right
    // there.
    s += "\r\n--AaB03";  // a delimiter prefix right at the end of the data
    return s;
}

TEST(MultipartReader, RecoversEveryPartWhateverTheReadSizes) {
    const std::string a = Tricky(1), b = Tricky(2);
    // The first ending is an ordinary delimiter and an empty line, without the closing dashes; the
    // other two close the body with and without a final CRLF.
    const std::vector<std::string> endings = {"--AaB03x\r\n\r\n", "--AaB03x--\r\n", "--AaB03x--"};
    for (const std::string& ending : endings) {
        // The empty middle part puts a delimiter's CRLF straight after the blank line that ends
        // the headers.
        const std::string body = Part("UserFile001", "__Interface.zip", a) + Part("UserFile002", "__WTF.zip", "") +
                                 Part("UserFile004", "__Fonts.zip", b) + ending;
        std::mt19937 rng(7);
        // A delimiter with the CRLF on both sides is 12 bytes, so 11, 12 and 13 cut just around
        // its length, while 1 to 3 split it many times.
        for (size_t piece :
             {size_t(1), size_t(2), size_t(3), size_t(11), size_t(12), size_t(13), size_t(4096), size_t(0)}) {
            Collected sink;
            MultipartReader reader("AaB03x", sink);
            for (size_t pos = 0; pos < body.size();) {
                // The random size is 1 to 40, not 0, so the loop moves on in each round.
                size_t n = piece ? piece : 1 + rng() % 40;  // 0: random sizes
                n = std::min(n, body.size() - pos);
                ASSERT_TRUE(reader.Feed(body.data() + pos, n)) << reader.error();
                pos += n;
            }
            ASSERT_TRUE(reader.Finish()) << "piece " << piece << " ending " << ending;
            ASSERT_EQ(sink.parts.size(), 3u);
            EXPECT_EQ(sink.ended, 3);
            EXPECT_EQ(sink.parts[0].first, "UserFile001");
            EXPECT_EQ(sink.parts[0].second, a) << "piece " << piece;
            EXPECT_EQ(sink.parts[1].second, "");
            EXPECT_EQ(sink.parts[2].first, "UserFile004");
            EXPECT_EQ(sink.parts[2].second, b) << "piece " << piece;
        }
    }
}

TEST(MultipartReader, RefusesBodiesThatDoNotEndProperly) {
    // This body has no ending and stops at "abc" and CRLF. Dropping 3 bytes leaves "ab"; the first
    // 40 bytes stop right after "form-data", inside the first header line.
    const std::string full = Part("UserFile002", "__WTF.zip", "abc");
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"cut inside the data", full.substr(0, full.size() - 3)},
        {"no ending after the last part", full},
        {"cut inside the part headers", full.substr(0, 40)},
        {"no delimiter at all", "hello"},
        {"a part without a name", "--AaB03x\r\ncontent-disposition: form-data\r\n\r\nx\r\n--AaB03x--"},
        {"garbage after a delimiter", "--AaB03xyz\r\n"},
    };
    for (const Case& c : cases) {
        Collected sink;
        MultipartReader reader("AaB03x", sink);
        // The result is ignored because a bad body may be refused here or only at the end; in both
        // cases Finish must return false.
        reader.Feed(c.body.data(), c.body.size());
        EXPECT_FALSE(reader.Finish()) << c.what;
    }
}

TEST(MultipartReader, FindsTheBoundaryAfterACommaOrASemicolon) {
    struct Case {
        const char* type;
        const char* boundary;  // null: none
    } cases[] = {
        {"multipart/form-data, boundary=AaB03x", "AaB03x"},
        {"multipart/form-data; boundary=AaB03x", "AaB03x"},
        {"Multipart/Form-Data;boundary=\"AaB03x\"", "AaB03x"},
        {"multipart/form-data; charset=utf-8; boundary=xyz", "xyz"},
        {"multipart/form-data", nullptr},
        {"multipart/mixed; boundary=AaB03x", nullptr},
        {"application/x-www-form-urlencoded", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto b = MultipartReader::BoundaryOf(c.type);
        // A null expectation needs its own branch, since a std::string must not be compared with a
        // null pointer.
        if (c.boundary) {
            ASSERT_TRUE(b.has_value()) << c.type;
            EXPECT_EQ(*b, c.boundary);
        } else {
            EXPECT_FALSE(b.has_value()) << c.type;
        }
    }
}

}  // namespace
}  // namespace parlo::service
