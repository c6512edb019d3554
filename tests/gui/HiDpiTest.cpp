// Both windows on a 200 % screen (this program runs with QT_SCALE_FACTOR 2): every picture they
// paint is the one drawn at 2x, pixel for pixel, and the hand cursor is the 2x one.
#include <QPixmap>
#include <cmath>

#include "GuiFixture.h"
#include "ui/CLoginDialog.h"
#include "ui/CMainDialog.h"
#include "ui/CSkinButton.h"
#include "ui/Skin.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CLoginDialog;
using parlo::ui::CMainDialog;
using parlo::ui::CSkinButton;

namespace {

class HiDpiTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
        LogIn();
        StoreGameFolder(game.slashed());
    }
    // The window as the screen shows it, in device pixels.
    static QImage Shot(QWidget& w) {
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QPixmap shot = w.grab();
        EXPECT_EQ(shot.devicePixelRatio(), 2.0);
        return shot.toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Device pixels of `shot` that differ from the same pixels of `picture` inside `logical`, where
    // no control lies.
    static int Differing(const QImage& shot, const QImage& picture, const QRect& logical, const QWidget& window) {
        QRegion controls;
        for (const QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            controls += QRect(child->geometry().topLeft() * 2, child->geometry().size() * 2);
        const QRect device(logical.topLeft() * 2, logical.size() * 2);
        int differing = 0;
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x)
                if (!controls.contains(QPoint(x, y)) && shot.pixel(x, y) != picture.pixel(x, y)) ++differing;
        return differing;
    }
    // The button's 2x picture (pointer away), centred on it; a picture wider than its button
    // overhangs by half a pixel more on the left and is cut at the button's edges.
    static int DifferingButton(const QImage& shot, const CSkinButton* button, int picture) {
        const QImage image = ui::SkinPicture2x(picture).convertToFormat(QImage::Format_RGB32);
        const QSize size = image.deviceIndependentSize().toSize();
        const QRect r = button->geometry();
        const QPoint at(r.left() + int(std::floor((r.width() - size.width()) / 2.0)),
                        r.top() + int(std::floor((r.height() - size.height()) / 2.0)));
        const QRect visible(r.topLeft() * 2, r.size() * 2);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QPoint p = at * 2 + QPoint(x, y);
                if (visible.contains(p)) differing += shot.pixel(p) != image.pixel(x, y);
            }
        return differing;
    }
};

TEST_F(HiDpiTest, LoginWindowPaintsThe2xPictures) {
    CLoginDialog login(*ctx, prompter, [](CLoginDialog&) {});
    const QImage shot = Shot(login);
    ASSERT_EQ(shot.size(), QSize(942, 518));
    const QImage background = ui::SkinPicture2x(129).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(background.size(), QSize(942, 518));
    EXPECT_EQ(Differing(shot, background, QRect(0, 0, 471, 259), login), 0);
    EXPECT_EQ(DifferingButton(shot, login.loginButton(), 132), 0);
}

TEST_F(HiDpiTest, MainWindowPaintsThe2xPicturesAndStrip) {
    ui::MainDialogOptions options;
    options.loadWebPage = false;
    options.picker = [](QWidget*, const QString&) { return QString(); };
    CMainDialog main(*ctx, prompter, QIcon(), options);
    main.SetTransferProgress(0, 0, ProgressMode::Full);
    QTest::qWait(20);
    const QImage shot = Shot(main);
    const QImage background = ui::SkinPicture2x(133).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(background.size(), QSize(1288, 866));

    // The picture everywhere but under the strip and the controls.
    const QRect strip = CMainDialog::kStripRect;
    const QRect above(0, 0, 644, strip.top()), below(0, strip.bottom() + 1, 644, 433 - strip.bottom() - 1);
    EXPECT_EQ(Differing(shot, background, above, main), 0);
    EXPECT_EQ(Differing(shot, background, below, main), 0);

    // The full strip: sixteen device rows, each colour of the eight twice.
    const QImage rows = ui::SkinPicture2x(143);
    ASSERT_EQ(rows.height(), 16);
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = strip.left() * 2; x < (strip.left() + 260) * 2; ++x)
            differing += shot.pixel(x, strip.top() * 2 + y) != rows.pixel(0, y);
    EXPECT_EQ(differing, 0);

    const std::pair<int, int> buttons[] = {{CMainDialog::kUpload, 141},
                                           {CMainDialog::kDownload, 136},
                                           {CMainDialog::kBrowse, 139},
                                           {CMainDialog::kReset, 138},
                                           {CMainDialog::kDeleteAll, 134}};
    for (const auto& [id, picture] : buttons)
        EXPECT_EQ(DifferingButton(shot, qobject_cast<CSkinButton*>(main.control(id)), picture), 0) << id;
}

TEST_F(HiDpiTest, HandCursorIsThe2xOneWithItsHotSpotScaled) {
    CLoginDialog login(*ctx, prompter, [](CLoginDialog&) {});
    const QCursor cursor = login.loginButton()->cursor();
    ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.pixmap().size(), QSize(64, 64));
    EXPECT_EQ(cursor.pixmap().devicePixelRatio(), 2.0);
    // The window system takes the hot spot in the picture's own pixels: the fingertip.
    EXPECT_EQ(cursor.hotSpot(), QPoint(10, 0));
    EXPECT_EQ(cursor.pixmap().toImage().pixelColor(10, 0).alpha(), 255);
}

}  // namespace
