#pragma once
// "Select a value from the list": the value picker of the upload dialog's
// "..." buttons. It lists what the dialog's database offers for the field
// named by the module's ChoiceField, each entry with its description, then
// the job-metadata placeholders and "[BLANK]", and leaves the picked text in
// ChoiceValue (empty when nothing was picked).

#include <QDialog>
#include <QStringList>

#include <array>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace mirl::imanage {

class Database;
class frmImanage;

// What a picker lists for a field key (compared without case): the database
// entries in the order the server gives them, each with its description,
// then the placeholder entries and "[BLANK]". `classText` is the dialog's
// Class box. A "SUBCLASS" list with an empty class box is empty: the caller
// tells the user to pick a class first.
struct ChoiceList {
    QStringList entries;
    QStringList descriptions; // by position; "" where an entry has none
};
ChoiceList choiceList(const QString& key, Database& db, const QString& classText);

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
