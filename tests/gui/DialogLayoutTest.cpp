// The windows and the committed artwork share one layout table: each edit field, which paints no
// background of its own, must lie on the white input box drawn for it.
#include <QLineEdit>

#include "GuiFixture.h"
#include "ui/CLoginDialog.h"
#include "ui/CMainDialog.h"
#include "ui/Skin.h"

using namespace parlo;
using namespace parlo::test;
using parlo::ui::CLoginDialog;
using parlo::ui::CMainDialog;

namespace {

class DialogLayoutTest : public GuiFixture {};

TEST_F(DialogLayoutTest, EditFieldsLieOnTheWhiteBoxesOfTheirPictures) {
    LogIn();
    StoreGameFolder(game.slashed());
    CLoginDialog login(*ctx, prompter, [](CLoginDialog&) {});
    ui::MainDialogOptions options;
    options.loadWebPage = false;
    options.picker = [](QWidget*, const QString&) { return QString(); };
    CMainDialog main(*ctx, prompter, QIcon(), options);

    const QImage loginPicture = ui::SkinPicture(129), mainPicture = ui::SkinPicture(133);
    struct Case {
        const char* what;
        const QWidget* edit;
        const QImage& picture;
    } cases[] = {
        {"id", login.idEdit(), loginPicture},
        {"password", login.passwordEdit(), loginPicture},
        {"game folder found", main.control(CMainDialog::kAutoPath), mainPicture},
        {"game folder by hand", main.control(CMainDialog::kManualPath), mainPicture},
    };
    for (const Case& c : cases) {
        const QRect r = c.edit->geometry();
        ASSERT_TRUE(c.picture.rect().contains(r)) << c.what;
        // The box's inset shade lies under the field's first row; white from there down.
        int notWhite = 0;
        for (int y = r.top() + 1; y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) notWhite += c.picture.pixelColor(x, y) != QColor(Qt::white);
        EXPECT_EQ(notWhite, 0) << c.what << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

}  // namespace
