// The login dialog against the real service: messages, focus, Enter, Escape and the main window.
#include <QApplication>
#include <QLineEdit>

#include "GuiFixture.h"
#include "commands/LoginFlow.h"
#include "commands/Texts.h"
#include "ui/CLoginDialog.h"
#include "ui/CMainDialog.h"
#include "ui/CSkinButton.h"
#include "ui/SkinLabel.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CLoginDialog;
using parlo::ui::CMainDialog;

namespace {

// Each test gets a fresh dialog over the context from GuiFixture, which has nobody logged in.
// Tests fill the fields through Type and start the login by a direct call, a click or a key, then
// read the outcome from the prompter, the context and the focus. A successful login runs the
// callback given to the dialog, which leaves what it saw in the fixture's members.
class LoginDialogTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        dialog = std::make_unique<CLoginDialog>(*ctx, prompter, [this](CLoginDialog& login) {
            mainWindowRuns++;
            loginVisibleDuringMain = login.isVisible();
            // The window the member gets, without its modal loop.
            ui::MainDialogOptions options;
            options.loadWebPage = false;
            options.picker = [](QWidget*, const QString&) { return QString(); };
            // Lives only until the callback returns and is never shown, so control comes back to
            // the test by itself.
            CMainDialog main(*ctx, prompter, login.windowIcon(), options);
            shownName = main.control(CMainDialog::kUserName)->property("text").toString();
        });
        dialog->show();
        dialog->activateWindow();
        // Focus checks and QApplication::focusWidget() depend on an active window; a failure here
        // skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    void Type(const char* id, const char* pw) {
        dialog->idEdit()->setText(QString::fromUtf8(id));
        dialog->passwordEdit()->setText(QString::fromUtf8(pw));
    }
    // Declared in the derived class, so it is destroyed before the context and prompter it was
    // built with.
    std::unique_ptr<CLoginDialog> dialog;
    int mainWindowRuns = 0;
    // Starts true, so a callback that never ran can't pass for a hidden login window.
    bool loginVisibleDuringMain = true;
    QString shownName;
};

TEST_F(LoginDialogTest, FailuresShowTheirMessageAndFocusTheirField) {
    struct Case {
        const char* id;
        const char* pw;
        std::string message;
        QLineEdit* focus;
    };
    // With both fields empty only the id message is expected: the id is checked first, and one
    // failure gives one message.
    const Case cases[] = {
        {"", "", kEnterIdMessage, dialog->idEdit()},
        {"", "x", kEnterIdMessage, dialog->idEdit()},
        {kMemberId, "", kEnterPasswordMessage, dialog->passwordEdit()},
    };
    for (const Case& c : cases) {
        prompter.clear();
        Type(c.id, c.pw);
        dialog->OnLogin();
        EXPECT_EQ(prompter.events(), std::vector{Msg(c.message)}) << c.id << "/" << c.pw;
        EXPECT_EQ(dialog->focusWidget(), c.focus) << c.id << "/" << c.pw;
    }

    // A refused login: the service's own message, focus on the id, fields kept, nothing stored.
    prompter.clear();
    Type(kMemberId, "wrong");
    // Puts the focus away from the id field, so finding it there afterwards proves that the
    // refusal moved it.
    dialog->passwordEdit()->setFocus();
    dialog->OnLogin();
    ASSERT_EQ(prompter.messages().size(), 1u);
    // The service's wording is not pinned down; it just has to be some text other than the
    // temporary failure message.
    EXPECT_NE(prompter.messages()[0], kTemporaryFailureMessage);
    EXPECT_FALSE(prompter.messages()[0].empty());
    EXPECT_EQ(dialog->focusWidget(), dialog->idEdit());
    EXPECT_EQ(dialog->passwordEdit()->text(), "wrong");
    EXPECT_EQ(ctx->GetUserId(), "");
    EXPECT_EQ(mainWindowRuns, 0);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(LoginDialogTest, SuccessHidesTheLoginAndOpensTheMainWindowWithTheName) {
    Type(kMemberId, kMemberPassword);
    // The click is handled before mouseClick returns, so the results can be checked without
    // waiting.
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    EXPECT_EQ(mainWindowRuns, 1);
    EXPECT_FALSE(loginVisibleDuringMain);
    EXPECT_EQ(shownName, QString::fromUtf8(kMemberName));
    EXPECT_EQ(ctx->GetUserId(), kMemberId);
    EXPECT_TRUE(dialog->loggedIn());
    EXPECT_FALSE(dialog->isVisible()) << "the login dialog never comes back";
}

TEST_F(LoginDialogTest, EnterLogsInFromEveryControlEscapeDoesNothing) {
    for (QWidget* w : {static_cast<QWidget*>(dialog->idEdit()), static_cast<QWidget*>(dialog->passwordEdit()),
                       static_cast<QWidget*>(dialog->loginButton())}) {
        prompter.clear();
        Type("", "");
        w->setFocus();
        // A plain QDialog would close on Escape.
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(prompter.events().empty());
        // Empty fields make the id message the sign that a login was tried, and the dialog stays
        // open for the next control.
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(prompter.events(), std::vector{Msg(kEnterIdMessage)});
    }
    Type(kMemberId, kMemberPassword);
    // Key_Enter is the keypad's key, Key_Return the main one. This login comes last because
    // success hides the dialog.
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Enter);
    EXPECT_EQ(mainWindowRuns, 1);
}

TEST_F(LoginDialogTest, TabGoesFromIdToPasswordToButton) {
    dialog->idEdit()->setFocus();
    QTest::keyClicks(dialog->idEdit(), "demo");
    // Sent to whichever widget has the focus, so each step starts where the previous one really
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->passwordEdit());
    QTest::keyClicks(QApplication::focusWidget(), "pw");
    EXPECT_EQ(dialog->passwordEdit()->text(), "pw");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->loginButton());
}

TEST_F(LoginDialogTest, FieldsTakeOnlyWhatTheirWidthShows) {
    for (QLineEdit* e : {dialog->idEdit(), dialog->passwordEdit()}) {
        QTest::keyClicks(e, QString(60, QChar('w')));
        EXPECT_GT(e->text().size(), 5);
        EXPECT_LT(e->text().size(), 60);
        // Measures displayText(), what the field draws, so masked input counts by its mask
        // characters.
        EXPECT_LE(e->fontMetrics().horizontalAdvance(e->displayText()), e->width());
    }
}

}  // namespace
