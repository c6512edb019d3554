#include "ui/WebView.h"

#include <QAbstractTextDocumentLayout>
#include <QTextObjectInterface>
#include <algorithm>
#include <system_error>
#include <vector>

#include "net/Http.h"
#include "platform/CodePage.h"

namespace parlo::ui {

namespace {

// One more than the largest page shown: a reply cut there is too large.
constexpr size_t kFetchCap = PageLimits{}.bytes + 1;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Elements that never hold others.
bool IsVoid(const std::string& name) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::any_of(std::begin(kVoid), std::end(kVoid), [&](const char* v) { return name == v; });
}

// The column span a cell's tag asks for (its interior, lower case): 1 unless it names more.
long ColumnSpan(const std::string& tag) {
    const size_t at = tag.find("colspan");
    if (at == std::string::npos) return 1;
    size_t i = at + 7;
    auto skip = [&](auto pred) {
        while (i < tag.size() && pred(tag[i])) ++i;
    };
    skip([](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == '"' || c == '\'' || c == '+';
    });
    long span = 0;
    for (; i < tag.size() && tag[i] >= '0' && tag[i] <= '9'; ++i)
        span = std::min(span * 10 + (tag[i] - '0'), 1000000000L);
    return std::max(span, 1L);
}

// Draws nothing and takes no room: an image the page names is never looked for, so neither a
// path nor a URL of it reaches Qt's loader, which would open it directly.
class NoImages : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {0, 0}; }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

}  // namespace

bool PageFitsView(const std::string& page, const PageLimits& limits) {
    if (page.size() > limits.bytes) return false;
    struct Table {
        long rows = 0, columns = 0, widest = 0;
    };
    std::vector<std::string> open;
    std::vector<Table> tables;
    long elements = 0, closedCells = 0;
    auto gridCells = [&] {
        long cells = closedCells;
        for (const Table& t : tables) cells += std::max(t.rows, 1L) * std::max(t.widest, 1L);
        return cells;
    };
    auto pop = [&] {
        if (open.back() == "table" && !tables.empty()) {
            const Table& t = tables.back();
            closedCells += std::max(t.rows, 1L) * std::max(t.widest, 1L);
            tables.pop_back();
        }
        open.pop_back();
    };
    size_t i = 0;
    const size_t n = page.size();
    while ((i = page.find('<', i)) != std::string::npos) {
        const bool closing = i + 1 < n && page[i + 1] == '/';
        size_t k = i + (closing ? 2 : 1);
        const size_t nameStart = k;
        while (k < n && IsNameChar(page[k])) ++k;
        if (k == nameStart) {  // "<" that opens no tag; comments are scanned like the rest
            ++i;
            continue;
        }
        std::string name(page, nameStart, k - nameStart);
        std::transform(name.begin(), name.end(), name.begin(), Lower);
        // The tag ends at the first ">", or where the next "<" begins: whatever comes after
        // is scanned, so no quoting can hide a tag from the count.
        size_t end = k;
        while (end < n && page[end] != '>' && page[end] != '<') ++end;
        std::string tag(page, k, end - k);
        std::transform(tag.begin(), tag.end(), tag.begin(), Lower);
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        i = end < n && page[end] == '>' ? end + 1 : end;
        if (closing) {
            const auto match = std::find(open.rbegin(), open.rend(), name);
            if (match != open.rend()) {
                const size_t keep = static_cast<size_t>(open.rend() - match) - 1;
                while (open.size() > keep) pop();
            }
            continue;
        }
        if (++elements > limits.elements) return false;
        if (selfClosing || IsVoid(name)) continue;
        // The implied ends of repeated paragraphs, items, cells and rows.
        auto top = [&](const char* t) { return !open.empty() && open.back() == t; };
        if ((name == "p" || name == "li" || name == "option" || name == "dt" || name == "dd") && top(name.c_str()))
            pop();
        if ((name == "td" || name == "th" || name == "tr") && (top("td") || top("th"))) pop();
        if (name == "tr" && top("tr")) pop();
        if (!tables.empty() && name == "tr") {
            ++tables.back().rows;
            tables.back().columns = 0;
        } else if (!tables.empty() && (name == "td" || name == "th")) {
            Table& t = tables.back();
            t.rows = std::max(t.rows, 1L);
            t.columns = std::min(t.columns + ColumnSpan(tag), 1000000000L);
            t.widest = std::max(t.widest, t.columns);
        }
        open.push_back(name);
        if (name == "table") tables.emplace_back();
        if (static_cast<long>(open.size()) > limits.depth || static_cast<long>(tables.size()) > limits.tableDepth ||
            gridCells() > limits.gridCells)
            return false;
    }
    return true;
}

WebView::WebView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSearchPaths({});
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, new NoImages(this));
}

WebView::~WebView() {
    if (fetch_.joinable()) fetch_.join();
}

QVariant WebView::loadResource(int, const QUrl&) {
    // An empty answer that is not null: Qt's own fallback, which reads the file or URL the page
    // names, runs only on a null one.
    return QVariant(QByteArray(""));
}

QString DecodePage(const std::string& bytes) {
    QString utf8 = QString::fromUtf8(bytes);
    if (utf8.toUtf8() == QByteArray::fromStdString(bytes)) return utf8;
    const std::string replacement = "?";
    if (auto text = ConvertCodePage(bytes, "CP949", "UTF-8", &replacement)) return QString::fromStdString(*text);
    return utf8;
}

bool WebView::ShowPage(const std::string& page) {
    if (!PageFitsView(page)) {
        clear();
        loaded_ = false;
        return false;
    }
    setHtml(DecodePage(page));
    loaded_ = true;
    return true;
}

void WebView::Navigate(const std::string& url) {
    if (fetch_.joinable()) fetch_.join();
    try {
        fetch_ = std::thread([this, url] {
            const HttpReply reply = HttpRequest(url, HttpVerb::Get, {}, kFetchCap);
            // Judged here, off the window's thread: only a page that fits reaches Qt's parser.
            std::optional<std::string> page;
            if (reply.result.Is(HttpCode::Ok) && reply.text && PageFitsView(*reply.text)) page = reply.text;
            // Queued to this object: dropped when the view is gone before the page arrives.
            QMetaObject::invokeMethod(
                this,
                [this, page] {
                    const bool shown = page && ShowPage(*page);
                    emit pageLoaded(shown);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread for the page: the view stays blank, as for a page that cannot be fetched.
        QMetaObject::invokeMethod(
            this, [this] { emit pageLoaded(false); }, Qt::QueuedConnection);
    }
}

}  // namespace parlo::ui

#include "WebView.moc"
