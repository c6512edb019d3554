#pragma once
// A push button drawn from three pictures (pointer over, away, pressed). Pixels of each
// picture's key colour are transparent, and the button paints nothing behind its picture,
// so the dialog's own picture shows around and through it.
#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QImage>

namespace parlo::ui {

class CSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CSkinButton(QWidget* parent = nullptr);

    // The cursor shown over the button; a null pixmap leaves the default cursor.
    bool SetCursorPixmap(const QPixmap& pixmap, QPoint hotSpot);
    void SetDrawBorder(bool on) { drawBorder_ = on; }
    // Paint over the parent's picture instead of a button-face fill.
    void SetTransparent(bool repaint);
    // Pointer over, pointer away, pressed. An empty first picture leaves the button without
    // pictures; the later ones are taken only while the earlier ones are present. 0 on success.
    int SetBitmaps(const QImage& over, QColor overKey, const QImage& away, QColor awayKey,
                   const QImage& pressed, QColor pressedKey);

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
    static QImage KeyedOut(const QImage& image, QColor key);

    bool transparent_ = false;
    bool mouseOver_ = false;
    bool drawBorder_ = true;
    QImage images_[3];  // over, away, pressed
};

}  // namespace parlo::ui
