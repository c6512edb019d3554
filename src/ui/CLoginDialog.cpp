/*
 * Login window that collects an id and a password and hands over to the main window. The button's
 * click and the Enter key, caught by an event filter on the dialog and its children, both lead to
 * OnLogin(). That passes the texts to the login command, which either sends the focus back to a
 * field or succeeds. On success the dialog hides, runs the main window through a replaceable
 * runner, and closes when the runner returns.
 */
#include "ui/CLoginDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QValidator>

#include "app/AppContext.h"
#include "commands/LoginFlow.h"
#include "ui/CMainDialog.h"
#include "ui/CSkinButton.h"
#include "ui/Skin.h"
#include "ui/SystemText.h"

namespace parlo::ui {

namespace {

// Refuses any text wider than the field: an edit that does not scroll sideways.
class VisibleWidthValidator : public QValidator {
public:
    explicit VisibleWidthValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int&) const override {
        // Measures what is drawn, not what was typed: a hidden password is as wide as its mask
        // characters. The echo mode is read at each check, so it may be set after the validator is
        // installed.
        const QString shown =
            edit_->echoMode() == QLineEdit::Normal
                ? input
                : QString(input.size(),
                          QChar(edit_->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit_)));
        const int room = edit_->contentsRect().width() - 4;
        // Invalid, unlike Intermediate, makes the line edit refuse the change and keep its
        // previous text. With a 100 pixel contents width, text 96 pixels wide is accepted and 97
        // is refused.
        return edit_->fontMetrics().horizontalAdvance(shown) <= room ? Acceptable : Invalid;
    }

private:
    QLineEdit* edit_;
};

}  // namespace

// setValidator() takes no ownership; the validator lives as long as the edit because the edit is
// its parent.
void LimitToVisibleWidth(QLineEdit* edit) { edit->setValidator(new VisibleWidthValidator(edit)); }

CLoginDialog::CLoginDialog(AppContext& ctx, Prompter& prompter, MainWindowRunner runMainWindow, QWidget* parent)
    : QDialog(parent), ctx_(ctx), prompter_(prompter), runMainWindow_(std::move(runMainWindow)) {
    DressDialog(this, kClientSize);
    setWindowIcon(AppIcon());
    background_ = SkinImage(129);

    auto edit = [&](int id, QRect r) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setGeometry(r);
        e->setFrame(false);
        // Black on the picture's white input box; the field paints no background of its own.
        e->setStyleSheet(
            QStringLiteral("QLineEdit { color: black; background: transparent; border: none;"
                           " padding: 0 1px; }"));
        e->setPalette(SkinPalette());  // a style sheet would take the desktop's selection colours
        LimitToVisibleWidth(e);
        return e;
    };
    id_ = edit(kIdEdit, layout::Place(layout::login::kId));
    password_ = edit(kPasswordEdit, layout::Place(layout::login::kPassword));
    password_->setEchoMode(QLineEdit::Password);

    button_ = new CSkinButton(this);
    button_->setObjectName(QString::number(kLoginButton));
    button_->setGeometry(layout::Place(layout::login::kButton));
    // Tab order of the template: id, password, button.
    setTabOrder(id_, password_);
    setTabOrder(password_, button_);

    DressButton(button_, 131, 132, 130);
    connect(button_, &QAbstractButton::clicked, this, [this] { OnLogin(); });

    installEventFilter(this);
    // Must come after all the controls are created, as a child added later would not be filtered.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    id_->setFocus();

    // An empty runner gets the default, which blocks in exec() until the main window closes.
    if (!runMainWindow_) {
        runMainWindow_ = [](CLoginDialog& login) {
            CMainDialog main(login.ctx_, login.prompter_, login.windowIcon());
            main.exec();
        };
    }
}

void CLoginDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    background_.Draw(p, QPoint(0, 0));
}

bool CLoginDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            // Enter in any control logs in; Escape does nothing.
            if (event->type() == QEvent::KeyPress && key != Qt::Key_Escape) OnLogin();
            // The key press is swallowed, so QDialog's own Enter and Escape handling never sees
            // it. An accepted ShortcutOverride claims the key from shortcuts, and the key then
            // arrives as an ordinary press.
            return event->type() == QEvent::KeyPress;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CLoginDialog::OnLogin() {
    const std::string id = ToSystem(id_->text());
    const std::string password = ToSystem(password_->text());
    // The parlo:: qualifier is needed, since the member of the same name hides the free function.
    switch (parlo::OnLogin(ctx_, id, password, prompter_)) {
        case LoginOutcome::FocusId: id_->setFocus(); return;
        case LoginOutcome::FocusPassword: password_->setFocus(); return;
        case LoginOutcome::Success: break;
    }
    // Set before the runner starts, so loggedIn() is already true while the main window runs.
    loggedIn_ = true;
    // Hidden for good: the program ends when the main window closes.
    hide();
    runMainWindow_(*this);
    done(QDialog::Accepted);
}

}  // namespace parlo::ui
