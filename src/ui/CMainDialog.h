#pragma once
// The working window after the login: upload and download sides, account usage, game folder
// controls, the two maintenance buttons, the service's page and the progress strip.
#include <QDialog>
#include <QImage>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/MainView.h"
#include "layout/DialogLayout.h"
#include "ui/Skin.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace parlo {
class AppContext;
}

namespace parlo::ui {

class CSkinButton;
class SkinLabel;
class WebView;

// Opens the folder picker at `start`; an empty text means cancelled.
using FolderPicker = std::function<QString(QWidget* owner, const QString& start)>;
QString PickFolderWithDialog(QWidget* owner, const QString& start);
// Asks which of several flavour folders to use; nothing when cancelled.
using FlavourPicker = std::function<std::optional<std::string>(const std::vector<std::string>& flavours, QWidget* owner)>;

struct MainDialogOptions {
    FolderPicker picker = PickFolderWithDialog;
    FlavourPicker chooser;  // unset: the chooser dialog (CFlavourDialog)
    bool loadWebPage = true;
};

class CMainDialog : public QDialog, public MainView {
    Q_OBJECT
public:
    // Control ids of the window; nothing below the window knows them.
    enum Id {
        kUpload = 1002, kDownload = 1003, kUpAddon = 1004, kUpCache = 1005, kUpFont = 1006,
        kDownAddon = 1007, kDownCache = 1008, kDownFont = 1009, kAuto = 1010, kManual = 1011,
        kBrowse = 1012, kManualPath = 1014, kReset = 1015, kDeleteAll = 1016, kUserName = 1017,
        kTotal = 1018, kAddonSize = 1019, kCacheSize = 1020, kFontSize = 1021, kLastUpload = 1022,
        kAutoPath = 1023, kWebView = 1027,
    };
    static constexpr QSize kClientSize = layout::mainwin::kClientSize;
    static constexpr QRect kStripRect = layout::mainwin::kProgressStrip;

    // Runs the whole initialisation; its messages (and the picker) come before the window shows.
    CMainDialog(AppContext& ctx, Prompter& prompter, const QIcon& icon, MainDialogOptions options = {},
                QWidget* parent = nullptr);
    ~CMainDialog() override;

    // Handlers of the controls.
    void BrowseGameFolder();
    void ApplyGameFolderMode();

    // The check boxes and radio buttons by control id.
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);

    // MainView
    BoxChoice UploadChoice() const override;
    BoxChoice DownloadChoice() const override;
    std::string ShownGameFolder() const override;
    void ApplyAccountDisplay(const AccountDisplay& display) override;
    Prompter& UiPrompter() override;
    TransferWorkers& Workers() override { return workers_; }
    // On a thread of its own while this thread runs a local event loop without user input, so the
    // window repaints; a close request meanwhile gets the busy message.
    void RunModal(const std::function<void()>& work) override;
    // TransferHost
    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override;
    void RefreshAccountDisplay() override;
    AccountUsage StoredUsage() override;
    Prompter& WorkerPrompter() override;

    int progressWidth() const { return progressWidth_.load(); }
    QWidget* control(int id) const;
    WebView* webView() const { return webView_; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    std::optional<std::string> ChooseFlavour(const std::vector<std::string>& flavours);
    bool RefuseWhileBusy();

    AppContext& ctx_;
    Prompter& prompter_;
    MainDialogOptions options_;
    SkinImage background_;
    SkinImage strip_;
    std::atomic<int> progressWidth_{0};
    std::mutex usageMutex_;
    AccountUsage usage_;
    TransferWorkers workers_;
    bool modalWork_ = false;  // RunModal is under way

    CSkinButton *upload_ = nullptr, *download_ = nullptr, *browse_ = nullptr, *reset_ = nullptr,
                *deleteAll_ = nullptr;
    QCheckBox *upAddon_ = nullptr, *upCache_ = nullptr, *upFont_ = nullptr;
    QCheckBox *downAddon_ = nullptr, *downCache_ = nullptr, *downFont_ = nullptr;
    QRadioButton *auto_ = nullptr, *manual_ = nullptr;
    SkinLabel *userName_ = nullptr, *total_ = nullptr, *addonSize_ = nullptr, *cacheSize_ = nullptr,
              *fontSize_ = nullptr, *lastUpload_ = nullptr;
    QLineEdit *manualPath_ = nullptr, *autoPath_ = nullptr;
    WebView* webView_ = nullptr;
};

}  // namespace parlo::ui
