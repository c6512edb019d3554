// Qt's own texts in the program's boxes and folder picker are Korean once its translation is in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <functional>

#include "ui/CMainDialog.h"
#include "ui/CParloApp.h"
#include "ui/QtPrompter.h"

using namespace parlo::ui;

namespace {

// Runs `look` on the modal window `open` brings up, then closes it with Escape (Cancel, No).
template <class Window>
void WhileOpen(const std::function<void()>& open, const std::function<void(Window*)>& look) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!w) {
            QApplication::closeAllWindows();  // not the window expected: end the test, not hang it
            return;
        }
        look(w);
        seen = true;
        w->reject();
    });
    open();
    EXPECT_TRUE(seen);
}

struct QtKorean : ::testing::Test {
    QTranslator* translator = nullptr;
    void SetUp() override {
        translator = InstallQtKorean(*QCoreApplication::instance());
        ASSERT_NE(translator, nullptr) << "qtbase_ko.qm is missing (package qt6-translations-l10n)";
    }
    void TearDown() override {
        // The other window tests run in the same application.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
};

TEST_F(QtKorean, PrompterBoxesAndFolderPickerReadKorean) {
    QtPrompter prompter;
    WhileOpen<QMessageBox>([&] { EXPECT_FALSE(prompter.Ask("백업할까요?")); },
                           [](QMessageBox* box) {
                               EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("예(&Y)"));
                               EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("아니요(&N)"));
                           });
    WhileOpen<QMessageBox>(
        [&] { prompter.Message("완료", parlo::MessageKind::Completion); },
        [](QMessageBox* box) { EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("확인")); });

    // The picker the main window opens, as Qt draws it where no desktop supplies its own.
    const QString start = QDir(QDir::tempPath()).canonicalPath();
    WhileOpen<QFileDialog>([&] { EXPECT_EQ(PickFolderWithDialog(nullptr, start), QString()); },
                           [&](QFileDialog* picker) {
                               EXPECT_EQ(picker->directory().canonicalPath(), start);
                               auto* lookIn = picker->findChild<QLabel*>(QStringLiteral("lookInLabel"));
                               ASSERT_NE(lookIn, nullptr);
                               EXPECT_EQ(lookIn->text(), QStringLiteral("다음에서 찾기:"));
                               QStringList buttons;
                               for (QPushButton* b : picker->findChildren<QPushButton*>()) buttons << b->text();
                               EXPECT_TRUE(buttons.contains(QStringLiteral("선택(&C)")))
                                   << buttons.join('|').toStdString();
                               EXPECT_TRUE(buttons.contains(QStringLiteral("취소"))) << buttons.join('|').toStdString();
                           });
}

}  // namespace
