#pragma once
// The main window's small page of the backup service. The page comes over plain HTTP, so its
// text is trusted for nothing: it is fetched through the HTTP layer on a thread of its own, so
// the window never waits for it; no scripts, no links followed; no picture, style sheet or file
// it names is ever loaded; and a page too large or too complex to lay out quickly is not shown.
#include <QTextBrowser>
#include <string>
#include <thread>

namespace parlo::ui {

// What a page may hold and still be shown. Qt lays out nested tables in time that doubles
// with every level (16 levels: 1.4 s), tables in time that grows with their grid, other nesting
// and long element runs with their square or their length; these limits keep the layout under
// about 0.1 s.
struct PageLimits {
    size_t bytes = 64 * 1024;  // 64 KiB of plain text lays out in about 55 ms
    int elements = 2000;       // 1000 table rows (2000 elements): about 75 ms
    int depth = 64;            // 400 nested divisions: 4 ms
    int tableDepth = 6;        // 8 nested tables: 6 ms, 11: 34 ms
    // Cells of the tables' grids (rows times the widest row's columns, spans included): a
    // cell spanning 64 columns over 100 rows costs 365 ms, about 0.06 ms a grid cell.
    long gridCells = 1500;
};

// A scan of the page's tags (comments, style and script bodies skipped), far cheaper than
// Qt's parse: true when the page fits `limits`. Depth is counted from the tags as written, with
// the few implied ends HTML has for repeated cells, rows, items and paragraphs, so a page that
// omits other end tags counts deeper than Qt would see it, never shallower.
bool PageFitsView(const std::string& page, const PageLimits& limits = {});

class WebView : public QTextBrowser {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Fetches `url` in the background and shows it; a page that cannot be fetched, or one that
    // does not fit PageLimits, leaves the view blank.
    void Navigate(const std::string& url);
    // Shows `page` (bytes as fetched) if it fits the limits; false (and blank) otherwise.
    bool ShowPage(const std::string& page);
    bool loaded() const { return loaded_; }

    // Every resource the page names is answered with nothing, so Qt never opens a file for it.
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void pageLoaded(bool ok);

private:
    std::thread fetch_;
    bool loaded_ = false;
};

// The page bytes as text: UTF-8 when they are valid UTF-8, else CP949.
QString DecodePage(const std::string& bytes);

}  // namespace parlo::ui
