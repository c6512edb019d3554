#include "ui/WebView.h"

#include <QScrollBar>

#include "net/Http.h"
#include "platform/CodePage.h"

namespace parlo::ui {

namespace {
// The page is a small one; more than this is not shown.
constexpr size_t kPageCap = 1 << 20;
}  // namespace

WebView::WebView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

WebView::~WebView() {
    if (fetch_.joinable()) fetch_.join();
}

QVariant WebView::loadResource(int, const QUrl&) { return {}; }

QString DecodePage(const std::string& bytes) {
    QString utf8 = QString::fromUtf8(bytes);
    if (utf8.toUtf8() == QByteArray::fromStdString(bytes)) return utf8;
    const std::string replacement = "?";
    if (auto text = ConvertCodePage(bytes, "CP949", "UTF-8", &replacement)) return QString::fromStdString(*text);
    return utf8;
}

void WebView::Navigate(const std::string& url) {
    if (fetch_.joinable()) fetch_.join();
    fetch_ = std::thread([this, url] {
        const HttpReply reply = HttpRequest(url, HttpVerb::Get, {}, kPageCap);
        const std::optional<std::string> page = reply.text;
        // Queued to this object: dropped when the view is gone before the page arrives.
        QMetaObject::invokeMethod(this, [this, page] {
            if (page) {
                setHtml(DecodePage(*page));
                loaded_ = true;
            }
            emit pageLoaded(page.has_value());
        }, Qt::QueuedConnection);
    });
}

}  // namespace parlo::ui
