#pragma once
// The first window: member id, password and the login button over the login picture.
#include <QDialog>
#include <functional>

#include "layout/DialogLayout.h"
#include "ui/Skin.h"

class QLineEdit;

namespace parlo {
class AppContext;
class Prompter;
}  // namespace parlo

namespace parlo::ui {

class CSkinButton;

class CLoginDialog : public QDialog {
    Q_OBJECT
public:
    enum Id { kIdEdit = 1000, kLoginButton = 1001, kPasswordEdit = 1002 };
    static constexpr QSize kClientSize = layout::login::kClientSize;

    // Runs the main window after a successful login; the login dialog stays hidden meanwhile.
    using MainWindowRunner = std::function<void(CLoginDialog& login)>;

    CLoginDialog(AppContext& ctx, Prompter& prompter, MainWindowRunner runMainWindow = {}, QWidget* parent = nullptr);

    void OnLogin();
    bool loggedIn() const { return loggedIn_; }

    QLineEdit* idEdit() const { return id_; }
    QLineEdit* passwordEdit() const { return password_; }
    CSkinButton* loginButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppContext& ctx_;
    Prompter& prompter_;
    MainWindowRunner runMainWindow_;
    SkinImage background_;
    QLineEdit* id_ = nullptr;
    QLineEdit* password_ = nullptr;
    CSkinButton* button_ = nullptr;
    bool loggedIn_ = false;
};

// Limits an edit to what its width shows, as an edit without horizontal scrolling does.
void LimitToVisibleWidth(QLineEdit* edit);

}  // namespace parlo::ui
