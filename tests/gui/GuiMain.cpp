// One QApplication for every widget test; offscreen unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "ui/Skin.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication app(argc, argv);
    parlo::ui::InitSkinResources();
    app.setFont(parlo::ui::DialogFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
