// The window's web view against a hostile page over real HTTP: nothing the page names on this
// computer is opened (FIFOs that a reader would block on tell), memory stays flat, and a page
// too complex to lay out is not shown while the window's event loop goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <thread>

#include "support/RawHttpServer.h"
#include "support/TempDir.h"
#include "ui/WebView.h"

using namespace parlo;
using namespace parlo::test;
namespace fs = std::filesystem;

namespace {

// Notices a reader on any of the FIFOs (a write end opens without blocking only then) and lets
// it go at once with an end of file.
class FifoWatch {
public:
    // The FIFOs must exist before the polling starts, and the thread is started in the body, once
    // all the members it touches have been constructed.
    explicit FifoWatch(std::vector<fs::path> fifos) : fifos_(std::move(fifos)) {
        for (const fs::path& f : fifos_) EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0) << f;
        thread_ = std::thread([this] {
            while (!stop_) {
                for (const fs::path& f : fifos_) {
                    const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        // A FIFO is listed again for each round that finds a reader on it, by file
                        // name only, so the list may hold duplicates.
                        opened_.push_back(f.filename().string());
                        ::close(fd);
                    }
                }
                // A reader that blocks in open stays there until a writer comes, so the pause
                // between rounds cannot miss it.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Joins through opened(), also when an assertion leaves the test early: destroying a
    // std::thread that is still joinable ends the process.
    ~FifoWatch() { opened(); }
    // Ends the watch for good, so ask only once the page has had its time. After the join no other
    // thread touches opened_, which therefore needs no lock; a second call returns the same list.
    std::vector<std::string> opened() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return opened_;
    }

private:
    std::vector<fs::path> fifos_;
    std::vector<std::string> opened_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // Behind the six characters of "VmRSS:", stol skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The longest pause between the ticks of a 10 ms timer while `run` waits for the page.
struct Responsiveness {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    Responsiveness() {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            // The timer's own 10 ms are part of each pause: ticks at 10, 20 and 520 give 500.
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start();
    }
};

// Serves `page` once and waits for the view's verdict.
bool LoadInView(ui::WebView& view, const std::string& page, Responsiveness& r) {
    RawHttpServer server;
    server.Reply(RawHttpServer::Response(200, page, true, "Content-Type: text/html\r\n"));
    server.Start();
    // The spy is connected before Navigate, so the verdict is recorded however early it comes.
    QSignalSpy loaded(&view, &ui::WebView::pageLoaded);
    view.Navigate(server.Url("/Morvel/html/logo.html"));
    // The wait runs the event loop, without which the timer in `r` would not tick.
    EXPECT_TRUE(loaded.wait(20000));
    // A stall that ends with the verdict may not have had its tick yet: with the last tick at 300
    // and the verdict at 2500, this adds the pause of 2200.
    r.longest = std::max(r.longest, r.clock.elapsed() - r.last);
    return !loaded.isEmpty() && loaded.at(0).at(0).toBool();
}

TEST(WebView, OpensNothingThePageNames) {
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());  // where a page-relative path would be looked for
    // "image@2x" is the high-resolution variant Qt may look for beside "image".
    const std::vector<fs::path> fifos{dir.path() / "image",   dir.path() / "relative.png", dir.path() / "sheet.css",
                                      dir.path() / "cell",    dir.path() / "styled",       dir.path() / "relative.css",
                                      dir.path() / "image@2x"};
    FifoWatch watch(fifos);
    const std::string d = dir.path().string();
    // Each FIFO is named by its own route: link, @import, img, cell background or inline style,
    // with and without a scheme. /dev/zero has no end, so reading it would show in the memory
    // check.
    const std::string page =
        "<html><head><link rel=\"stylesheet\" href=\"file://" + d +
        "/sheet.css\">"
        "<link rel=stylesheet href=\"relative.css\"><style>@import url(file://" +
        d +
        "/sheet.css);</style></head>"
        "<body><p>Parlo 안내</p><img src=\"file://" +
        d +
        "/image\"><img src=\"relative.png\" width=20 height=20>"
        "<img src=\"file:///dev/zero\"><img src=\"/dev/zero\"><img src=\"qrc:/images/133.png\"><img src=\"" +
        d +
        "/image\">"
        "<table><tr><td background=\"file://" +
        d +
        "/cell\">x</td></tr></table>"
        "<div style=\"background-image: url(file://" +
        d + "/styled)\">y</div></body></html>";

    Responsiveness r;
    const long rssBefore = ResidentKiB();
    {
        ui::WebView view;
        view.resize(288, 136);
        view.show();
        ASSERT_TRUE(LoadInView(view, page, r));
        // Paints at once, then leaves time for late loads while the view still exists.
        view.repaint();
        QTest::qWait(200);
        // Without this, a page that was never shown would pass the FIFO check too.
        EXPECT_TRUE(view.toPlainText().contains(QString::fromUtf8("Parlo 안내")));
    }
    fs::current_path(before);
    EXPECT_EQ(watch.opened(), std::vector<std::string>{});
    EXPECT_LT(ResidentKiB() - rssBefore, 64 * 1024) << "memory grew";
    EXPECT_LT(r.longest, 2000) << "the event loop stood still";
}

TEST(WebView, APageTooComplexIsNotShownAndTheLoopGoesOn) {
    // The tags stay open, so each round lies one table deeper. A round is 15 bytes: 4000 of them
    // make 60,004 with the text, below 64 KiB.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<table><tr><td>";
        return s + "deep";
    };
    struct Case {
        const char* what;
        std::string page;
    };
    const Case cases[] = {
        {"60000 nested tables, 900 KB", nested(60000)},
        {"4000 nested tables within the size", nested(4000)},
        {"one cell spanning the columns of many rows",
         [] {
             // Under 2 KB of source, yet 64 columns by 201 rows make a grid of 12,864 cells.
             std::string s = "<table><tr><td colspan=\"64\">x</td></tr>";
             for (int i = 0; i < 200; ++i) s += "<tr><td>c";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started before the view, so building and showing it count as well.
        Responsiveness r;
        ui::WebView view;
        view.show();
        EXPECT_FALSE(LoadInView(view, c.page, r));
        EXPECT_TRUE(view.toPlainText().isEmpty());
        EXPECT_LT(r.longest, 2000) << "the event loop stood still";
    }
}

TEST(WebView, PageLimits) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string portal =
        "<html><head><meta charset=utf-8><title>Parlo</title><style>body{margin:0}</style></head><body>"
        "<table width=288><tr><td colspan=2><b>공지</b></td></tr><tr><td><a href=/n/1>점검 "
        "안내</a></td><td>07.06</td></tr>"
        "</table><p>첫 줄<p>둘째 줄<ul><li>하나<li>둘</ul><img src=logo.png><br></body></html>";
    struct Case {
        const char* what;
        std::string page;
        bool fits;
    };
    // Several cases sit right at a limit, such as six tables against seven. Paragraphs and rows
    // left open must not add depth, while unmatched end tags must not take any away.
    const Case cases[] = {
        {"a portal page", portal, true},
        {"many paragraphs without their ends", repeat("<p>줄", 500), true},
        {"many rows without their ends", "<table>" + repeat("<tr><td>a<td>b", 300), true},
        {"six nested tables", repeat("<table><tr><td>", 6), true},
        {"seven nested tables", repeat("<table><tr><td>", 7), false},
        {"nested tables closed in between", repeat("<table><tr><td>x</td></tr></table>", 50), true},
        {"65 nested divisions", repeat("<div>", 65), false},
        {"2001 elements", repeat("<br>", 2001), false},
        {"text over 64 KiB", std::string(64 * 1024 + 1, 'a'), false},
        {"a tag hidden in a quote is still counted", repeat("<a title='>'><table><tr><td>", 7), false},
        {"a tag inside another's brackets", repeat("<a <table>", 7), false},
        {"a cell wider than the grid allows", "<table><tr><td colspan=100000>x</td></tr></table>", false},
        {"end tags of other names leave the depth", repeat("<table></div></td>", 7), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::PageFitsView(c.page), c.fits) << c.what;
}

}  // namespace
