#include <clocale>

#include "ui/CParloApp.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    parlo::ui::CParloApp app(argc, argv);
    return app.Run();
}
