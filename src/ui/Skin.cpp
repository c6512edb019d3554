#include "ui/Skin.h"

#include <QDialog>
#include <QFontDatabase>
#include <QStringList>
#include <cmath>

#include "ParloResources.h"
#include "ui/CSkinButton.h"

namespace parlo::ui {

void InitSkinResources() {
    static bool done = false;
    if (!done) {
        InitParloResources();
        done = true;
    }
}

QImage SkinPicture(int id) {
    InitSkinResources();
    return QImage(QStringLiteral(":/skin/%1.png").arg(id));
}

QPixmap HandCursorPixmap() {
    InitSkinResources();
    return QPixmap(QString::fromLatin1(skin::kHandCursor));
}

void DressDialog(QDialog* dialog, QSize clientSize) {
    dialog->setWindowTitle(QStringLiteral("Parlo"));
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    dialog->setFont(DialogFont());
    dialog->setFixedSize(clientSize);
}

void DressButton(CSkinButton* button, int over, int away, int pressed) {
    button->SetCursorPixmap(HandCursorPixmap(), kHandHotSpot);
    button->SetDrawBorder(false);
    button->SetTransparent(false);
    button->SetBitmaps(SkinPicture(over), kKeyColour, SkinPicture(away), kKeyColour, SkinPicture(pressed), kKeyColour);
}

QIcon AppIcon() {
    InitSkinResources();
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/skin/icon_%1.png").arg(size), QSize(size, size));
    return icon;
}

static QStringList KoreanFamilies() {
    QStringList families{QStringLiteral("굴림"), QStringLiteral("Gulim")};
    const QStringList installed = QFontDatabase::families();
    for (const char* name : {"NanumGothic", "Nanum Gothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"})
        if (installed.contains(QString::fromUtf8(name))) families << QString::fromUtf8(name);
    // Anything that says it can write Korean.
    for (const QString& f : QFontDatabase::families(QFontDatabase::Korean))
        if (!families.contains(f)) families << f;
    return families;
}

QFont DialogFont() {
    QFont f;
    f.setFamilies(KoreanFamilies());
    f.setPointSize(9);
    return f;
}

QFont BoldFont(int pixelHeight) {
    QFont f;
    f.setFamilies(KoreanFamilies());
    f.setPixelSize(pixelHeight);
    f.setBold(true);
    return f;
}

}  // namespace parlo::ui
