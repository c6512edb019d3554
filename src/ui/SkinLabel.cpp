/*
 * Draws the label's text itself, on a single line in a fixed colour, in place of QLabel's own
 * painting.
 */
#include "ui/SkinLabel.h"

#include <QPainter>

namespace parlo::ui {

SkinLabel::SkinLabel(QColor textColour, bool opaqueTextBackground, QWidget* parent)
    : QLabel(parent), textColour_(textColour), opaqueTextBackground_(opaqueTextBackground) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
}

void SkinLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // The bounding rectangle of a long text can reach past the label, so the white cell is cut to
    // it.
    const QRect textRect = p.boundingRect(rect(), flags, text()).intersected(rect());
    if (opaqueTextBackground_ && !text().isEmpty()) p.fillRect(textRect, Qt::white);
    p.setPen(textColour_);
    p.drawText(rect(), flags, text());
}

}  // namespace parlo::ui
