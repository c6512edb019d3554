#pragma once
// Between the program's narrow texts (system code page) and Qt's strings.
#include <QString>
#include <string>

namespace parlo::ui {

QString FromSystem(const std::string& text);
// A text the program shows (its own or the service's), UTF-8 inside whatever the locale; folder
// paths go through FromSystem.
QString FromText(const std::string& text);
std::string ToSystem(const QString& text);

}  // namespace parlo::ui
