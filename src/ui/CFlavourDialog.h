#pragma once
// The small chooser a folder with several flavours of the game (_retail_, _classic_, ...) opens:
// one line per flavour folder, the first (_retail_ when there is one) selected.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace parlo::ui {

class CFlavourDialog : public QDialog {
    Q_OBJECT
public:
    // `flavours`: the folders, each ending with "/", in the order to show them.
    CFlavourDialog(const std::vector<std::string>& flavours, QWidget* parent = nullptr);

    // The folder of the selected line; empty when none is selected.
    std::string Chosen() const;

    QListWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }

private:
    std::vector<std::string> flavours_;
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Runs the chooser modally: the folder chosen, or nothing when cancelled.
std::optional<std::string> ChooseFlavourWithDialog(const std::vector<std::string>& flavours, QWidget* owner);

}  // namespace parlo::ui
