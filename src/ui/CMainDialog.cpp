#include "ui/CMainDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <exception>
#include <thread>

#include "app/AppContext.h"
#include "app/GamePaths.h"
#include "commands/Commands.h"
#include "backup/Cleanup.h"
#include "commands/GameFolderFlow.h"
#include "commands/RestoreFlows.h"
#include "commands/Texts.h"
#include "platform/Prompter.h"
#include "protocol/Protocol.h"
#include "ui/CFlavourDialog.h"
#include "ui/CSkinButton.h"
#include "ui/QtPrompter.h"
#include "ui/Skin.h"
#include "ui/SkinLabel.h"
#include "ui/SystemText.h"
#include "ui/WebView.h"

namespace parlo::ui {

QString PickFolderWithDialog(QWidget*, const QString& start) {
    // No owner window, as the picker always had; files are listed besides folders.
    return QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(kPickerTitle), start,
                                             QFileDialog::Options());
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
    : QDialog(parent), ctx_(ctx), prompter_(prompter), options_(std::move(options)) {
    DressDialog(this, kClientSize);
    CreateControls();

    // The initialisation, in the window's order.
    setWindowIcon(icon);
    background_ = SkinImage(133);
    strip_ = SkinImage(143);

    webView_->resize(288, 136);
    if (options_.loadWebPage)
        webView_->Navigate("http://" + ctx_.config().backupHost + std::string(protocol::kWebViewPagePath));

    struct Skin { CSkinButton* button; int over, away, pressed; };
    const Skin skins[] = {{deleteAll_, 134, 134, 134}, {reset_, 138, 138, 138}, {browse_, 139, 139, 139},
                          {upload_, 140, 141, 142},    {download_, 135, 136, 137}};
    for (const Skin& s : skins) DressButton(s.button, s.over, s.away, s.pressed);

    const QFont bold12 = BoldFont(12), bold11 = BoldFont(11);
    auto_->setFont(bold12);
    manual_->setFont(bold12);
    userName_->setFont(bold12);
    total_->setFont(bold11);

    upAddon_->setChecked(true);
    upCache_->setChecked(true);
    upFont_->setChecked(false);

    const GameFolderPick found =
        LocateGameFolder(ctx_, prompter_, [this](const std::vector<std::string>& f) { return ChooseFlavour(f); });
    if (found.outcome == GameFolderPick::kSet) {
        auto_->setChecked(true);
        autoPath_->setText(FromSystem(found.folder));
        GameFolderChanged();
    } else if (found.outcome == GameFolderPick::kNotFound) {
        ShowGameFolderMissing(prompter_, true, found.cause);
        BrowseGameFolder();
    }

    userName_->setText(FromSystem(ctx_.GetDisplayName()));
    RefreshAccountDisplay();
}

CMainDialog::~CMainDialog() {
    // The window outlives every worker it started.
    workers_.Join();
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
        e->setStyleSheet(QStringLiteral("QLineEdit { color: rgb(117,117,117); background: transparent;"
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

    connect(browse_, &QAbstractButton::clicked, this, [this] { BrowseGameFolder(); });
    connect(auto_, &QAbstractButton::clicked, this, [this] { ApplyGameFolderMode(); });
    connect(manual_, &QAbstractButton::clicked, this, [this] { ApplyGameFolderMode(); });
    connect(upload_, &QAbstractButton::clicked, this, [this] { OnUpload(ctx_, *this); });
    connect(download_, &QAbstractButton::clicked, this, [this] { OnDownload(ctx_, *this); });
    download_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(download_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowDownloadMenu(at); });
    connect(reset_, &QAbstractButton::clicked, this, [this] { OnResetSettings(ctx_, *this); });
    connect(deleteAll_, &QAbstractButton::clicked, this, [this] { OnDeleteAllUploads(ctx_, *this); });

    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

QWidget* CMainDialog::control(int id) const { return findChild<QWidget*>(QString::number(id)); }

bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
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
    return options_.chooser ? options_.chooser(flavours, this) : ChooseFlavourWithDialog(flavours, this);
}

void CMainDialog::BrowseGameFolder() {
    const QString start = FromSystem(PickerStartFolder(ctx_.GameFolder()));
    const std::string picked = ToSystem(options_.picker(this, start));
    // A picked folder is absolute; ExpandTypedPath only guards against a picker that is not.
    const GameFolderPick pick = ChooseGameFolder(ctx_, ExpandTypedPath(picked), true, prompter_,
                                                 [this](const std::vector<std::string>& f) { return ChooseFlavour(f); });
    if (pick.outcome != GameFolderPick::kSet) return;
    manual_->setChecked(true);
    auto_->setChecked(false);
    manualPath_->setText(FromSystem(pick.folder));
    GameFolderChanged();
}

QMenu* CMainDialog::ShowDownloadMenu(const QPoint& at) {
    auto* menu = new QMenu(download_);
    menu->setObjectName("downloadMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto run = [this](CommandResult (*command)(AppContext&, MainView&)) {
        // A run that failed after putting some folders back has its clean-up too.
        command(ctx_, *this);
        CleanUpInBackground(ctx_.GameFolder());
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
    QMetaObject::invokeMethod(this, [this] { CleanUpInBackground(ctx_.GameFolder()); }, Qt::QueuedConnection);
}

void CMainDialog::ApplyGameFolderMode() {
    auto choose = [this](const std::vector<std::string>& f) { return ChooseFlavour(f); };
    if (auto_->isChecked()) {
        const GameFolderPick found = LocateGameFolder(ctx_, prompter_, choose);
        // The field shows what automatic mode found, emptied before any message about it.
        autoPath_->setText(found.outcome == GameFolderPick::kSet ? FromSystem(found.folder) : QString());
        if (found.outcome == GameFolderPick::kSet) {
            GameFolderChanged();
            return;
        }
        if (found.outcome == GameFolderPick::kNotFound) ShowGameFolderMissing(prompter_, false, found.cause);
        auto_->setChecked(false);
        manual_->setChecked(true);
        return;
    }
    // A typed path is taken below the home folder, never below the process's current directory.
    const std::string typed = ToSystem(manualPath_->text());
    if (typed.empty()) return;
    const GameFolderPick pick = ChooseGameFolder(ctx_, ExpandTypedPath(typed), false, prompter_, choose);
    if (pick.outcome == GameFolderPick::kSet) {
        manualPath_->setText(FromSystem(pick.folder));
        GameFolderChanged();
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

std::string CMainDialog::ShownGameFolder() const {
    return ToSystem(auto_->isChecked() ? autoPath_->text() : manualPath_->text());
}

void CMainDialog::ApplyAccountDisplay(const AccountDisplay& d) {
    downAddon_->setChecked(d.stored[Box::Addon]);
    downCache_->setChecked(d.stored[Box::Cache]);
    downFont_->setChecked(d.stored[Box::Font]);
    total_->setText(FromSystem(d.totalText));
    addonSize_->setText(FromSystem(d.addonText));
    cacheSize_->setText(FromSystem(d.cacheText));
    fontSize_->setText(FromSystem(d.fontText));
    lastUpload_->setText(FromSystem(d.lastUploadText));
}

Prompter& CMainDialog::UiPrompter() { return prompter_; }
Prompter& CMainDialog::WorkerPrompter() { return prompter_; }

void CMainDialog::RefreshAccountDisplay() {
    // The query runs on the calling thread; the controls change on the GUI thread while a
    // worker waits for them.
    AccountUsage usage = StoredUsage();
    const AccountDisplay display = RefreshAccountUsage(ctx_, usage, prompter_);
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
    QMetaObject::invokeMethod(this, [this] { update(kStripRect); }, Qt::QueuedConnection);
}

void CMainDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    background_.Draw(p, QPoint(0, 0));
    const int width = progressWidth_.load();
    if (width > 0 && !strip_.isNull())
        strip_.Draw(p, QRect(kStripRect.left(), kStripRect.top(), width, kStripRect.height()));
}

bool CMainDialog::RefuseWhileBusy() { return parlo::RefuseWhileBusy(prompter_); }

void CMainDialog::RunModal(const std::function<void()>& work) {
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    modalWork_ = true;
    // Paint, timer and queued events go on; clicks and keys wait, as in a modal step.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    modalWork_ = false;
    if (failure) std::rethrow_exception(failure);
}

void CMainDialog::closeEvent(QCloseEvent* e) {
    if (modalWork_) {
        prompter_.Message(kBusyMessage, MessageKind::Information);
        e->ignore();
        return;
    }
    if (RefuseWhileBusy()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void CMainDialog::reject() {
    if (RefuseWhileBusy()) return;
    QDialog::reject();
}

}  // namespace parlo::ui
