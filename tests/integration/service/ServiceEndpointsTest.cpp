// parlo-service as a client meets it: the real binary on free ports with a temporary data folder,
// spoken to over loopback with libcurl and raw sockets.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestHttp.h"
#include "protocol/Protocol.h"
#include "support/RandomBytes.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;

// A std::string, so that forms can be joined with + and the wrong-code case can replace the first
// two characters while keeping the length.
const std::string kCode(protocol::kDefaultClientCode);
// Expected word for word for a wrong password, an unknown id and a missing password alike, so the
// reply does not tell a caller whether an id exists.
constexpr const char* kRefused = "아이디 또는 패스워드가 올바르지 않습니다.";

// One part of an upload: form field, file name and raw bytes. The brace lists in the tests rely on
// this order.
struct Archive {
    std::string field, file, data;
};

// The body exactly as the client writes it; `standardEnd` uses the closing "--AaB03x--" instead.
std::string Body(const std::vector<Archive>& parts, bool standardEnd = false) {
    // The CRLF after the data belongs to the delimiter that follows, not to the archive. The
    // client's ending is 12 bytes, "--AaB03x" and two CRLFs, a length the cut-short cases further
    // down count on. Without parts the body is the ending alone.
    std::string body;
    for (const Archive& a : parts)
        body += "--AaB03x\r\ncontent-disposition: form-data; name=\"" + a.field + "\"; filename=\"" + a.file +
                "\"\r\nContent-Type: multipart/mixed\r\nContent-Transfer-Encoding: binary\r\n\r\n" + a.data + "\r\n";
    body += standardEnd ? "--AaB03x--\r\n" : "--AaB03x\r\n\r\n";
    return body;
}

// A comma, not the semicolon of standard multipart headers, stands before the boundary.
const char* kClientType = "multipart/form-data, boundary=AaB03x";

// Each test gets its own service process with alice and bob as members. The helpers turn a missing
// reply into -1 or a placeholder text that no expectation in the fixture's tests matches, so a
// silent service fails the check instead of crashing the test.
class Service : public ::testing::Test {
protected:
    void Start(ServiceOptions options = {}) {
        service_ = std::make_unique<ServiceProcess>(std::move(options));
        // &, =, + and % all have a meaning in form data, so logging in as alice works only if the
        // service decodes what the client has percent-encoded.
        service_->addMember("alice", "앨리스", "s3cret&=+%pw");
        service_->addMember("bob", "Bob", "hunter2");
    }
    void SetUp() override { Start(); }
    // A clean exit on SIGTERM; under the sanitizers this also means no report from the service.
    void TearDown() override {
        // A test that has stopped the service itself leaves nothing to check here.
        if (!service_->running()) return;
        EXPECT_EQ(service_->stop(), 0) << service_->log();
    }

    TestHttp Http() const { return TestHttp(service_->httpPort()); }
    int Upload(const std::string& id, const std::string& body, const char* type = kClientType) const {
        // The id goes into the query unencoded, which lets tests send ids such as ".." and
        // "../../x" literally.
        auto r = Http().Post(("/Morvel/html/post.php?userid=" + id).c_str(), body, type);
        return r ? r->status : -1;
    }
    std::string Account(const std::string& form) const {
        auto r = Http().Post("/Morvel/html/auth.php", form, "application/x-www-form-urlencoded");
        // A status other than 200 gives the placeholder too, so a test that sees "-ERR" text also
        // knows that the refusal came with status 200.
        return r && r->status == 200 ? r->body : "<no reply>";
    }
    // Status and body of a download.
    std::pair<int, std::string> Download(const std::string& id, const std::string& name) const {
        auto r = Http().Get(("/Morvel/UserData/" + id + "/" + name).c_str());
        if (!r) return {-1, ""};
        return {r->status, r->body};
    }
    std::string Login(const std::string& form) const {
        // Giving TestHttp a CA file switches it to https and makes libcurl check the service's
        // certificate against that file.
        TestHttp c(service_->httpsPort(), service_->caFile());
        auto r = c.Post("/app/login", form, "application/x-www-form-urlencoded");
        return r && r->status == 200 ? r->body : "<no reply>";
    }
    fs::path MemberFolderOf(const std::string& id) const {
        // Looks for the id inside member.txt, so tests need not know how folders are named.
        // Position 0 ties the match to the start of the file and the newline ends the id: "al"
        // does not find alice's folder. No match gives an empty path.
        for (const auto& e : fs::directory_iterator(service_->dataDir() / "members"))
            if (ReadFile(e.path() / "member.txt").find("id=" + id + "\n") == 0) return e.path();
        return {};
    }

    std::unique_ptr<ServiceProcess> service_;
};

// ---- pages -----------------------------------------------------------------------------------

TEST_F(Service, ServesTheSettingsPageTheWebViewPageAndTheBoard) {
    auto settings = Http().Get("/Morvel/html/new_config.php");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->body,
              "MAX_UPLOAD_LIMIT=200<br>DOWNLOAD_INTERVAL=5<br>DOWNLOAD_ADDPOINT_ENABLE=N<br>DOWNLOAD_DEFAULT_SIZE=100"
              "<br>SIZE_FOR_ADDPOINT=10<br>POINT_FOR_DNLOAD=0<br>POINT_FOR_EXCEED=0<br>POINT_FOR_WDB=0"
              "<br>CRRT_VERSION=1.2");

    auto logo = Http().Get("/Morvel/html/logo.html");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->status, 200);
    EXPECT_NE(logo->body.find("<html>"), std::string::npos);
    EXPECT_EQ(logo->body.find("<script"), std::string::npos);

    auto board = Http().Get("/board/powerbbs.php?come_idx=1206");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    EXPECT_NE(board->body.find("Parlo"), std::string::npos);
    EXPECT_NE(board->body.find("1.2"), std::string::npos);
    // The query value decides: 1206 is the board, another number is not found.
    EXPECT_EQ(Http().Get("/board/powerbbs.php?come_idx=1")->status, 404);
}

TEST(ServiceSettings, ServesSettingsTxtAsItStandsAndTakesItsUploadLimit) {
    // The space before CRRT_VERSION and the final newline would expose any trimming or rewriting,
    // because the page must come back byte for byte.
    const std::string page = "MAX_UPLOAD_LIMIT=1<br> CRRT_VERSION=1.3\n";
    ServiceProcess service({.settingsText = page});
    service.addMember("carol", "Carol", "pw");
    TestHttp http(service.httpPort());
    EXPECT_EQ(http.Get("/Morvel/html/new_config.php")->body, page);
    // The 1 MB of that page is the limit the upload is held to.
    std::string body = Body({{"UserFile002", "__WTF.zip", std::string(1000001, 'x')}});
    // 1,000,001 bytes is one too many for a megabyte of 1,000,000; counted as 1,048,576 bytes it
    // would still fit.
    EXPECT_EQ(http.Post("/Morvel/html/post.php?userid=carol", body, kClientType)->status, 413);
}

// ---- member login ----------------------------------------------------------------------------

TEST_F(Service, LoginReplyHasTheFixedByteLayout) {
    // The password holds form syntax; the client percent-encodes it.
    std::string ok = Login("code=" + kCode + "&id=alice&pw=s3cret%26%3D%2B%25pw");
    // The name starts at offset 87 and 18 bytes follow it, which makes the fixed 105. The name
    // counts in bytes, not characters: three Hangul syllables of 3 UTF-8 bytes each are 9, so this
    // reply has 114.
    ASSERT_EQ(ok.size(), 105u + std::string("앨리스").size()) << ok;
    EXPECT_EQ(ok.substr(67, 2), "OK");
    EXPECT_EQ(ok.substr(87, ok.size() - 105), "앨리스");
    EXPECT_EQ(ok.find('\0'), std::string::npos);

    // The first refused password, "s3cret", is what would remain of alice's real one if its & were
    // taken for a separator.
    struct Case {
        const char* what;
        std::string form;
        bool sameAsWrongPassword;
    } refusals[] = {
        {"wrong password", "code=" + kCode + "&id=alice&pw=s3cret", true},
        {"unknown id", "code=" + kCode + "&id=nobody&pw=s3cret%26%3D%2B%25pw", true},
        {"no password", "code=" + kCode + "&id=alice", true},
        {"wrong client code", "code=00" + kCode.substr(2) + "&id=alice&pw=s3cret%26%3D%2B%25pw", false},
        {"no client code", "id=alice&pw=s3cret%26%3D%2B%25pw", false},
    };
    for (const Case& c : refusals) {
        std::string r = Login(c.form);
        // "ERR" is one byte longer than "OK", which moves the text from 87 to 88 and the fixed
        // part from 105 to 106. This has to hold before the message is cut out: substr(88) throws
        // on a reply shorter than that, and size() - 106 would wrap round.
        ASSERT_GE(r.size(), 106u) << c.what << ": " << r;
        EXPECT_EQ(r.substr(67, 3), "ERR") << c.what;
        std::string message = r.substr(88, r.size() - 106);
        EXPECT_EQ(message == kRefused, c.sameAsWrongPassword) << c.what << ": " << message;
        EXPECT_FALSE(message.empty()) << c.what;
        EXPECT_EQ(r.find('\0'), std::string::npos) << c.what;
    }

    // HTTPS only.
    auto plain = Http().Post("/app/login", "code=" + kCode + "&id=alice&pw=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 404);
}

TEST_F(Service, PasswordsAppearNeitherInTheDataFolderNorInTheLog) {
    Login("code=" + kCode + "&id=bob&pw=hunter2");
    Login("code=" + kCode + "&id=bob&pw=wrong-hunter3");
    // Stopped before the search, so that nothing can be written to the log or the folder after it
    // has been looked at.
    service_->stop();
    // "hunter" is common to both passwords, so one search covers the accepted and the refused
    // login.
    EXPECT_EQ(service_->log().find("hunter"), std::string::npos) << service_->log();
    for (const auto& e : fs::recursive_directory_iterator(service_->dataDir())) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(ReadFile(e.path()).find("hunter2"), std::string::npos) << e.path();
    }
}

// ---- account endpoint, upload, download --------------------------------------------------------

TEST_F(Service, UploadUsageDownloadAndRemoveAllRoundTrip) {
    const std::vector<Archive> all = {{"UserFile001", "__Interface.zip", RandomBytes(300000, 1)},
                                      {"UserFile002", "__WTF.zip", RandomBytes(70000, 2)},
                                      {"UserFile003", "__WDB.zip", RandomBytes(5, 3)},
                                      {"UserFile004", "__Fonts.zip", RandomBytes(123457, 4)}};
    EXPECT_EQ(Account("mode=du&id=alice"), "+OK<br>Data=0|Fonts=0|Interface=0|WDB=0|WTF=0|LASTUPLOAD=");

    std::time_t before = std::time(nullptr);
    ASSERT_EQ(Upload("alice", Body(all)), 200);
    std::string du = Account("mode=du&id=alice");
    std::smatch m;
    // Sizes are in bytes and come in a fixed order that is not the order of upload. The four
    // archives differ in size, so a swapped pair would show.
    ASSERT_TRUE(std::regex_match(du, m,
                                 std::regex(R"(\+OK<br>Data=0\|Fonts=123457\|Interface=300000\|WDB=5\|WTF=70000)"
                                            R"(\|LASTUPLOAD=(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d))")))
        << du;
    std::tm tm{};
    strptime(m[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // The stamp is read as local time and carries no zone. -1 makes mktime work out whether
    // daylight saving applies; the 0 left by tm{} would put summer stamps an hour off where clocks
    // change.
    tm.tm_isdst = -1;
    std::time_t stamp = mktime(&tm);
    // Both clocks are read in whole seconds, hence a second of slack on either side.
    EXPECT_GE(stamp, before - 1);
    EXPECT_LE(stamp, std::time(nullptr) + 1);

    for (const Archive& a : all) {
        auto [status, bytes] = Download("alice", a.file);
        EXPECT_EQ(status, 200) << a.file;
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print up to 300,000 random bytes on a
        // mismatch.
        EXPECT_TRUE(bytes == a.data) << a.file;
    }
    // Another member's archives are another member's.
    EXPECT_EQ(Download("bob", "__WTF.zip").first, 404);
    EXPECT_EQ(Account("mode=du&id=bob"), "+OK<br>Data=0|Fonts=0|Interface=0|WDB=0|WTF=0|LASTUPLOAD=");

    // A later upload of one part replaces only that archive.
    ASSERT_EQ(Upload("alice", Body({{"UserFile002", "__WTF.zip", "new"}})), 200);
    EXPECT_EQ(Download("alice", "__WTF.zip").second, "new");
    EXPECT_TRUE(Download("alice", "__Interface.zip").second == all[0].data);

    EXPECT_EQ(Account("mode=removeall&id=alice"), "+OK");
    EXPECT_EQ(Account("mode=du&id=alice"), "+OK<br>Data=0|Fonts=0|Interface=0|WDB=0|WTF=0|LASTUPLOAD=");
    EXPECT_EQ(Download("alice", "__Interface.zip").first, 404);
}

TEST_F(Service, AccountEndpointRefusesUnknownMembersAndModes) {
    // The client skips the first 15 characters of a refusal.
    for (const char* form : {"mode=du&id=nobody", "mode=removeall&id=nobody", "mode=du", "mode=wipe&id=alice", ""}) {
        std::string r = Account(form);
        // Needed before substr(15) can yield a message. "-ERR" and "<br>" fill 8 of the 15 skipped
        // characters, and the text must start after the remaining 7.
        ASSERT_GT(r.size(), 15u) << form;
        EXPECT_EQ(r.substr(0, 4), "-ERR") << form;
        EXPECT_EQ(r.find("<br>", 4), 4u) << form;  // the skipped part is not the message
        EXPECT_NE(r.substr(15).find("니다."), std::string::npos) << form << ": " << r;
    }
    EXPECT_EQ(Account("mode=du&id=nobody").substr(15), "등록되지 않은 회원입니다.");
}

TEST(ServiceCapacity, FreeSpaceIsTheStoredShareOfTheCapacity) {
    ServiceProcess service({.extraArgs = {"--capacity-mb", "1"}});
    service.addMember("dave", "Dave", "pw");
    TestHttp http(service.httpPort());
    auto freeSpace = [&] {
        return http.Post("/Morvel/html/auth.php", "mode=freespace", "application/x-www-form-urlencoded")->body;
    };
    auto upload = [&](size_t bytes) {
        return http
            .Post("/Morvel/html/post.php?userid=dave", Body({{"UserFile003", "__WDB.zip", std::string(bytes, 'w')}}),
                  kClientType)
            ->status;
    };
    EXPECT_EQ(freeSpace(), "+OK<br>00%");
    ASSERT_EQ(upload(150000), 200);
    // 150,000 of 1,000,000 bytes. The share has two digits even when it is zero, as the "00%"
    // above shows.
    EXPECT_EQ(freeSpace(), "+OK<br>15%");
    // Full or over: never "100%", which the client would read as 00.
    ASSERT_EQ(upload(1500000), 200);
    // The second upload has replaced the first under the same name, so 1,500,000 bytes are stored,
    // 150% of the capacity, and the figure is held at 99.
    EXPECT_EQ(freeSpace(), "+OK<br>99%");
}

TEST_F(Service, DownloadAnswersHttp10WithContentLength) {
    const std::string data = RandomBytes(2 * 1024 * 1024 + 17, 9);
    ASSERT_EQ(Upload("bob", Body({{"UserFile004", "__Fonts.zip", data}})), 200);

    // libcurl is driven directly here because the test has to force HTTP/1.0, while
    // TestHttp::Perform leaves the version to libcurl.
    CURL* curl = curl_easy_init();
    std::string got, headers;
    // The + turns the lambda into a plain function pointer. curl_easy_setopt is variadic and would
    // otherwise be handed the lambda object itself. Returning s * n reports all bytes as taken; a
    // smaller number makes libcurl abort the transfer.
    auto append = +[](char* p, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
    };
    std::string url = "http://" + service_->httpHost() + "/Morvel/UserData/bob/__Fonts.zip";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    // 2 * 1024 * 1024 + 17 is 2,097,169, a length that does not end on a round block size.
    EXPECT_NE(headers.find("Content-Length: " + std::to_string(data.size()) + "\r\n"), std::string::npos) << headers;
    EXPECT_TRUE(got == data);

    // Being in the member's folder is not enough to be served: member.txt lies there, as
    // MemberFolderOf relies on, and must still give 404.
    for (const char* name : {"__Nope.zip", "member.txt", "last_upload"})
        EXPECT_EQ(Download("bob", name).first, 404) << name;
}

TEST_F(Service, AcceptsEitherBoundarySeparatorAndEitherEnding) {
    int n = 0;
    for (const char* type : {"multipart/form-data, boundary=AaB03x", "multipart/form-data; boundary=AaB03x"}) {
        for (bool standardEnd : {false, true}) {
            // The data ends in a near miss of the delimiter: CRLF, "--AaB03", then a NUL where the
            // x should be. A parser that stops at the partial match or at the NUL would cut the
            // archive short. The explicit length 11 keeps the bytes from the NUL on, and the
            // counter makes each round's data new, so a stale archive cannot pass.
            std::string data = "archive " + std::to_string(++n) + std::string("\r\n--AaB03\0x", 11);
            EXPECT_EQ(Upload("alice", Body({{"UserFile001", "__Interface.zip", data}}, standardEnd), type), 200)
                << type << " " << standardEnd;
            EXPECT_EQ(Download("alice", "__Interface.zip").second, data) << type << " " << standardEnd;
        }
    }
}

TEST_F(Service, AFaultyUploadStoresNothingAndKeepsThePreviousArchives) {
    const std::string old = RandomBytes(5000, 5);
    ASSERT_EQ(Upload("alice", Body({{"UserFile002", "__WTF.zip", old}})), 200);
    const std::string du = Account("mode=du&id=alice");

    // The first part is valid, and alice has no __Interface.zip yet. That it stays 404 in the
    // cases below shows that a good part is not kept when a later one fails.
    const std::string good =
        Body({{"UserFile001", "__Interface.zip", "interface"}, {"UserFile002", "__WTF.zip", "wtf"}});
    // Cutting 20 bytes takes the 12-byte ending, the CRLF before it, "wtf" and the last 3 bytes of
    // the blank line after the headers, so the second part's headers are incomplete. Cutting 12
    // leaves both parts whole and removes just the ending.
    struct Case {
        const char* what;
        std::string id, body, type;
        int status;
    } cases[] = {
        {"second part cut short", "alice", good.substr(0, good.size() - 20), kClientType, 400},
        {"no ending", "alice", good.substr(0, good.size() - 12), kClientType, 400},
        {"unknown field", "alice", Body({{"UserFile001", "__Interface.zip", "i"}, {"UserFile009", "x.zip", "x"}}),
         kClientType, 400},
        {"the same field twice", "alice", Body({{"UserFile002", "__WTF.zip", "a"}, {"UserFile002", "__WTF.zip", "b"}}),
         kClientType, 400},
        {"a part without a file name", "alice",
         "--AaB03x\r\ncontent-disposition: form-data; name=\"UserFile002\"\r\nContent-Type: multipart/mixed\r\n"
         "Content-Transfer-Encoding: binary\r\n\r\nwtf\r\n--AaB03x\r\n\r\n",
         kClientType, 400},
        {"an empty file name", "alice", Body({{"UserFile002", "", "wtf"}}), kClientType, 400},
        {"no parts", "alice", "--AaB03x\r\n\r\n", kClientType, 400},
        {"no boundary", "alice", good, "multipart/form-data", 400},
        {"not multipart", "alice", good, "application/octet-stream", 400},
        {"unknown member", "mallory", good, kClientType, 403},
        {"no member", "", good, kClientType, 403},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Upload(c.id, c.body, c.type.c_str()), c.status) << c.what;
        // Checked after every case, not once at the end, so that a failure names the upload that
        // did the damage.
        EXPECT_EQ(Download("alice", "__WTF.zip").second, old) << c.what;
        EXPECT_EQ(Download("alice", "__Interface.zip").first, 404) << c.what;
        EXPECT_EQ(Account("mode=du&id=alice"), du) << c.what;
    }
    // No temporary file is left behind either.
    for (const auto& e : fs::directory_iterator(MemberFolderOf("alice"))) {
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        EXPECT_EQ(e.path().filename().string().rfind(".incoming", 0), std::string::npos) << e.path();
    }
}

TEST(ServiceLimit, RefusesUploadsOverTheLimitAndKeepsThePreviousArchives) {
    ServiceProcess service({.extraArgs = {"--upload-limit-mb", "1"}});
    service.addMember("erin", "Erin", "pw");
    TestHttp http(service.httpPort());
    EXPECT_EQ(http.Get("/Morvel/html/new_config.php")->body.rfind("MAX_UPLOAD_LIMIT=1<br>", 0), 0u);
    auto upload = [&](const std::vector<Archive>& parts) {
        auto r = http.Post("/Morvel/html/post.php?userid=erin", Body(parts), kClientType);
        return r ? r->status : -1;
    };
    // The limit counts archive bytes: exactly 1,000,000 in two parts passes, one byte more does not.
    ASSERT_EQ(upload({{"UserFile001", "__Interface.zip", std::string(600000, 'i')},
                      {"UserFile002", "__WTF.zip", std::string(400000, 'w')}}),
              200);
    // 600,000 + 400,001 is 1,000,001. Delimiters and part headers do not count, or the upload
    // before would have failed as well. The capital letters mark the refused data, so the
    // downloads at the end can tell it from the stored lower-case archives.
    EXPECT_EQ(upload({{"UserFile001", "__Interface.zip", std::string(600000, 'I')},
                      {"UserFile002", "__WTF.zip", std::string(400001, 'W')}}),
              413);
    // Far over it, announced by the length alone: answered before the body is read, so that this
    // client, still sending, may see the connection end before it reads the answer.
    const int farOver = upload({{"UserFile002", "__WTF.zip", std::string(3000000, 'W')}});
    EXPECT_TRUE(farOver == 413 || farOver == -1) << farOver;
    EXPECT_EQ(http.Get("/Morvel/UserData/erin/__Interface.zip")->body, std::string(600000, 'i'));
    EXPECT_EQ(http.Get("/Morvel/UserData/erin/__WTF.zip")->body, std::string(400000, 'w'));
}

TEST_F(Service, IdsCannotReachOutsideTheDataFolder) {
    // An id is a name, never a path: ".." is a member like any other.
    service_->addMember("..", "Dots", "pw");
    const fs::path outside = service_->dataDir().parent_path();
    // Counts the entries beside the data folder. The same count after the upload shows that the id
    // ".." has created nothing there.
    const auto before = std::distance(fs::directory_iterator(outside), fs::directory_iterator());
    ASSERT_EQ(Upload("..", Body({{"UserFile002", "__WTF.zip", "dots"}})), 200);
    // Percent-encoded because libcurl folds a literal "/../" out of a path before sending it. The
    // upload above carries its id in the query, where no such folding happens.
    EXPECT_EQ(Download("%2E%2E", "__WTF.zip").second, "dots");
    EXPECT_TRUE(fs::exists(MemberFolderOf("..") / "__WTF.zip"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), before);

    EXPECT_EQ(Upload("../../x", Body({{"UserFile002", "__WTF.zip", "x"}})), 403);
    // %2F keeps the slashes inside one path segment on the way out, so it is the service that has
    // to cope with them after decoding, first in the file name and then in the id.
    EXPECT_EQ(Download("alice", "..%2F..%2Ftls%2Fkey.pem").first, 404);
    EXPECT_EQ(Download("..%2Ftls", "key.pem").first, 404);
    // Ids with a slash or a tab are refused when the member is added, unlike "..", which is
    // accepted above.
    EXPECT_THROW(service_->addMember("../evil", "Evil", "pw"), std::runtime_error);
    EXPECT_THROW(service_->addMember("a\tb", "Tab", "pw"), std::runtime_error);
}

// ---- concurrency and shutdown ----------------------------------------------------------------

// A raw connection: bytes go out exactly as given, the reply is read as it comes.
class RawConnection {
public:
    // Connects over loopback and throws if that fails, so a constructed object starts out with an
    // open connection.
    explicit RawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    ~RawConnection() { Close(); }
    // Not copyable, since two objects would close the same descriptor.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Close() {
        if (fd_ >= 0) close(fd_);
        // Makes a second call harmless, such as the destructor's after SlowUpload::Abort().
        fd_ = -1;
    }
    // False once the service has closed or reset the connection.
    bool Send(const std::string& s) {
        for (size_t done = 0; done < s.size();) {
            // send may take less than it is given, hence the loop. MSG_NOSIGNAL turns a write to a
            // closed connection into an error return; without it SIGPIPE would end the whole test
            // process.
            ssize_t n = send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The status line of the reply (empty when none came).
    std::string StatusLine() {
        // Searches what has already arrived before reading more, so it also works after
        // ClosedWithin() has drained the connection.
        while (reply_.find("\r\n") == std::string::npos && Receive()) {}
        return reply_.substr(0, reply_.find("\r\n"));
    }
    // Whether the service closes the connection within `wait`, reading the reply meanwhile.
    bool ClosedWithin(std::chrono::seconds wait) {
        timeval tv{static_cast<time_t>(wait.count()), 0};
        // The timeout applies to each recv on its own and stays set on the socket afterwards.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (Receive()) {}
        // Receive() fails on a close, a reset and a timeout alike, and errno tells them apart: 0
        // after an orderly close, ECONNRESET after a reset, EAGAIN or EWOULDBLOCK when the time
        // ran out.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    const std::string& reply() const { return reply_; }

private:
    bool Receive() {
        char buf[4096];
        // recv leaves errno alone when it returns 0, so an old EAGAIN would make ClosedWithin()
        // take an orderly close for a timeout.
        errno = 0;
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        reply_.append(buf, static_cast<size_t>(n));
        return true;
    }
    int fd_;
    std::string reply_;
};

// The caller supplies the whole length header, which lets a test announce a false length or choose
// chunked encoding. The blank line that ends the head is included.
std::string UploadHead(const std::string& id, const std::string& lengthHeader) {
    return "POST /Morvel/html/post.php?userid=" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + kClientType +
           "\r\n" + lengthHeader + "\r\n\r\n";
}

// An upload whose head and first half of the body are sent, and which then waits.
class SlowUpload {
public:
    // Returns once the kernel has taken the first half, which does not mean that the service has
    // read it. Finish() starts at the same size / 2, so an odd length loses nothing: 7 bytes go
    // out as 3 and 4.
    SlowUpload(int port, const std::string& id, const std::string& body) : connection_(port), body_(body) {
        if (!connection_.Send(UploadHead(id, "Content-Length: " + std::to_string(body.size())) +
                              body_.substr(0, body_.size() / 2)))
            throw std::runtime_error("send");
    }
    // Drops the connection with the body half-sent, as a client that dies does.
    void Abort() { connection_.Close(); }
    // Sends the rest and returns the status line of the reply.
    std::string Finish() {
        if (!connection_.Send(body_.substr(body_.size() / 2))) return "<connection closed>";
        return connection_.StatusLine();
    }

private:
    RawConnection connection_;
    std::string body_;
};

// Far less than the time the service waits for a silent client: an answer that comes within it did
// not wait for the rest of a body.
constexpr auto kPromptly = std::chrono::seconds(5);

TEST(ServiceLimit, ABodyPastTheLimitIsAnsweredAtOnceAndItsConnectionCloses) {
    ServiceProcess service({.extraArgs = {"--upload-limit-mb", "1"}});
    service.addMember("erin", "Erin", "pw");
    const std::string body = Body({{"UserFile002", "__WTF.zip", std::string(3000000, 'W')}});
    {
        // 3 GB announced, 1,000 bytes sent.
        RawConnection c(service.httpPort());
        // The rest never comes, so the service can answer in time only from the announced length.
        // 3,000,000,000 is also more than a signed 32-bit integer holds.
        ASSERT_TRUE(c.Send(UploadHead("erin", "Content-Length: 3000000000") + body.substr(0, 1000)));
        EXPECT_TRUE(c.ClosedWithin(kPromptly));
        EXPECT_EQ(c.StatusLine(), "HTTP/1.1 413 Payload Too Large");
    }
    {
        // No length announced: chunks keep coming past the limit.
        RawConnection c(service.httpPort());
        ASSERT_TRUE(c.Send(UploadHead("erin", "Transfer-Encoding: chunked")));
        // Sending runs in its own thread because the reply has to be read while chunks still go
        // out. The two sides share the connection without a lock: Send() touches just the
        // descriptor, and the reply buffer is used by the reading side alone.
        std::thread sender([&] {
            char size[32];
            // Chunks of 65,536 bytes, each headed by its size in hex, here "10000". Fifteen make
            // 983,040 bytes, so the limit of 1,000,000 is crossed in the sixteenth of 46.
            for (size_t at = 0; at < body.size(); at += 65536) {
                const std::string piece = body.substr(at, 65536);
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                // A failed send is the expected end of this thread: the service has closed the
                // connection.
                if (!c.Send(size + piece + "\r\n")) return;
            }
            c.Send("0\r\n\r\n");
        });
        EXPECT_TRUE(c.ClosedWithin(kPromptly));
        // Joined before the block ends, as the thread uses the connection by reference.
        sender.join();
        EXPECT_EQ(c.StatusLine(), "HTTP/1.1 413 Payload Too Large");
    }
    TestHttp http(service.httpPort());
    EXPECT_EQ(http.Get("/Morvel/UserData/erin/__WTF.zip")->status, 404);
    for (const auto& e : fs::recursive_directory_iterator(service.dataDir()))
        EXPECT_EQ(e.path().filename().string().rfind(".incoming", 0), std::string::npos) << e.path();
}

TEST_F(Service, SlowClientsDoNotHoldUpOthers) {
    // More clients than the service once had workers stall: half within a request's head, half
    // within an upload's body.
    const std::string upload = UploadHead("alice", "Content-Length: 100000") + "--AaB03x\r\n";
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 64; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(service_->httpPort()));
        // Odd connections announce 100,000 bytes and send one delimiter line. Even ones stop after
        // 40 characters, just before "HTTP/1.1" in the request line. The vector keeps all 64 open
        // until the test returns.
        ASSERT_TRUE(stalled.back()->Send(i % 2 ? upload : upload.substr(0, 40)));
    }
    // Another client is answered while they all still wait.
    TestHttp c(service_->httpPort());
    // If the service were held up, the request would time out and give no reply, which the
    // assertion below catches.
    c.SetTimeout(kPromptly);
    auto r = c.Post("/Morvel/html/auth.php", "mode=du&id=bob", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "+OK<br>Data=0|Fonts=0|Interface=0|WDB=0|WTF=0|LASTUPLOAD=");
}

TEST_F(Service, OneMembersUploadDoesNotHoldUpAnother) {
    const std::string aliceData = RandomBytes(3 * 1024 * 1024, 11), bobData = RandomBytes(3 * 1024 * 1024, 12);
    SlowUpload alice(service_->httpPort(), "alice", Body({{"UserFile001", "__Interface.zip", aliceData}}));

    // While alice's upload stands half-sent, bob uploads, downloads and asks for his usage.
    ASSERT_EQ(Upload("bob", Body({{"UserFile001", "__Interface.zip", bobData}})), 200);
    EXPECT_TRUE(Download("bob", "__Interface.zip").second == bobData);
    // A half-sent upload must not show in the usage.
    EXPECT_EQ(Account("mode=du&id=alice"), "+OK<br>Data=0|Fonts=0|Interface=0|WDB=0|WTF=0|LASTUPLOAD=");

    EXPECT_EQ(alice.Finish(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(Download("alice", "__Interface.zip").second == aliceData);

    // And both at full speed at once, several times over.
    std::atomic<int> failures{0};
    // The seeds, 100 to 102 for alice and 200 to 202 for bob, never coincide, so data that crossed
    // over between members or rounds would differ. Failures are counted in an atomic because both
    // threads report them.
    auto run = [&](const std::string& id, unsigned seed) {
        for (int i = 0; i < 3; ++i) {
            std::string data = RandomBytes(2 * 1024 * 1024, seed + i);
            if (Upload(id, Body({{"UserFile002", "__WTF.zip", data}})) != 200 ||
                Download(id, "__WTF.zip").second != data)
                ++failures;
        }
    };
    std::thread a(run, "alice", 100), b(run, "bob", 200);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(Service, AnUploadWhoseClientGoesAwayStoresNothing) {
    const std::string old = "old fonts";
    ASSERT_EQ(Upload("alice", Body({{"UserFile004", "__Fonts.zip", old}})), 200);
    {
        SlowUpload upload(service_->httpPort(), "alice",
                          Body({{"UserFile004", "__Fonts.zip", RandomBytes(4 * 1024 * 1024, 14)}}));
        upload.Abort();
    }
    // The service answers the broken request (to nobody) once it has seen the connection end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Nobody receives the answer, so the log is the one place to see it. The first upload was
    // expected to get 200, so a 400 for alice belongs to the aborted one. The check after the loop
    // turns a timeout into a failure that prints the log.
    while (service_->log().find("post.php?userid=alice 400") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(service_->log().find("post.php?userid=alice 400"), std::string::npos) << service_->log();
    EXPECT_EQ(Download("alice", "__Fonts.zip").second, old);
    for (const auto& e : fs::directory_iterator(MemberFolderOf("alice"))) {
        EXPECT_EQ(e.path().filename().string().rfind(".incoming", 0), std::string::npos) << e.path();
    }
}

TEST_F(Service, StopFinishesTheRunningUploadAndExitsWithZero) {
    const std::string data = RandomBytes(1024 * 1024, 13);
    SlowUpload upload(service_->httpPort(), "alice", Body({{"UserFile004", "__Fonts.zip", data}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the service start reading it
    // Signalled directly instead of through stop(), so that the second half can be sent while the
    // service is already shutting down. stop() afterwards gives the exit status.
    kill(service_->pid(), SIGTERM);
    EXPECT_EQ(upload.Finish(), "HTTP/1.1 200 OK");
    EXPECT_EQ(service_->stop(), 0);
    // Read from disk, as there is no service left to download from.
    EXPECT_EQ(ReadFile(MemberFolderOf("alice") / "__Fonts.zip"), data);
}

}  // namespace
}  // namespace parlo::test
