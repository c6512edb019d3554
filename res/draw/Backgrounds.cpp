/*
 * Paints the backdrops of the login window and the main window, each into a new image: banner,
 * panels, captions, small glyphs and the boxes around the input and value fields. Where a live
 * control sits, the place comes from Cover() of its layout entry, so the painted boxes follow the
 * layout; the other coordinates are fixed numbers and have to be kept in step by hand. Later
 * strokes cover earlier ones, so backgrounds come first and frames last. The scale goes to
 * NewImage alone, and the drawing code uses the same coordinates for every scale. The glyph
 * helpers save and restore the painter, so they leave no pen, brush or antialiasing behind for the
 * fills that follow.
 */
#include "Kit.h"
#include "Layout.h"
#include "Pictures.h"
#include "Scenery.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace art {

namespace {

// Moves each edge outwards, in the order left, top, right, bottom (`rr` is the right one). Growing
// a 100 x 20 rectangle by 4, 1, 3, 1 gives 107 x 22.
QRect Grow(QRect r, int l, int t, int rr, int b) { return r.adjusted(-l, -t, rr, b); }

void PersonGlyph(QPainter& p, QPointF c, const QColor& col) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    // The head reaches from 5.8 above `c` to 0.2 above it, which leaves a gap to the shoulders
    // below.
    p.drawEllipse(QPointF(c.x(), c.y() - 3.0), 2.8, 2.8);
    QPainterPath body;
    body.moveTo(c.x() - 5.5, c.y() + 6);
    // The curve doesn't reach its control points: its top lies at (6 + 3 * 0.5 + 3 * 0.5 + 6) / 8,
    // about 1.9 below `c`. Closing the path draws the flat base.
    body.cubicTo(c.x() - 5.5, c.y() + 0.5, c.x() + 5.5, c.y() + 0.5, c.x() + 5.5, c.y() + 6);
    body.closeSubpath();
    p.drawPath(body);
    p.restore();
}

void LockGlyph(QPainter& p, QPointF c, const QColor& col) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(col, 1.6));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half of the ellipse. Its ends lie about 2.75 above `c`, where the two straight
    // legs take over.
    p.drawArc(QRectF(c.x() - 3.2, c.y() - 6.5, 6.4, 7.5), 0, 180 * 16);
    p.drawLine(QPointF(c.x() - 3.2, c.y() - 2.8), QPointF(c.x() - 3.2, c.y() - 0.5));
    p.drawLine(QPointF(c.x() + 3.2, c.y() - 2.8), QPointF(c.x() + 3.2, c.y() - 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    // Filled after the shackle: the legs end half a unit inside the body, so no gap shows between
    // them.
    p.drawRoundedRect(QRectF(c.x() - 5, c.y() - 1, 10, 7.5), 1.2, 1.2);
    p.restore();
}

void ClockGlyph(QPainter& p, QPointF c, const QColor& col) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(col, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 4.3, 4.3);
    // The long hand points up and the short one to the right, so the clock shows three.
    p.drawLine(c, c + QPointF(0, -2.8));
    p.drawLine(c, c + QPointF(2.2, 0));
    p.restore();
}

void Dot(QPainter& p, QPointF c, const QColor& col) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    // A square of 7 units with slightly rounded corners, not a circle.
    p.drawRoundedRect(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7), 1.5, 1.5);
    p.restore();
}

// Panel with a coloured title band on top; returns the body below the band.
QRect TitledPanel(QPainter& p, const QRect& r, int band, const QColor& bandTop, const QColor& bandBottom,
                  const QColor& body, const QColor& edge) {
    p.fillRect(r, body);
    // Gradient points are in painter coordinates, not relative to the filled rectangle, so they
    // have to start from r.top().
    QLinearGradient g(0, r.top(), 0, r.top() + band);
    g.setColorAt(0.0, bandTop);
    g.setColorAt(1.0, bandBottom);
    p.fillRect(QRect(r.left(), r.top(), r.width(), band), g);
    // a lighter line under the band's top edge gives it some relief
    p.fillRect(QRect(r.left() + 1, r.top() + 1, r.width() - 2, 1), Mix(bandTop, Qt::white, 0.25));
    // Drawn last, since the body and band fills run to the very edge of the panel and would cover
    // it.
    Frame(p, r, edge);
    // Leaves one unit for the frame at the left, right and bottom: a 161 x 153 panel with a band
    // of 18 returns a body of 159 x 134.
    return QRect(r.left() + 1, r.top() + band, r.width() - 2, r.height() - band - 1);
}

void BodyBackdrop(QPainter& p, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, Mix(pal::kBody, Qt::white, 0.25));
    g.setColorAt(1.0, pal::kBody);
    p.fillRect(r, g);
}

}  // namespace

// Paints from back to front: banner, body gradient, heading, the two fields with their captions,
// then the footer. The edits and buttons are not drawn here, only the surroundings they sit on.
QImage LoginBackground(int scale) {
    using namespace login;
    QImage img = NewImage(kSize, pal::kCard, scale);
    QPainter p(&img);

    const int bannerH = 104;
    NightBanner(p, QRect(0, 0, kSize.width(), bannerH), 1206u);
    Emblem(p, QRectF(22, 18, 44, 50));
    Wordmark(p, QPointF(78, 56), 40);
    Label(p, QRect(80, 64, 300, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("게임 설정 백업 · 복원 서비스"),
          MakeFont(Face::BodyBold, 12), QColor(214, 226, 246));

    // body: heading and welcome line
    const QRect body(0, bannerH, kSize.width(), kSize.height() - bannerH);
    QLinearGradient bg(body.topLeft(), body.bottomLeft());
    bg.setColorAt(0.0, QColor(250, 251, 253));
    bg.setColorAt(1.0, QColor(236, 241, 247));
    p.fillRect(body, bg);

    // The gold bar is centred on the heading: 116 + 16 / 2 and 112 + 24 / 2 both give 124. Move
    // the two together.
    p.fillRect(QRect(34, 116, 3, 16), pal::kGold);
    Label(p, QRect(44, 112, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("회원 로그인"),
          MakeFont(Face::BodyBold, 16), pal::kInk);
    Label(p, QRect(44, 135, 400, 16), Qt::AlignLeft | Qt::AlignVCenter,
          QStringLiteral("Parlo에 오신 것을 환영합니다. 포털 회원 계정으로 로그인하세요."), MakeFont(Face::Body, 12),
          pal::kInkSoft);

    // the two fields; the edits paint their characters on white, the box around is ours
    const QRect idBox = Grow(Cover(kId), 4, 1, 3, 1);
    // The box is larger than the edit on every side, so its border stays visible around the
    // control.
    const QRect pwBox = Grow(Cover(kPassword), 4, 1, 3, 1);
    InputBox(p, idBox);
    InputBox(p, pwBox);
    const QFont labelFont = MakeFont(Face::BodyBold, 12);
    // The caption's area ends 8 units before the box, as 40 + (left - 48) = left - 8, and takes
    // the box's height so that the text lines up with the field.
    Label(p, QRect(40, idBox.top(), idBox.left() - 48, idBox.height()), Qt::AlignRight | Qt::AlignVCenter,
          QStringLiteral("아이디"), labelFont, pal::kInk);
    Label(p, QRect(40, pwBox.top(), pwBox.left() - 48, pwBox.height()), Qt::AlignRight | Qt::AlignVCenter,
          QStringLiteral("비밀번호"), labelFont, pal::kInk);
    // QRect::center() is a whole number; for a box with top 10 and height 21 it gives 20, and the
    // half makes it the true middle, 20.5. The glyph stands in the left part of the caption's
    // area, which right-aligned text leaves free.
    PersonGlyph(p, QPointF(52, idBox.center().y() + 0.5), pal::kInkSoft);
    LockGlyph(p, QPointF(52, pwBox.center().y() + 0.5), pal::kInkSoft);

    // footer
    p.fillRect(QRect(34, 222, kSize.width() - 68, 1), pal::kBodyLine);
    // This note and the next share one rectangle, one aligned left and one right. Nothing keeps
    // them apart but their length, so a longer text could run into the other.
    Label(p, QRect(34, 227, kSize.width() - 68, 20), Qt::AlignLeft | Qt::AlignVCenter,
          QStringLiteral("아이디와 비밀번호는 포털 회원 정보와 같습니다."), MakeFont(Face::Body, 11), pal::kInkSoft);
    Label(p, QRect(34, 227, kSize.width() - 68, 20), Qt::AlignRight | Qt::AlignVCenter,
          QStringLiteral("Enter 키로도 로그인할 수 있습니다"), MakeFont(Face::Body, 11), pal::kInkSoft);
    // The painter has to let go of the image before it is processed further and returned.
    p.end();
    return Opaque(img);
}

// Paints the backdrop, the banner, the upper row of three panels, and then the lower row with the
// account and game folder panels. The order matters, as panels are filled over the backdrop and
// boxes over the panels.
QImage MainBackground(int scale) {
    using namespace mainwin;
    QImage img = NewImage(kSize, pal::kBody, scale);
    QPainter p(&img);
    BodyBackdrop(p, QRect(QPoint(0, 0), kSize));

    const int bannerH = 80;
    NightBanner(p, QRect(0, 0, kSize.width(), bannerH), 20100706u);
    Emblem(p, QRectF(18, 12, 40, 46));
    Wordmark(p, QPointF(68, 46), 34);
    Label(p, QRect(70, 52, 360, 18), Qt::AlignLeft | Qt::AlignVCenter,
          QStringLiteral("애드온 · 설정 · 캐쉬 · 폰트 백업과 복원"), MakeFont(Face::BodyBold, 12),
          QColor(214, 226, 246));

    // upper row: upload side, web view, download side
    const int top = 86, bottom = 239, band = 18;
    const QFont bandFont = MakeFont(Face::BodyBold, 12);
    // The three panels of this row cover x from 12 to 172, 176 to 468 and 472 to 632, with 3 units
    // between them. A change of one width means moving its neighbours.
    const QRect upPanel(12, top, 161, bottom - top);
    TitledPanel(p, upPanel, band, QColor(64, 128, 222), QColor(36, 94, 190), pal::kBluePanel, pal::kBlueEdge);
    ShadowLabel(p, QRect(upPanel.left(), top, upPanel.width(), band), Qt::AlignCenter,
                QStringLiteral("내 설정 백업하기"), bandFont, Qt::white, QColor(20, 50, 110));

    const QRect downPanel(472, top, 161, bottom - top);
    TitledPanel(p, downPanel, band, QColor(244, 146, 60), QColor(216, 104, 28), pal::kOrangePanel, pal::kOrangeEdge);
    ShadowLabel(p, QRect(downPanel.left(), top, downPanel.width(), band), Qt::AlignCenter,
                QStringLiteral("내 설정 복원하기"), bandFont, Qt::white, QColor(120, 50, 10));

    const QRect midPanel(176, top, 293, bottom - top);
    p.fillRect(midPanel, pal::kGreyPanel);
    Frame(p, midPanel, pal::kGreyEdge);
    const QRect web = Cover(kWebView);
    p.fillRect(web, Qt::white);
    // Drawn one unit outside the web view's area, so the control doesn't hide the line.
    Frame(p, web.adjusted(-1, -1, 1, 1), pal::kGreyEdge);

    // lower row: account on the left, game folder on the right
    const int lowTop = 247, lowBottom = 425;
    const QFont titleFont = MakeFont(Face::BodyBold, 13);
    const QRect account(12, lowTop, 307, lowBottom - lowTop);
    const int head = 28;
    TitledPanel(p, account, head, pal::kHeaderLight, pal::kHeader, pal::kCard, pal::kBodyLine);
    PersonGlyph(p, QPointF(27, lowTop + 14.5), QColor(255, 222, 150));
    ShadowLabel(p, QRect(38, lowTop, 200, head), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("내 백업 정보"),
                titleFont, Qt::white, QColor(10, 20, 40));

    // member name (black, drawn by the control itself) and the total on white
    const QRect name = Cover(kUserName);
    const QRect nameBox = Grow(name, 4, 4, 4, 4);
    p.fillRect(nameBox, QColor(232, 239, 249));
    Frame(p, nameBox, QColor(196, 210, 232));
    const QRect total = Cover(kTotal);
    // Starts 6 units right of the name box and ends 4 past the value, the same margin the name
    // has. With nameBox.right() 150 and total.right() 300 it begins at 156, is 149 wide and ends
    // at 304.
    const QRect totalBox(nameBox.right() + 6, nameBox.top(), total.right() + 5 - nameBox.right() - 6, nameBox.height());
    InputBox(p, totalBox);

    // usage table: captions on the left, values on plain white
    const Dlu rows[] = {kAddonSize, kCacheSize, kFontSize, kLastUpload};
    const QString captions[] = {QStringLiteral("애드온"), QStringLiteral("캐쉬"), QStringLiteral("폰트"),
                                QStringLiteral("최근 업로드")};
    // Runs parallel to the first three rows and captions. The fourth row has no colour and gets
    // the clock, so the test for i < 3 also keeps the index in range.
    const QColor dots[] = {QColor(42, 104, 204), QColor(30, 150, 140), QColor(140, 84, 200)};
    const int tableTop = Cover(rows[0]).top() - 6;
    // Spans from the name box to the total box, so both must be worked out before it. The two
    // corner points are inclusive.
    const QRect table(QPoint(nameBox.left(), tableTop), QPoint(totalBox.right(), Cover(rows[3]).bottom() + 6));
    InputBox(p, table);
    const QFont captionFont = MakeFont(Face::BodyBold, 12);
    for (int i = 0; i < 4; ++i) {
        const QRect v = Cover(rows[i]);
        const int cy = v.top() + v.height() / 2;
        if (i < 3)
            Dot(p, QPointF(table.left() + 11, cy + 0.5), dots[i]);
        else
            ClockGlyph(p, QPointF(table.left() + 11, cy + 0.5), pal::kInkSoft);
        // The caption begins 20 units inside the table, clear of the dot, and ends 4 before the
        // value.
        Label(p, QRect(table.left() + 20, v.top() - 3, v.left() - table.left() - 24, v.height() + 6),
              Qt::AlignLeft | Qt::AlignVCenter, captions[i], captionFont, pal::kInk);
        if (i < 3) {
            // Puts the line about halfway between two rows: with a bottom of 50 and a next top of
            // 57 it is 107 / 2 + 1 = 54. The last row is left out, as rows[i + 1] would be past
            // the end.
            const int lineY = (v.bottom() + Cover(rows[i + 1]).top()) / 2 + 1;
            p.fillRect(QRect(table.left() + 6, lineY, table.width() - 12, 1), QColor(230, 234, 240));
        }
    }

    // Its right edge, 327 + 306 = 633, is the same as that of the download panel above, 472 + 161.
    const QRect folder(327, lowTop, 306, lowBottom - lowTop);
    TitledPanel(p, folder, head, pal::kHeaderLight, pal::kHeader, pal::kCard, pal::kBodyLine);
    ShadowLabel(p, QRect(341, lowTop, 200, head), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("게임 폴더"),
                titleFont, Qt::white, QColor(10, 20, 40));
    // Lies in the same band as the title and ends 10 units before the panel's right edge; the
    // opposite alignments keep the two texts apart.
    Label(p, QRect(341, lowTop, folder.right() - 341 - 10, head), Qt::AlignRight | Qt::AlignVCenter,
          QStringLiteral("World of Warcraft 설치 경로"), MakeFont(Face::Body, 11), QColor(196, 212, 238));

    InputBox(p, Grow(Cover(kAutoPath), 1, 1, 1, 1));
    InputBox(p, Grow(Cover(kManualPath), 1, 1, 1, 1));

    // progress trough: grey frame, a recessed light inside
    const QRect trough(kTroughLeft, kTroughTop, kTroughRight - kTroughLeft + 1, kTroughBottom - kTroughTop + 1);
    // The trough constants name the first and last pixel, both included, hence the + 1 in the size
    // above. This fill leaves the outermost unit to the frame.
    p.fillRect(trough.adjusted(1, 1, -1, -1), QColor(228, 232, 238));
    // A darker line along the top inner edge works as a shadow and makes the trough look sunken.
    p.fillRect(QRect(trough.left() + 1, trough.top() + 1, trough.width() - 2, 1), QColor(206, 212, 220));
    Frame(p, trough, pal::kTroughEdge);
    // Starting at kTroughBottom + 2 leaves one free row between the trough and its caption.
    Label(p, QRect(kTroughLeft, kTroughBottom + 2, 200, 14), Qt::AlignLeft | Qt::AlignVCenter,
          QStringLiteral("전송 진행 상황"), MakeFont(Face::Body, 11), pal::kInkSoft);

    p.end();
    return Opaque(img);
}

}  // namespace art
