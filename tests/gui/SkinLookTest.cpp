// How the skinned windows look whatever the desktop: their fixed light palette under a dark
// theme, the bold fonts' cell heights; and the two boxes a user must be able to read: the arrow
// over a question while the wait cursor is up, the board page's address when no browser starts.
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "GuiFixture.h"
#include "commands/AccountDisplay.h"
#include "commands/Texts.h"
#include "ui/CLoginDialog.h"
#include "ui/CMainDialog.h"
#include "ui/QtDesktop.h"
#include "ui/QtPrompter.h"
#include "ui/Skin.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CLoginDialog;
using parlo::ui::CMainDialog;

namespace {

// A dark desktop theme as Qt hands it to the application.
QPalette DarkPalette() {
    QPalette pal;
    const QColor window(45, 45, 48), base(24, 24, 26), text(235, 235, 235);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, window);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Base, base);
        pal.setColor(group, QPalette::AlternateBase, window);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::Button, window);
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::Light, QColor(70, 70, 74));
        pal.setColor(group, QPalette::Midlight, QColor(60, 60, 64));
        pal.setColor(group, QPalette::Mid, QColor(35, 35, 38));
        pal.setColor(group, QPalette::Dark, QColor(20, 20, 22));
        pal.setColor(group, QPalette::Shadow, Qt::black);
        pal.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        pal.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    return pal;
}

// The application palette for the length of a test.
struct AppPalette {
    explicit AppPalette(const QPalette& p) : saved(QApplication::palette()) { QApplication::setPalette(p); }
    ~AppPalette() { QApplication::setPalette(saved); }
    QPalette saved;
};

class SkinLookTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        LogIn();
        StoreGameFolder(game.slashed());
    }
    std::unique_ptr<CMainDialog> OpenMain() {
        ui::MainDialogOptions options;
        options.loadWebPage = false;
        options.picker = [](QWidget*, const QString&) { return QString(); };
        return std::make_unique<CMainDialog>(*ctx, prompter, QIcon(), options);
    }
    // Every control whose colours the theme could reach, as the window draws it.
    std::map<int, QImage> Controls() {
        std::map<int, QImage> shots;
        auto main = OpenMain();
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        // Selected text shows the edits' selection colours too.
        auto* manualPath = qobject_cast<QLineEdit*>(main->control(CMainDialog::kManualPath));
        manualPath->setText(QStringLiteral("/games/wow/"));
        manualPath->setSelection(0, 6);
        for (int id : {CMainDialog::kUpAddon, CMainDialog::kUpCache, CMainDialog::kUpFont, CMainDialog::kDownAddon,
                       CMainDialog::kDownFont, CMainDialog::kAuto, CMainDialog::kManual, CMainDialog::kManualPath,
                       CMainDialog::kAutoPath})
            shots[id] = main->control(id)->grab().toImage();
        CLoginDialog login(*ctx, prompter, [](CLoginDialog&) {});
        login.idEdit()->setText(QStringLiteral("gamer01"));
        login.idEdit()->selectAll();
        shots[CLoginDialog::kIdEdit] = login.idEdit()->grab().toImage();
        return shots;
    }
};

// Lightness of the darkest pixel inside the box or disc of a check box or radio button, its
// frame left out: light when unchecked, dark where the mark is drawn.
int DarkestInsideIndicator(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const bool radio = button->inherits("QRadioButton");
    const QRect box =
        button->style()
            ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button)
            .adjusted(3, 3, -3, -3);
    const QImage shot = button->grab().toImage();
    int darkest = 255;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) darkest = std::min(darkest, shot.pixelColor(x, y).lightness());
    return darkest;
}

TEST_F(SkinLookTest, ABoxLooksTheSameUnderALightAndADarkTheme) {
    const std::map<int, QImage> light = Controls();
    std::map<int, QImage> dark;
    QImage plainLight, plainDark;
    {
        QCheckBox plain(QStringLiteral("폰트(Font)"));
        plainLight = plain.grab().toImage();
    }
    {
        AppPalette theme(DarkPalette());
        QCheckBox plain(QStringLiteral("폰트(Font)"));
        plainDark = plain.grab().toImage();
        dark = Controls();

        auto main = OpenMain();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        struct Case {
            int id;
            bool checked;
        } cases[] = {
            {CMainDialog::kUpAddon, true},
            {CMainDialog::kUpFont, false},
            {CMainDialog::kAuto, true},
            {CMainDialog::kManual, false},
        };
        for (const Case& c : cases) {
            auto* b = qobject_cast<QAbstractButton*>(main->control(c.id));
            ASSERT_EQ(b->isChecked(), c.checked) << c.id;
            if (c.checked)
                EXPECT_LT(DarkestInsideIndicator(b), 100) << c.id << ": the mark shows";
            else
                EXPECT_GT(DarkestInsideIndicator(b), 200) << c.id << ": an empty box or disc is light";
        }
    }
    // The theme does reach a control left to it, so the comparison below means something.
    ASSERT_NE(plainLight, plainDark);
    for (const auto& [id, image] : light) EXPECT_EQ(image, dark.at(id)) << "control " << id;
}

TEST_F(SkinLookTest, BoldFontsFillTheirCellsAndNoMore) {
    // The cell is ascent plus descent. Pixel sizes are whole, so a face may not meet a cell
    // exactly: then the largest size whose cell fits.
    for (int cell : {12, 11}) {
        QFont font = ui::BoldFont(cell);
        EXPECT_TRUE(font.bold());
        EXPECT_LE(QFontMetrics(font).height(), cell);
        font.setPixelSize(font.pixelSize() + 1);
        EXPECT_GT(QFontMetrics(font).height(), cell) << "one pixel larger no longer fits " << cell;
    }

    auto main = OpenMain();
    const std::pair<int, int> cells[] = {
        {CMainDialog::kAuto, 12}, {CMainDialog::kManual, 12}, {CMainDialog::kUserName, 12}, {CMainDialog::kTotal, 11}};
    for (const auto& [id, cell] : cells) EXPECT_LE(main->control(id)->fontMetrics().height(), cell) << id;

    // The widest total the service's limits give fits its text cell whole.
    AccountDisplay display;
    display.totalText = "총사용량:112.4M/200M";
    main->ApplyAccountDisplay(display);
    auto* total = qobject_cast<QLabel*>(main->control(CMainDialog::kTotal));
    EXPECT_LE(total->fontMetrics().horizontalAdvance(total->text()), total->width());
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    std::atomic<int> paints{0};
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(SkinLookTest, LongStepsLeaveTheWindowPaintingButNotClosing) {
    auto main = OpenMain();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    PaintCounter counter;
    main->installEventFilter(&counter);
    bool paintedMeanwhile = false;
    const std::thread::id uiThread = std::this_thread::get_id();
    bool elsewhere = false;
    auto busy = AnswerBusyBox(false);
    main->RunModal([&] {
        elsewhere = std::this_thread::get_id() != uiThread;
        // A progress change and a close request from the window system, as they arrive while
        // the archives are built.
        QMetaObject::invokeMethod(
            main.get(),
            [&] {
                main->SetTransferProgress(50, 100, ProgressMode::Full);
                main->update();
                QCloseEvent close;
                QApplication::sendEvent(main.get(), &close);
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 500 && (counter.paints == 0 || !busy->seen.load()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        paintedMeanwhile = counter.paints > 0;
    });
    EXPECT_TRUE(elsewhere);
    EXPECT_TRUE(paintedMeanwhile) << "the window froze while the step ran";
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(WaitFor([&] { return busy->seen.load(); }));
    EXPECT_EQ(busy->text, kBusyMessage);
    EXPECT_TRUE(prompter.messages().empty());

    // An exception of the step stays in its thread, and the window closes again afterwards.
    EXPECT_NO_THROW(main->RunModal([] { throw std::runtime_error("disk gone"); }));
    main->close();
    EXPECT_FALSE(main->isVisible());
}

// Runs `look` on the message box that `open` brings up, then closes it.
void WhileBoxOpen(const std::function<void()>& open, const std::function<void(QMessageBox*)>& look) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QApplication::closeAllWindows();  // no box: end the test rather than hang it
            return;
        }
        look(box);
        seen = true;
        box->done(0);
    });
    open();
    EXPECT_TRUE(seen);
}

Qt::CursorShape OverrideShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor;  // BitmapCursor standing for none
}

TEST(QtPrompterCursor, ArrowOverABoxWhileTheWaitCursorIsUp) {
    ui::QtPrompter prompter;
    prompter.BeginWait();
    ASSERT_EQ(OverrideShape(), Qt::WaitCursor);
    const std::function<void()> boxes[] = {[&] { prompter.Message("완료", MessageKind::Completion); },
                                           [&] { prompter.Ask("백업할까요?"); }};
    for (const auto& open : boxes) {
        WhileBoxOpen(open, [](QMessageBox*) { EXPECT_EQ(OverrideShape(), Qt::ArrowCursor); });
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor) << "the wait cursor returns when the box closes";
    }
    prompter.EndWait();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Stands in for a web browser.
class Browser : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(QtDesktopBoard, AddressShownWhenNoBrowserStarts) {
    const std::string url = "http://portal.example:8080/board/powerbbs.php?come_idx=1206";
    ui::QtDesktop desktop;

    // The offscreen platform has no browser to start.
    WhileBoxOpen([&] { desktop.OpenUrl(url); },
                 [&](QMessageBox* box) {
                     EXPECT_EQ(box->textFormat(), Qt::PlainText);
                     EXPECT_EQ(box->text(), QString::fromUtf8(kNoBrowserText) + "\n\n" + QString::fromStdString(url));
                 });

    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    bool boxShown = false;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxShown = true;
            box->done(0);
        }
    });
    desktop.OpenUrl(url);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_FALSE(boxShown);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QString::fromStdString(url)));
}

}  // namespace

#include "SkinLookTest.moc"
