#include "Preview.h"

#include "Kit.h"
#include "Layout.h"

namespace art {

namespace {

// Centring uses the logical size, and drawImage at a point honours the picture's own pixel ratio,
// so a double-size picture covers the same area as the single one.
void Put(QPainter& p, const QImage& pic, Dlu control) {
    p.drawImage(Centred(control, LogicalSize(pic)).topLeft(), pic);
}

void Check(QPainter& p, Dlu control, const QString& text, bool checked, bool radio) {
    const QRect r = Place(control);
    // The 13-pixel box is centred vertically in the control: a height of 16 puts it 1 pixel below
    // the top.
    const QRect box(r.left(), r.top() + (r.height() - 13) / 2, 13, 13);
    p.save();
    // Only the round radio outline is smoothed; the square check box keeps hard edges.
    p.setRenderHint(QPainter::Antialiasing, radio);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Qt::white);
    if (radio)
        p.drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    else
        p.drawRect(box.adjusted(0, 0, -1, -1));
    if (checked) {
        p.setBrush(QColor(30, 30, 30));
        p.setPen(Qt::NoPen);
        if (radio)
            p.drawEllipse(QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5));
        else
            p.fillRect(box.adjusted(3, 3, -3, -3), QColor(30, 30, 30));
    }
    p.restore();
    // right() is the last pixel inside the box, so the text starts 17 pixels from the control's
    // left edge, and the width less 18 keeps it within the control.
    Label(p, QRect(box.right() + 5, r.top(), r.width() - 18, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text,
          MakeFont(radio ? Face::ControlBold : Face::Control, 12), Qt::black);
}

void Text(QPainter& p, Dlu control, int align, const QString& text, const QFont& font, const QColor& colour,
          bool opaqueWhite) {
    const QRect r = Place(control);
    if (opaqueWhite) {
        // White goes only behind the text itself, not across the whole control, so its position
        // has to be worked out here the way drawText will align it.
        const QFontMetrics fm(font);
        const int w = fm.horizontalAdvance(text);
        // right() + 1 is the edge just past the control. With left 100, width 80 and a text 50
        // wide, right alignment gives x = 179 + 1 - 50 = 130, and centring gives 115.
        const int x = (align & Qt::AlignRight)     ? r.right() + 1 - w
                      : (align & Qt::AlignHCenter) ? r.left() + (r.width() - w) / 2
                                                   : r.left();
        const int y = (align & Qt::AlignVCenter) ? r.top() + (r.height() - fm.height()) / 2 : r.top();
        p.fillRect(QRect(x, y, w, fm.height()), Qt::white);
    }
    // A caller that gives only a horizontal alignment gets the text at the top, matching the y
    // chosen for the white patch.
    Label(p, r, (align & Qt::AlignVertical_Mask) ? align : (align | Qt::AlignTop), text, font, colour);
}

}  // namespace

// The map must hold 129 and the button picture for the chosen state, since at() throws on a
// missing id. The login names are imported inside the function because login and mainwin both
// define kSize.
QImage PreviewLogin(const std::map<int, QImage>& pics, bool hover) {
    using namespace login;
    QImage img = pics.at(129).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    Put(p, pics.at(hover ? 131 : 132), kButton);
    const QFont f = MakeFont(Face::Control, 12);
    Text(p, kId, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("parlo_demo"), f, Qt::black, true);
    Text(p, kPassword, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("●●●●●●●●"), f, Qt::black, true);
    return img;
}

QImage PreviewMain(const std::map<int, QImage>& pics, bool hover, int progressWidth) {
    using namespace mainwin;
    // The conversion makes a copy to paint on, so the background in the map is left alone, and it
    // keeps the pixel ratio that makes p work in logical pixels.
    QImage img = pics.at(133).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    Put(p, pics.at(hover ? 140 : 141), kUpload);
    Put(p, pics.at(hover ? 135 : 136), kDownload);
    Put(p, pics.at(139), kBrowse);
    Put(p, pics.at(138), kReset);
    Put(p, pics.at(134), kDeleteAll);
    // The strip is one logical pixel wide and is stretched sideways to progressWidth, while its 8
    // rows keep their height. Picture 143 is needed only when the width is above zero, and the
    // width is not limited here.
    if (progressWidth > 0) p.drawImage(QRect(351, 398, progressWidth, 8), pics.at(143));

    Check(p, kUpAddon, QStringLiteral("애드온(Addon)"), true, false);
    Check(p, kUpCache, QStringLiteral("캐쉬(Cache)"), true, false);
    Check(p, kUpFont, QStringLiteral("폰트(Font)"), false, false);
    Check(p, kDownAddon, QStringLiteral("애드온(Addon)"), true, false);
    Check(p, kDownCache, QStringLiteral("캐쉬(Cache)"), true, false);
    Check(p, kDownFont, QStringLiteral("폰트(Font)"), true, false);
    Check(p, kAuto, QStringLiteral("자동"), true, true);
    Check(p, kManual, QStringLiteral("수동"), false, true);

    const QColor blue(0, 54, 255), grey(117, 117, 117);
    const QFont dialogFont = MakeFont(Face::Control, 12);
    Text(p, kUserName, Qt::AlignHCenter, QStringLiteral("데모회원"), MakeFont(Face::ControlBold, 12), Qt::black, false);
    Text(p, kTotal, Qt::AlignRight, QStringLiteral("총사용량:18.6M/20M"), MakeFont(Face::ControlBold, 11), blue, true);
    Text(p, kAddonSize, Qt::AlignLeft, QStringLiteral("14.0M"), dialogFont, blue, true);
    Text(p, kCacheSize, Qt::AlignLeft, QStringLiteral("2.0M"), dialogFont, blue, true);
    Text(p, kFontSize, Qt::AlignLeft, QStringLiteral("2.6M"), dialogFont, blue, true);
    Text(p, kLastUpload, Qt::AlignLeft, QStringLiteral("2010년 7월 6일 15:16"), dialogFont, blue, true);
    Text(p, kAutoPath, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("/home/player/Games/World of Warcraft/"),
         dialogFont, grey, true);
    Text(p, kManualPath, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(""), dialogFont, grey, false);
    const QRect web = Place(kWebView);
    Label(p, web.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
          QStringLiteral("(web view: the service's page)"), dialogFont, grey);
    return img;
}

}  // namespace art
