#include "ui/CMainDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <exception>
#include <system_error>
#include <thread>

#include "app/AppContext.h"
#include "backup/ArchiveBuilder.h"
#include "backup/Cleanup.h"
#include "backup/KeptArchives.h"
#include "base/Prompter.h"
#include "commands/Commands.h"
#include "commands/GameFolderFlow.h"
#include "commands/RestoreFlows.h"
#include "commands/ShownText.h"
#include "commands/Texts.h"
#include "gamefolder/GameFolderSearch.h"
#include "gamefolder/GamePaths.h"
#include "net/Http.h"
#include "platform/CauseLog.h"
#include "protocol/Protocol.h"
#include "ui/CFlavourDialog.h"
#include "ui/CSkinButton.h"
#include "ui/QtPrompter.h"
#include "ui/Skin.h"
#include "ui/SkinLabel.h"
#include "ui/SystemText.h"
#include "ui/WebView.h"

namespace parlo::ui {

namespace {

// Runs a slot's work so that nothing it throws reaches Qt's event loop: the cause goes to the
// --verbose log, and the work's own result (left at its failure value) tells the rest.
template <class Fn>
void Guarded(Fn&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        LogCause(std::string("the window's step failed: ") + e.what());
    } catch (...) {
        LogCause("the window's step failed");
    }
}

std::string Formatted(const char* format, const std::string& a, const std::string& b = {}) {
    std::string out(format);
    for (const std::string* arg : {&a, &b}) {
        const size_t at = out.find("%s");
        if (at == std::string::npos) break;
        out.replace(at, 2, *arg);
    }
    return out;
}

}  // namespace

// The window's messages. A failure empties the progress strip; once the user cancelled, what
// the cancel makes fail is not shown and no question is asked (a completion still is: the
// work was done after all).
class CMainDialog::WindowPrompter : public Prompter {
public:
    explicit WindowPrompter(CMainDialog& w) : w_(w) {}
    void Message(const std::string& text, MessageKind kind) override {
        if (kind == MessageKind::Failure) w_.ClearProgress();
        if (w_.cancelled_.load() && kind != MessageKind::Completion) return;
        w_.prompter_.Message(text, kind);
    }
    bool Ask(const std::string& text) override { return !w_.cancelled_.load() && w_.prompter_.Ask(text); }
    void BeginWait() override { w_.prompter_.BeginWait(); }
    void EndWait() override { w_.prompter_.EndWait(); }

private:
    CMainDialog& w_;
};

// One RunModal step, shared with its thread so that a late end finds it alive.
struct CMainDialog::Step {
    QEventLoop loop;
    bool finished = false;
};

QString PickFolderWithDialog(QWidget*, const QString& start) {
    // No owner window, as the picker always had; files are listed besides folders.
    return QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(kPickerTitle), start, QFileDialog::Options());
}

// Black text, no background of its own: the window's picture shows behind the control.
static void BlackTextOnPicture(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(pal);
    w->setAutoFillBackground(false);
}

CMainDialog::CMainDialog(AppContext& ctx, Prompter& prompter, const QIcon& icon, MainDialogOptions options,
                         QWidget* parent)
    : QDialog(parent),
      ctx_(ctx),
      prompter_(prompter),
      options_(std::move(options)),
      windowPrompter_(std::make_unique<WindowPrompter>(*this)) {
    DressDialog(this, kClientSize);
    idleWatch_ = new QTimer(this);
    idleWatch_->setInterval(50);
    connect(idleWatch_, &QTimer::timeout, this, [this] {
        if (busyBox_ && !StepOrTransferRunning()) busyBox_->done(QMessageBox::Ok);
        if (cancelled_ && !commandRunning_) FinishCancelWhenIdle();
        if (!busyBox_ && !cancelled_) idleWatch_->stop();
    });
    CreateControls();

    // The initialisation, in the window's order.
    setWindowIcon(icon);
    background_ = SkinImage(133);
    strip_ = SkinImage(143);

    webView_->resize(288, 136);
    if (options_.loadWebPage)
        webView_->Navigate("http://" + ctx_.config().backupHost + std::string(protocol::kWebViewPagePath));

    struct Skin {
        CSkinButton* button;
        int over, away, pressed;
    };
    const Skin skins[] = {{deleteAll_, 134, 134, 134},
                          {reset_, 138, 138, 138},
                          {browse_, 139, 139, 139},
                          {upload_, 140, 141, 142},
                          {download_, 135, 136, 137}};
    for (const Skin& s : skins) DressButton(s.button, s.over, s.away, s.pressed);

    const QFont bold12 = BoldFont(12), bold11 = BoldFont(11);
    auto_->setFont(bold12);
    manual_->setFont(bold12);
    userName_->setFont(bold12);
    total_->setFont(bold11);

    upAddon_->setChecked(true);
    upCache_->setChecked(true);
    upFont_->setChecked(false);

    flavourDeclined_ = false;
    const GameFolderPick found =
        LocateGameFolder(ctx_, prompter_, [this](const std::vector<std::string>& f) { return ChooseFlavour(f); });
    if (found.outcome == GameFolderPick::kSet) {
        auto_->setChecked(true);
        automaticInUse_ = true;
        ShowFieldPath(autoPath_, found.folder, AutomaticOrigin(found.folder));
        GameFolderChanged();
    } else if (found.outcome == GameFolderPick::kNotFound) {
        ShowGameFolderMissing(prompter_, true, found.cause);
        BrowseGameFolder();
    } else if (flavourDeclined_) {
        FlavourDeclined();
    }

    userName_->setText(FromText(ctx_.GetDisplayName()));
    RefreshAccountDisplay();
}

CMainDialog::~CMainDialog() {
    // The window outlives every worker it started.
    workers_.Join();
    if (cancelled_) ResumeTransfers();  // a cancel the window did not live to finish
}

void CMainDialog::CreateControls() {
    auto button = [&](int id, QRect r) {
        auto* b = new CSkinButton(this);
        b->setObjectName(QString::number(id));
        b->setGeometry(r);
        return b;
    };
    auto check = [&](int id, const char* text, QRect r) {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        c->setObjectName(QString::number(id));
        c->setGeometry(r);
        BlackTextOnPicture(c);
        return c;
    };
    auto radio = [&](int id, const char* text, QRect r) {
        auto* c = new QRadioButton(QString::fromUtf8(text), this);
        c->setObjectName(QString::number(id));
        c->setGeometry(r);
        BlackTextOnPicture(c);
        return c;
    };
    auto label = [&](int id, QColor colour, bool opaque, Qt::Alignment align, QRect r) {
        auto* l = new SkinLabel(colour, opaque, this);
        l->setObjectName(QString::number(id));
        l->setAlignment(align | Qt::AlignVCenter);
        // The Korean fallback face is taller than the template's 8 units; grow the text cell
        // around its centre so descenders and full stops are not clipped.
        l->setGeometry(r.adjusted(0, -2, 0, 2));
        return l;
    };
    auto edit = [&](int id, QRect r, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setGeometry(r);
        e->setReadOnly(readOnly);
        e->setFrame(false);
        e->setStyleSheet(
            QStringLiteral("QLineEdit { color: rgb(117,117,117); background: transparent;"
                           " border: none; padding: 0 2px; }"));
        e->setPalette(SkinPalette());  // a style sheet would take the desktop's selection colours
        return e;
    };

    using layout::Place;  // positions from the layout table, which the artwork is drawn around
    namespace win = layout::mainwin;
    // Created in the template's order, which is also the tab order.
    upload_ = button(kUpload, Place(win::kUpload));
    upAddon_ = check(kUpAddon, kAddonBoxText, Place(win::kUpAddon));
    upCache_ = check(kUpCache, kCacheBoxText, Place(win::kUpCache));
    upFont_ = check(kUpFont, kFontBoxText, Place(win::kUpFont));
    download_ = button(kDownload, Place(win::kDownload));
    downAddon_ = check(kDownAddon, kAddonBoxText, Place(win::kDownAddon));
    downCache_ = check(kDownCache, kCacheBoxText, Place(win::kDownCache));
    downFont_ = check(kDownFont, kFontBoxText, Place(win::kDownFont));
    userName_ = label(kUserName, Qt::black, false, Qt::AlignHCenter, Place(win::kUserName));
    total_ = label(kTotal, kUsageTextColour, true, Qt::AlignRight, Place(win::kTotal));
    auto_ = radio(kAuto, kAutomaticText, Place(win::kAuto));
    manual_ = radio(kManual, kManualText, Place(win::kManual));
    browse_ = button(kBrowse, Place(win::kBrowse));
    reset_ = button(kReset, Place(win::kReset));
    deleteAll_ = button(kDeleteAll, Place(win::kDeleteAll));
    webView_ = new WebView(this);
    webView_->setObjectName(QString::number(kWebView));
    webView_->setGeometry(Place(win::kWebView));
    addonSize_ = label(kAddonSize, kUsageTextColour, true, Qt::AlignLeft, Place(win::kAddonSize));
    cacheSize_ = label(kCacheSize, kUsageTextColour, true, Qt::AlignLeft, Place(win::kCacheSize));
    fontSize_ = label(kFontSize, kUsageTextColour, true, Qt::AlignLeft, Place(win::kFontSize));
    lastUpload_ = label(kLastUpload, kUsageTextColour, true, Qt::AlignLeft, Place(win::kLastUpload));
    manualPath_ = edit(kManualPath, Place(win::kManualPath), false);
    autoPath_ = edit(kAutoPath, Place(win::kAutoPath), true);

    // The two radio buttons form one group; neither is checked until the game folder is known.
    auto* group = new QButtonGroup(this);
    group->addButton(auto_);
    group->addButton(manual_);

    connect(browse_, &QAbstractButton::clicked, this, [this] { Guarded([this] { BrowseGameFolder(); }); });
    connect(auto_, &QAbstractButton::clicked, this, [this] { Guarded([this] { ApplyGameFolderMode(); }); });
    connect(manual_, &QAbstractButton::clicked, this, [this] { Guarded([this] { ApplyGameFolderMode(); }); });
    connect(upload_, &QAbstractButton::clicked, this, [this] { RunCommand([this] { OnUpload(ctx_, *this); }); });
    connect(download_, &QAbstractButton::clicked, this, [this] { RunCommand([this] { OnDownload(ctx_, *this); }); });
    upload_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(upload_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Guarded([&] { ShowUploadMenu(at); }); });
    download_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(download_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Guarded([&] { ShowDownloadMenu(at); }); });
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        RunCommand([this] {
            OnResetSettings(ctx_, *this);
            CleanUpInBackground(ctx_.GameFolder());  // what it replaced in Sarvo/Recent
        });
    });
    connect(deleteAll_, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { OnDeleteAllUploads(ctx_, *this); }); });
    // A field edited by hand holds what was typed; one set by the window keeps its full path.
    connect(manualPath_, &QLineEdit::textChanged, this, [this](const QString& text) {
        manualPath_->setProperty("fullPath", text);
        manualPath_->setToolTip(QString());
    });

    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

QWidget* CMainDialog::control(int id) const { return findChild<QWidget*>(QString::number(id)); }

bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
    // While a step runs, the window's buttons do nothing but show the busy box.
    if (step_ && qobject_cast<QAbstractButton*>(watched)) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::ContextMenu:
            case QEvent::KeyRelease: return true;
            case QEvent::MouseButtonRelease: QTimer::singleShot(0, this, [this] { ShowBusyBox(); }); return true;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
                    QTimer::singleShot(0, this, [this] { ShowBusyBox(); });
                    return true;
                }
                break;
            default: break;
        }
    }
    // The manual field shows its whole text while it is edited, else the cut one.
    if (watched == manualPath_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const QString full = manualPath_->property("fullPath").toString();
        if (!full.isEmpty() && !manualPath_->isReadOnly()) {
            const QString tip = manualPath_->toolTip();
            if (event->type() == QEvent::FocusIn) {
                const QSignalBlocker block(manualPath_);
                manualPath_->setText(full);
            } else {
                ShowFieldPath(manualPath_, ToSystem(full), std::string());
                manualPath_->setToolTip(tip);
            }
        }
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter and Escape neither close the window nor press a button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return event->type() == QEvent::KeyPress;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<std::string> CMainDialog::ChooseFlavour(const std::vector<std::string>& flavours) {
    std::optional<std::string> chosen =
        options_.chooser ? options_.chooser(flavours, this) : ChooseFlavourWithDialog(flavours, this);
    if (!chosen) flavourDeclined_ = true;
    return chosen;
}

void CMainDialog::FlavourDeclined() {
    const bool none = ctx_.GameFolder().empty();
    // The mode that gave the folder in use stays ticked; with no folder yet, the choice by hand.
    auto_->setChecked(!none && automaticInUse_);
    manual_->setChecked(none || !automaticInUse_);
    prompter_.Message(none ? kFlavourDeclinedNoneMessage : kFlavourDeclinedKeptMessage, MessageKind::Information);
}

std::string CMainDialog::AutomaticOrigin(const std::string& folder) const {
    const GameFolderLocation found = LocateGameFolders(FirstGameSearch());
    // A flavour chosen from a prefix's folder is stored, so it is found there next time.
    if (!found.origin || found.origin->source == GameFolderOrigin::kSettingsStore ||
        (found.use.kind == GameFolderResolution::kGame && found.use.folder != folder))
        return kGameFolderFromStoreText;
    return Formatted(kGameFolderFromPrefixFormat, PrefixKindName(found.origin->prefix.kind),
                     PathInText(found.origin->prefix.path));
}

void CMainDialog::ShowFieldPath(QLineEdit* field, const std::string& path, const std::string& origin) {
    const QString full = FromSystem(path);
    field->setProperty("fullPath", full);
    // The room inside the field: its padding (2 px a side) and the line edit's own margins.
    const int room = field->contentsRect().width() - 2 * 2 - 2 * 2 - 1;
    const QString shown = field->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(room, 0));
    {
        const QSignalBlocker block(field);
        field->setText(shown);
    }
    field->setCursorPosition(0);
    field->setToolTip(full.isEmpty() ? QString() : full + QStringLiteral("\n") + FromText(origin));
}

std::string CMainDialog::FieldPath(int id) const {
    auto* field = qobject_cast<QLineEdit*>(control(id));
    if (!field) return {};
    const QVariant full = field->property("fullPath");
    // Typed into without the window's knowing (set directly): the text is the path.
    if (!full.isValid() || (field->hasFocus() && !field->isReadOnly())) return ToSystem(field->text());
    return ToSystem(full.toString());
}

void CMainDialog::BrowseGameFolder() {
    const QString start = FromSystem(PickerStartFolder(ctx_.GameFolder()));
    const std::string picked = ToSystem(options_.picker(this, start));
    flavourDeclined_ = false;
    // A picked folder is absolute; ExpandTypedPath only guards against a picker that is not.
    const GameFolderPick pick =
        ChooseGameFolder(ctx_, ExpandTypedPath(picked), true, prompter_,
                         [this](const std::vector<std::string>& f) { return ChooseFlavour(f); });
    if (pick.outcome != GameFolderPick::kSet) {
        if (flavourDeclined_) FlavourDeclined();
        return;
    }
    manual_->setChecked(true);
    auto_->setChecked(false);
    automaticInUse_ = false;
    ShowFieldPath(manualPath_, pick.folder, kGameFolderFromStoreText);
    GameFolderChanged();
}

QMenu* CMainDialog::ShowUploadMenu(const QPoint& at) {
    if (RefuseWhileBusy()) return nullptr;
    auto* menu = new QMenu(upload_);
    menu->setObjectName("uploadMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Everything ticked goes up, whether it changed or not.
    connect(menu->addAction(QString::fromUtf8(kUploadAllMenuText)), &QAction::triggered, this,
            [this] { RunCommand([this] { OnUpload(ctx_, *this, UploadOptions{.sendAll = true}); }); });
    menu->popup(upload_->mapToGlobal(at));
    return menu;
}

QMenu* CMainDialog::ShowDownloadMenu(const QPoint& at) {
    if (RefuseWhileBusy()) return nullptr;
    auto* menu = new QMenu(download_);
    menu->setObjectName("downloadMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto run = [this](CommandResult (*command)(AppContext&, MainView&)) {
        RunCommand([this, command] {
            // A run that failed after putting some folders back has its clean-up too.
            command(ctx_, *this);
            CleanUpInBackground(ctx_.GameFolder());
        });
    };
    connect(menu->addAction(QString::fromUtf8(kUndoMenuText)), &QAction::triggered, this, [run] { run(&OnUndo); });
    connect(menu->addAction(QString::fromUtf8(kOriginalMenuText)), &QAction::triggered, this,
            [run] { run(&OnRestoreOriginal); });
    menu->popup(download_->mapToGlobal(at));
    return menu;
}

void CMainDialog::GameFolderChanged() {
    if (ctx_.GameFolder().empty()) return;
    RecoverAtStart(ctx_.GameFolder(), prompter_);
    CleanUpInBackground(ctx_.GameFolder());
}

void CMainDialog::RestoreEnded() {
    // Worker thread: the game folder is read on the window's own thread.
    QMetaObject::invokeMethod(
        this, [this] { CleanUpInBackground(ctx_.GameFolder()); }, Qt::QueuedConnection);
}

void CMainDialog::ApplyGameFolderMode() {
    auto choose = [this](const std::vector<std::string>& f) { return ChooseFlavour(f); };
    flavourDeclined_ = false;
    if (auto_->isChecked()) {
        const GameFolderPick found = LocateGameFolder(ctx_, prompter_, choose);
        if (found.outcome == GameFolderPick::kDeclined && flavourDeclined_) {
            FlavourDeclined();  // the field keeps what it showed
            return;
        }
        // The field shows what automatic mode found, emptied before any message about it.
        if (found.outcome == GameFolderPick::kSet)
            ShowFieldPath(autoPath_, found.folder, AutomaticOrigin(found.folder));
        else
            ShowFieldPath(autoPath_, std::string(), std::string());
        if (found.outcome == GameFolderPick::kSet) {
            automaticInUse_ = true;
            GameFolderChanged();
            return;
        }
        if (found.outcome == GameFolderPick::kNotFound) ShowGameFolderMissing(prompter_, false, found.cause);
        auto_->setChecked(false);
        manual_->setChecked(true);
        return;
    }
    // A typed path is taken below the home folder, never below the process's current directory.
    const std::string typed = FieldPath(kManualPath);
    if (typed.empty()) return;
    const GameFolderPick pick = ChooseGameFolder(ctx_, ExpandTypedPath(typed), false, prompter_, choose);
    if (pick.outcome == GameFolderPick::kSet) {
        automaticInUse_ = false;
        ShowFieldPath(manualPath_, pick.folder, kGameFolderTypedText);
        GameFolderChanged();
    } else if (flavourDeclined_) {
        FlavourDeclined();
    }
}

bool CMainDialog::IsChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    return b && b->isChecked();
}

void CMainDialog::SetChecked(int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(control(id))) b->setChecked(checked);
}

BoxChoice CMainDialog::UploadChoice() const {
    return BoxChoice{{upAddon_->isChecked(), upCache_->isChecked(), upFont_->isChecked()}};
}

BoxChoice CMainDialog::DownloadChoice() const {
    return BoxChoice{{downAddon_->isChecked(), downCache_->isChecked(), downFont_->isChecked()}};
}

std::string CMainDialog::ShownGameFolder() const { return FieldPath(auto_->isChecked() ? kAutoPath : kManualPath); }

void CMainDialog::ApplyAccountDisplay(const AccountDisplay& d) {
    downAddon_->setChecked(d.stored[Box::Addon]);
    downCache_->setChecked(d.stored[Box::Cache]);
    downFont_->setChecked(d.stored[Box::Font]);
    total_->setText(FromText(d.totalText));
    addonSize_->setText(FromText(d.addonText));
    cacheSize_->setText(FromText(d.cacheText));
    fontSize_->setText(FromText(d.fontText));
    lastUpload_->setText(FromText(d.lastUploadText));
}

Prompter& CMainDialog::UiPrompter() { return *windowPrompter_; }
Prompter& CMainDialog::WorkerPrompter() { return *windowPrompter_; }

void CMainDialog::RefreshAccountDisplay() {
    // The query runs on the calling thread; the controls change on the GUI thread while a
    // worker waits for them.
    AccountUsage usage = StoredUsage();
    const AccountDisplay display = RefreshAccountUsage(ctx_, usage, *windowPrompter_);
    {
        std::lock_guard lock(usageMutex_);
        usage_ = usage;
    }
    RunOnGuiThread([&] { ApplyAccountDisplay(display); });
}

AccountUsage CMainDialog::StoredUsage() {
    std::lock_guard lock(usageMutex_);
    return usage_;
}

void CMainDialog::SetTransferProgress(uint64_t done, int64_t total, ProgressMode mode) {
    progressWidth_.store(ProgressWidth(done, total, mode));
    QMetaObject::invokeMethod(
        this, [this] { update(kStripRect); }, Qt::QueuedConnection);
}

void CMainDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    background_.Draw(p, QPoint(0, 0));
    const int width = progressWidth_.load();
    if (width > 0 && !strip_.isNull())
        strip_.Draw(p, QRect(kStripRect.left(), kStripRect.top(), width, kStripRect.height()));
}

bool CMainDialog::RefuseWhileBusy() {
    if (!Busy()) return false;
    ShowBusyBox();
    return true;
}

bool CMainDialog::Busy() const { return commandRunning_ || StepOrTransferRunning(); }

bool CMainDialog::StepOrTransferRunning() const { return (step_ && !step_->finished) || g_transferBusy.load(); }

bool CMainDialog::Cancellable() const { return StepOrTransferRunning() && !cancelled_.load(); }

void CMainDialog::RunCommand(const std::function<void()>& command) {
    if (RefuseWhileBusy()) return;
    commandFolder_ = ctx_.GameFolder();
    commandRunning_ = true;
    Guarded(command);
    commandRunning_ = false;
    if (cancelled_) FinishCancelWhenIdle();
}

void CMainDialog::ShowBusyBox() {
    if (busyBox_) return;
    QMessageBox box(QMessageBox::Warning, QtPrompter::Caption(), QString::fromUtf8(kBusyMessage), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("busyBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* cancel = nullptr;
    if (Cancellable()) {
        cancel = box.addButton(QString::fromUtf8(kCancelStepButtonText), QMessageBox::DestructiveRole);
        cancel->setObjectName(QStringLiteral("cancelStep"));
    }
    // Enter and Escape close the box and leave the work running.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    busyBox_ = &box;
    idleWatch_->start();  // the box closes by itself once the work is over
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
    busyBox_ = nullptr;
    if (cancel && box.clickedButton() == cancel) CancelRunningWork();
}

void CMainDialog::CancelRunningWork() {
    if (!Cancellable()) return;
    cancelled_ = true;
    AbortAllTransfers();
    ClearProgress();
    if (!commandRunning_) FinishCancelWhenIdle();
}

void CMainDialog::FinishCancelWhenIdle() {
    if (!cancelled_) return;
    if (StepOrTransferRunning()) {
        idleWatch_->start();
        return;
    }
    workers_.Join();  // the worker's last step is over
    // A transfer cut short leaves none of its archives behind; the kept ones stay.
    if (!workers_.LastSucceeded() && !commandFolder_.empty()) DropUnkeptArchives(commandFolder_);
    ResumeTransfers();
    cancelled_ = false;
    ClearProgress();
}

void CMainDialog::ClearProgress() {
    progressWidth_.store(0);
    QMetaObject::invokeMethod(
        this, [this] { update(kStripRect); }, Qt::QueuedConnection);
}

void CMainDialog::RunModal(const std::function<void()>& work) {
    if (cancelled_) return;  // cancelled before this step: it does not begin
    auto step = std::make_shared<Step>();
    std::thread worker;
    try {
        worker = std::thread([this, step, &work] {
            Guarded(work);
            // Queued to the window: dropped if it is gone.
            QMetaObject::invokeMethod(
                this,
                [this, step] {
                    step->finished = true;
                    if (busyBox_) busyBox_->done(QMessageBox::Ok);
                    step->loop.quit();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        LogCause(std::string("no thread for the window's step: ") + e.what());
        // Run here with every request ended before it starts: the step fails as with a lost
        // connection, its command shows its own failure, and the window stays up.
        const bool wasAborted = TransfersAborted();
        AbortAllTransfers();
        Guarded(work);
        if (!wasAborted) ResumeTransfers();
        return;
    }
    Step* outer = step_;
    step_ = step.get();
    // Paint, timer, queued events and input go on; the event filter turns clicks into the busy box.
    while (!step->finished) {
        step->loop.exec();
        // Left early while the application goes down: the thread still has to end.
        if (!step->finished && QCoreApplication::closingDown()) break;
    }
    worker.join();
    step->finished = true;
    step_ = outer;
}

void CMainDialog::closeEvent(QCloseEvent* e) {
    if (Busy()) {
        // Refused at once; the box follows from the event loop, outside the close.
        e->ignore();
        QTimer::singleShot(0, this, [this] {
            if (Busy()) ShowBusyBox();
        });
        return;
    }
    QDialog::closeEvent(e);
}

void CMainDialog::reject() {
    if (RefuseWhileBusy()) return;
    QDialog::reject();
}

}  // namespace parlo::ui
