// The skinned button on real pixels: key colour, hover picture, the pressed shift, clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "ui/CSkinButton.h"

using parlo::ui::CSkinButton;

namespace {

// A 10 × 10 picture of one colour with a black (key) pixel at (0, 0).
QImage Solid(QColor c) {
    // RGB32 carries no alpha, so the black pixel is opaque and can become transparent just through
    // the key colour.
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(c);
    img.setPixelColor(0, 0, Qt::black);
    return img;
}

// Puts one button on a window whose colour none of the pictures uses, so a backdrop pixel in a
// grab means that the button left that spot unpainted. The pictures tell the states apart: red
// under the pointer, blue with the pointer away, yellow when pressed under the pointer.
struct ButtonOnBackdrop : ::testing::Test {
    QWidget window;
    CSkinButton* button = nullptr;
    const QColor backdrop{10, 200, 90};
    void SetUp() override {
        window.resize(60, 60);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, backdrop);
        window.setPalette(pal);
        button = new CSkinButton(&window);
        button->setGeometry(20, 20, 20, 20);  // the 10 × 10 picture lands at (25, 25)
        button->SetTransparent(false);
        button->SetDrawBorder(false);
        button->SetBitmaps(Solid(Qt::red), Qt::black, Solid(Qt::blue), Qt::black, Solid(Qt::yellow), Qt::black);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QImage Shot() { return window.grab().toImage(); }
    void Enter() {
        // The same point is given relative to the button, the window and the screen: (5, 5) in a
        // button placed at (20, 20) is (25, 25) in the window. The real pointer is not involved.
        QEnterEvent e(QPointF(5, 5), QPointF(25, 25), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &e);
    }
};

TEST_F(ButtonOnBackdrop, AwayPictureWithKeyColourShowingTheParent) {
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(25, 25), backdrop) << "black is the key colour";
    EXPECT_EQ(shot.pixelColor(22, 22), backdrop) << "nothing painted around the picture";
}

TEST_F(ButtonOnBackdrop, HoverChangesPictureAndEndsOnLeaveOrDisable) {
    Enter();
    ASSERT_TRUE(button->mouseOver());
    EXPECT_EQ(Shot().pixelColor(30, 30), QColor(Qt::red));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->mouseOver());
    EXPECT_EQ(Shot().pixelColor(30, 30), QColor(Qt::blue));

    Enter();
    // No leave event is sent here, so disabling must end the hover state by itself.
    button->setEnabled(false);
    EXPECT_FALSE(button->mouseOver());
}

TEST_F(ButtonOnBackdrop, PressedPictureShiftsOnePixel) {
    Enter();
    // setDown shows the pressed state without emitting a click. The picture normally covers 25 to
    // 34 and moves to 26 to 35, so pixel 35 is coloured just while the shift is in effect.
    button->setDown(true);
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixelColor(35, 35), QColor(Qt::yellow)) << "last column/row of the shifted picture";
    EXPECT_EQ(shot.pixelColor(25, 25), backdrop) << "first column left empty by the shift";
    EXPECT_EQ(shot.pixelColor(26, 26), backdrop) << "the key pixel moved with the picture";
    EXPECT_EQ(shot.pixelColor(27, 26), QColor(Qt::yellow));

    // Pressed from the keyboard with the pointer away: the away picture, shifted.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(Shot().pixelColor(35, 35), QColor(Qt::blue));
    button->setDown(false);
    EXPECT_EQ(Shot().pixelColor(35, 35), backdrop);
}

TEST_F(ButtonOnBackdrop, DoubleClickIsTwoClicksAndDragOffIsNone) {
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // What the window system delivers for a double click: press, release, double click, release.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    // By default a widget treats a double click event as another press, so the release after it
    // completes the second click.
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 2);

    clicks.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    // (50, 50) is outside the 20 × 20 button, and a release there must not count as a click.
    QTest::mouseMove(button, QPoint(50, 50));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks.count(), 0);
}

TEST(SkinButton, HandCursorHotSpot) {
    CSkinButton b;
    QPixmap pix(32, 32);
    pix.fill(Qt::white);
    ASSERT_TRUE(b.SetCursorPixmap(pix, QPoint(5, 0)));
    EXPECT_EQ(b.cursor().hotSpot(), QPoint(5, 0));
}

}  // namespace
