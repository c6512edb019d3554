#pragma once
// Between the program's narrow texts (system code page) and Qt's strings.
#include <QString>
#include <string>

namespace parlo::ui {

QString FromSystem(const std::string& text);
std::string ToSystem(const QString& text);

}  // namespace parlo::ui
