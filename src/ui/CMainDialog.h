#pragma once
// The working window after the login: upload and download sides, account usage, game folder
// controls, the two maintenance buttons, the service's page and the progress strip.
#include <QDialog>
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/MainView.h"
#include "layout/DialogLayout.h"
#include "ui/Skin.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QMessageBox;
class QRadioButton;
class QTimer;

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
using FlavourPicker =
    std::function<std::optional<std::string>(const std::vector<std::string>& flavours, QWidget* owner)>;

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
        kUpload = 1002,
        kDownload = 1003,
        kUpAddon = 1004,
        kUpCache = 1005,
        kUpFont = 1006,
        kDownAddon = 1007,
        kDownCache = 1008,
        kDownFont = 1009,
        kAuto = 1010,
        kManual = 1011,
        kBrowse = 1012,
        kManualPath = 1014,
        kReset = 1015,
        kDeleteAll = 1016,
        kUserName = 1017,
        kTotal = 1018,
        kAddonSize = 1019,
        kCacheSize = 1020,
        kFontSize = 1021,
        kLastUpload = 1022,
        kAutoPath = 1023,
        kWebView = 1027,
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
    // The download button's right-click menu (undo, the snapshot), shown at `at` in the button.
    QMenu* ShowUploadMenu(const QPoint& at);
    QMenu* ShowDownloadMenu(const QPoint& at);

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
    // On a thread of its own while this thread runs a local event loop: the window repaints and
    // answers, a click on a control or a close gets the busy box, whose cancel ends the step.
    // Without a thread the step runs here with every request ended, so that it fails as its
    // command's failure.
    void RunModal(const std::function<void()>& work) override;
    // TransferHost
    void SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) override;
    void RefreshAccountDisplay() override;
    AccountUsage StoredUsage() override;
    Prompter& WorkerPrompter() override;
    void RestoreEnded() override;
    const std::atomic<bool>* StopFlag() const override { return &cancelled_; }

    int progressWidth() const { return progressWidth_.load(); }
    QWidget* control(int id) const;
    WebView* webView() const { return webView_; }

    void reject() override;

    // Whether a step or a transfer can be cancelled now, and the cancel itself (the busy box's
    // "작업 취소"): every request is ended, what that makes fail is not shown, the temporary
    // archives go, and the window is back as it was with the strip empty once the work is over.
    bool Cancellable() const;
    void CancelRunningWork();
    // The busy box that is open, if any (for tests and screenshots).
    QMessageBox* busyBox() const { return busyBox_; }
    // The full path behind a game folder field, whose text may be cut in the middle.
    std::string FieldPath(int id) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WindowPrompter;
    struct Step;

    void CreateControls();
    // A command's click: the busy box while a command, a step or a transfer runs.
    void RunCommand(const std::function<void()>& command);
    bool Busy() const;
    bool StepOrTransferRunning() const;
    void ShowBusyBox();
    void FinishCancelWhenIdle();
    void ClearProgress();
    // Shows `path` in a game folder field, cut in the middle where it is too long, with the full
    // path and where it came from in its tooltip.
    void ShowFieldPath(QLineEdit* field, const std::string& path, const std::string& origin);
    std::string AutomaticOrigin(const std::string& folder) const;
    // After the flavour chooser was cancelled: the previous folder and mode stay, and it says so.
    void FlavourDeclined();
    std::optional<std::string> ChooseFlavour(const std::vector<std::string>& flavours);
    bool RefuseWhileBusy();
    // A game folder is set: a killed run is resolved first, a pending clean-up begun.
    void GameFolderChanged();

    AppContext& ctx_;
    Prompter& prompter_;
    MainDialogOptions options_;
    SkinImage background_;
    SkinImage strip_;
    std::atomic<int> progressWidth_{0};
    std::mutex usageMutex_;
    AccountUsage usage_;
    TransferWorkers workers_;
    std::unique_ptr<WindowPrompter> windowPrompter_;
    Step* step_ = nullptr;         // the step RunModal runs
    bool commandRunning_ = false;  // a command's handler has not returned yet
    std::atomic<bool> cancelled_{false};
    std::string commandFolder_;  // the game folder when the last command began
    QMessageBox* busyBox_ = nullptr;
    QTimer* idleWatch_ = nullptr;  // closes the busy box and ends a cancel once the work is over
    bool flavourDeclined_ = false;
    bool automaticInUse_ = false;  // the folder in use came from the automatic look

    CSkinButton *upload_ = nullptr, *download_ = nullptr, *browse_ = nullptr, *reset_ = nullptr, *deleteAll_ = nullptr;
    QCheckBox *upAddon_ = nullptr, *upCache_ = nullptr, *upFont_ = nullptr;
    QCheckBox *downAddon_ = nullptr, *downCache_ = nullptr, *downFont_ = nullptr;
    QRadioButton *auto_ = nullptr, *manual_ = nullptr;
    SkinLabel *userName_ = nullptr, *total_ = nullptr, *addonSize_ = nullptr, *cacheSize_ = nullptr,
              *fontSize_ = nullptr, *lastUpload_ = nullptr;
    QLineEdit *manualPath_ = nullptr, *autoPath_ = nullptr;
    WebView* webView_ = nullptr;
};

}  // namespace parlo::ui
