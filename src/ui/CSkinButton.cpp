/*
 * Draws a picture button and tracks its hover state by hand, so that the picture follows the
 * pointer, the press and the window's activation. SetBitmaps stores the keyed 1x set,
 * SetHiDpiBitmaps adds the 2x set with the same key colours, and paintEvent picks one picture by
 * mouseOver_ and isDown(). The mouse, focus and change handlers leave the press to the base class
 * and change mouseOver_ through BeginHover and EndHover, which repaint only when the state really
 * changes.
 */
#include "ui/CSkinButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Skin.h"

namespace parlo::ui {

CSkinButton::CSkinButton(QWidget* parent) : QAbstractButton(parent) {
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // start the hover again after a release.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CSkinButton::SetCursorPixmap(const QPixmap& pixmap, QPoint hotSpot, const QPixmap& pixmap2x) {
    cursor_ = pixmap;
    cursor2x_ = pixmap2x;
    hotSpot_ = hotSpot;
    // No screen has the ratio 0, so ApplyCursor cannot mistake the new pictures for the ones
    // already applied.
    cursorRatio_ = 0;
    if (pixmap.isNull()) {
        unsetCursor();
        return false;
    }
    ApplyCursor();
    return true;
}

void CSkinButton::ApplyCursor() {
    const qreal ratio = devicePixelRatio();
    if (cursor_.isNull() || ratio == cursorRatio_) return;
    cursorRatio_ = ratio;
    if (ratio <= 1.0 || cursor2x_.isNull()) {
        setCursor(QCursor(cursor_, hotSpot_.x(), hotSpot_.y()));
        return;
    }
    // The window system takes the picture at its own pixels and the hot spot in them, so the
    // cursor is made at the screen's ratio.
    QPixmap fine = cursor2x_;
    if (ratio != cursor2x_.devicePixelRatio()) {
        // At ratio 1.5 a 32x32 cursor becomes 48x48 pixels, and a hot spot at (10, 4) moves to
        // (15, 6).
        fine = cursor2x_.scaled(cursor_.size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fine.setDevicePixelRatio(ratio);
    }
    setCursor(QCursor(fine, qRound(hotSpot_.x() * ratio), qRound(hotSpot_.y() * ratio)));
}

void CSkinButton::SetTransparent(bool repaint) {
    transparent_ = true;
    if (repaint) update();
}

// The comparison is exact and ignores alpha: a pixel one step off the key keeps its colour, a
// match becomes 0, which is fully transparent. Writing through scanLine detaches the copy, so the
// caller's image stays unchanged.
QImage CSkinButton::KeyedOut(const QImage& image, QColor key) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    out.setDevicePixelRatio(image.devicePixelRatio());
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
    // Both sets are emptied first, so no 2x picture of an earlier skin outlives its 1x partner.
    for (auto& i : images_) i = QImage();
    for (auto& i : images2x_) i = QImage();
    keys_[0] = overKey;
    keys_[1] = awayKey;
    keys_[2] = pressedKey;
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

void CSkinButton::SetHiDpiBitmaps(const QImage& over, const QImage& away, const QImage& pressed) {
    const QImage* given[3] = {&over, &away, &pressed};
    for (int i = 0; i < 3; ++i) {
        // Only where the 1x set has the picture, and only while the earlier ones are present.
        const bool usable = !images_[i].isNull() && !given[i]->isNull() && (i == 0 || !images2x_[i - 1].isNull());
        images2x_[i] = usable ? KeyedOut(*given[i], keys_[i]) : QImage();
    }
    update();
}

// Taken from the 1x set alone, so adding 2x pictures does not double the layout.
QSize CSkinButton::sizeHint() const { return images_[1].isNull() ? images_[0].size() : images_[1].size(); }

// Rounds down where plain division truncates toward zero: -3 gives -2, not -1. Negative values
// come from a picture larger than the button.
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
    const qreal ratio = PaintRatio(p);
    // The first picture decides for the whole set: a missing 2x pressed picture falls back to the
    // 2x over picture, not to the 1x pressed one.
    const QImage* set = ratio > 1.0 && !images2x_[0].isNull() ? images2x_ : images_;
    const QImage* img = &set[0];
    // Down without hover, as after a key press with the pointer elsewhere, shows the away picture,
    // still shifted by the one pixel below.
    if (mouseOver_ && down) {
        if (!set[2].isNull()) img = &set[2];
    } else if (!mouseOver_ && !set[1].isNull()) {
        img = &set[1];
    }
    // Logical size: 162 image pixels at ratio 2 count as 81, so in a button 100 wide the picture
    // starts at x = 9.
    const QSize size = img->deviceIndependentSize().toSize();
    int x = r.left() + FloorHalf(r.width() - size.width());
    int y = r.top() + FloorHalf(r.height() - size.height());
    if (down) {
        ++x;
        ++y;
    }
    // Between 1x and 2x (150 %) the 2x picture is filtered down, not sampled.
    p.setRenderHint(QPainter::SmoothPixmapTransform, ratio != img->devicePixelRatio());
    p.drawImage(x, y, *img);
}

void CSkinButton::BeginHover() {
    // activeWindow() is null while another application has the focus, so the button does not light
    // up under a passing pointer then.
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
    ApplyCursor();  // the window may have moved to a screen of another ratio
    QAbstractButton::enterEvent(e);
    // A pointer that arrives with the left button held is dragging from elsewhere and starts no
    // hover.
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
        // Dragging back in with the button still held does not restore the hover; the first move
        // after the release does.
        BeginHover();
    }
}

void CSkinButton::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    EndHover();
}

// Losing activation or being disabled need not bring a leave event, so the hover is ended here, or
// the over picture would stay.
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
