#pragma once
// The main window's small page of the backup service. The page is fetched through the HTTP
// layer on a thread of its own so the window never waits for it; no scripts, no links
// followed, no pictures or files loaded on the page's say.
#include <QTextBrowser>
#include <string>
#include <thread>

namespace parlo::ui {

class WebView : public QTextBrowser {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Fetches `url` in the background and shows it; a page that cannot be fetched leaves it blank.
    void Navigate(const std::string& url);
    bool loaded() const { return loaded_; }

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
