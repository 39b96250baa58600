#pragma once
// "Select a value from the list": the value picker of the upload dialog's
// "..." buttons. It lists what the dialog's database offers for the field
// named by the module's ChoiceField, each entry with its description, then
// the job-metadata placeholders and "[BLANK]", and leaves the picked text in
// ChoiceValue (empty when nothing was picked).

#include "imanage/ChoiceList.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace mirl::imanage {

class frmImanage;

class frmChoice : public QDialog {
    Q_OBJECT
public:
    // Fills the list at once from the dialog's current database.
    explicit frmChoice(frmImanage& owner);

    QLabel* lblChoiceDesc = nullptr;
    QListWidget* List1 = nullptr;
    std::array<QPushButton*, 2> cmdChoice{}; // 0 Select, 1 Cancel
    QStringList ValueDescriptions;

    void List1_Click(QListWidgetItem* item);
    void List1_DblClick(QListWidgetItem* item);
    void cmdChoice_Click(int index);

private:
    void Form_Load(frmImanage& owner);
    void pick(const QString& value);
};

} // namespace mirl::imanage
