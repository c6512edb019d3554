#pragma once
// A push button drawn from three pictures (pointer over, away, pressed). Pixels of each
// picture's key colour are transparent, and the button paints nothing behind its picture,
// so the dialog's own picture shows around and through it. A second set drawn at twice the size
// serves screens finer than 1 device pixel per logical pixel.
#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QImage>

namespace parlo::ui {

class CSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CSkinButton(QWidget* parent = nullptr);

    // The cursor shown over the button; a null pixmap leaves the default cursor. `pixmap2x`, the
    // same cursor drawn at twice the size, is shown on finer screens (scaled down to their ratio
    // if it is not 2), its hot spot scaled with it.
    bool SetCursorPixmap(const QPixmap& pixmap, QPoint hotSpot, const QPixmap& pixmap2x = QPixmap());
    void SetDrawBorder(bool on) { drawBorder_ = on; }
    // Paint over the parent's picture instead of a button-face fill.
    void SetTransparent(bool repaint);
    // Pointer over, pointer away, pressed. An empty first picture leaves the button without
    // pictures; the later ones are taken only while the earlier ones are present. 0 on success.
    int SetBitmaps(const QImage& over, QColor overKey, const QImage& away, QColor awayKey, const QImage& pressed,
                   QColor pressedKey);
    // The same three pictures drawn at twice the size (device pixel ratio 2), keyed with the
    // colours given to SetBitmaps, which must come first; it drops them again.
    void SetHiDpiBitmaps(const QImage& over, const QImage& away, const QImage& pressed);

    bool mouseOver() const { return mouseOver_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void BeginHover();
    void EndHover();
    void ApplyCursor();
    static QImage KeyedOut(const QImage& image, QColor key);

    bool transparent_ = false;
    bool mouseOver_ = false;
    bool drawBorder_ = true;
    QImage images_[3];    // over, away, pressed
    QImage images2x_[3];  // the same at twice the size
    QColor keys_[3];
    QPixmap cursor_, cursor2x_;
    QPoint hotSpot_;
    qreal cursorRatio_ = 0;  // the screen ratio the cursor was made for
};

}  // namespace parlo::ui
