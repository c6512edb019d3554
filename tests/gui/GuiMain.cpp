// One QApplication for every widget test; offscreen unless told otherwise, at the scale factor
// the test program was built for.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "ui/Skin.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef PARLO_GUI_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", PARLO_GUI_SCALE_FACTOR);  // a HiDPI screen for every window
#endif
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication app(argc, argv);
    parlo::ui::InitSkinResources();
    app.setFont(parlo::ui::DialogFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
