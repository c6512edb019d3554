#pragma once
// A static text that paints no background of its own: only the text, optionally on white
// cells the size of the text run, so the dialog's picture shows around it.
#include <QLabel>

namespace parlo::ui {

class SkinLabel : public QLabel {
    Q_OBJECT
public:
    SkinLabel(QColor textColour, bool opaqueTextBackground, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor textColour_;
    bool opaqueTextBackground_;
};

}  // namespace parlo::ui
