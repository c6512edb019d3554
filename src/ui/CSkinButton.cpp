#include "ui/CSkinButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace parlo::ui {

CSkinButton::CSkinButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CSkinButton::SetCursorPixmap(const QPixmap& pixmap, QPoint hotSpot) {
    if (pixmap.isNull()) {
        unsetCursor();
        return false;
    }
    setCursor(QCursor(pixmap, hotSpot.x(), hotSpot.y()));
    return true;
}

void CSkinButton::SetTransparent(bool repaint) {
    transparent_ = true;
    if (repaint) update();
}

QImage CSkinButton::KeyedOut(const QImage& image, QColor key) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb k = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
    }
    return out;
}

int CSkinButton::SetBitmaps(const QImage& over, QColor overKey, const QImage& away, QColor awayKey,
                            const QImage& pressed, QColor pressedKey) {
    for (auto& i : images_) i = QImage();
    if (!over.isNull()) {
        images_[0] = KeyedOut(over, overKey);
        if (!away.isNull()) {
            images_[1] = KeyedOut(away, awayKey);
            if (!pressed.isNull()) images_[2] = KeyedOut(pressed, pressedKey);
        }
    }
    update();
    return 0;
}

QSize CSkinButton::sizeHint() const {
    return images_[1].isNull() ? images_[0].size() : images_[1].size();
}

static int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    if (!transparent_) p.fillRect(r, palette().button());

    if (drawBorder_ && (down || mouseOver_)) {
        const QColor light = palette().light().color(), dark = palette().dark().color();
        const QColor topLeft = down ? dark : light, bottomRight = down ? light : dark;
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }

    if (images_[0].isNull()) return;
    const QImage* img = &images_[0];
    if (mouseOver_ && down) {
        if (!images_[2].isNull()) img = &images_[2];
    } else if (!mouseOver_ && !images_[1].isNull()) {
        img = &images_[1];
    }
    int x = r.left() + FloorHalf(r.width() - img->width());
    int y = r.top() + FloorHalf(r.height() - img->height());
    if (down) { ++x; ++y; }
    p.drawImage(x, y, *img);
}

void CSkinButton::BeginHover() {
    if (mouseOver_ || !isEnabled() || !QApplication::activeWindow()) return;
    mouseOver_ = true;
    update();
}

void CSkinButton::EndHover() {
    if (!mouseOver_) return;
    mouseOver_ = false;
    update();
}

void CSkinButton::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) BeginHover();
}

void CSkinButton::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    EndHover();
}

void CSkinButton::mouseMoveEvent(QMouseEvent* e) {
    QAbstractButton::mouseMoveEvent(e);
    const bool inside = rect().contains(e->position().toPoint());
    if (!inside) {
        // Dragged off with the button held: the press keeps the grab, the hover ends.
        EndHover();
    } else if (!(e->buttons() & Qt::LeftButton)) {
        BeginHover();
    }
}

void CSkinButton::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    EndHover();
}

void CSkinButton::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    if ((e->type() == QEvent::ActivationChange && !isActiveWindow()) ||
        (e->type() == QEvent::EnabledChange && !isEnabled()))
        EndHover();
}

void CSkinButton::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click is an ordinary press: two clicks, not one.
    mousePressEvent(e);
}

}  // namespace parlo::ui
