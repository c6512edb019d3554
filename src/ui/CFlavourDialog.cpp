/*
 * Modal picker that turns a list of game folders into one choice. The constructor copies the
 * folders and fills the list in the same order, so a row number is also an index into that copy.
 * Chosen() relies on this to return the full path, while the list shows just the last path
 * component. ChooseFlavourWithDialog runs the dialog and maps a cancel to nullopt.
 */
#include "ui/CFlavourDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "commands/Texts.h"
#include "ui/Skin.h"
#include "ui/SystemText.h"

namespace parlo::ui {

namespace {

// "_retail_" of ".../World of Warcraft/_retail_/".
QString FolderName(const std::string& folder) {
    std::string name = folder;
    while (!name.empty() && name.back() == '/') name.pop_back();
    // With no slash left, find_last_of gives npos and adding 1 wraps to 0, so the whole name is
    // kept. "/games/_retail_/" loses its last slash, then yields "_retail_".
    return FromSystem(name.substr(name.find_last_of('/') + 1));
}

}  // namespace

CFlavourDialog::CFlavourDialog(const std::vector<std::string>& flavours, QWidget* parent)
    : QDialog(parent), flavours_(flavours) {
    setWindowTitle(QString::fromUtf8(kFlavourChooserTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Plain widgets on the light palette, whatever the desktop's theme: it sits beside the
    // window's light pictures.
    setPalette(QApplication::style()->standardPalette());
    setFont(DialogFont());

    auto* text = new QLabel(QString::fromUtf8(kFlavourChooserText), this);
    text->setTextFormat(Qt::PlainText);
    list_ = new QListWidget(this);
    for (const std::string& folder : flavours_) {
        auto* item = new QListWidgetItem(FolderName(folder), list_);
        item->setToolTip(FromSystem(folder));  // the whole path, for players with several installs
    }
    list_->setCurrentRow(0);
    list_->setMinimumWidth(280);
    // Room for one row more than there are folders, plus 8 pixels: three rows of 20 pixels give 20
    // * 4 + 8 = 88.
    list_->setMaximumHeight(list_->sizeHintForRow(0) * (static_cast<int>(flavours_.size()) + 1) + 8);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QString::fromUtf8(kOkButtonText), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8(kCancelButtonText), QDialogButtonBox::RejectRole);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    setFixedSize(sizeHint());
}

std::string CFlavourDialog::Chosen() const {
    const int row = list_->currentRow();
    // currentRow() is -1 when nothing is selected, hence the lower bound.
    return row >= 0 && row < static_cast<int>(flavours_.size()) ? flavours_[row] : std::string();
}

std::optional<std::string> ChooseFlavourWithDialog(const std::vector<std::string>& flavours, QWidget* owner) {
    CFlavourDialog dialog(flavours, owner);
    // Accepting without a selected row counts as a cancel, so callers never receive an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().empty()) return std::nullopt;
    return dialog.Chosen();
}

}  // namespace parlo::ui
