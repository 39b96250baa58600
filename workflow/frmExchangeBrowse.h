#pragma once
// "Select Template": the stores of the logged-on mail session as a tree
// whose folders open on demand; the chosen folder's workflow templates in a
// list. OK hands the picked template to the workflow state.

#include <QDialog>

class QGroupBox;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::workflow {

struct WorkflowState;

class frmExchangeBrowse : public QDialog {
    Q_OBJECT
public:
    frmExchangeBrowse(WorkflowState& state, QWidget* parent = nullptr);
    // Lets go of the mail session.
    ~frmExchangeBrowse() override;

    QGroupBox* frmExchangeFolders;
    QTreeWidget* tvFolder;
    QGroupBox* Frame1;
    QListWidget* lvItems;
    QPushButton* btnResponse[2];

    // False when loading failed (the user was told).
    bool loaded() const { return loaded_; }

    void tvFolderNodeClick(QTreeWidgetItem* node);
    void lvItemsItemClick();
    void lvItemsDblClick();
    void btnResponseClick(int index);
    // Removes every descendant of `node` (the node stays).
    void RemoveChild(QTreeWidgetItem* node);

    // A node's key and tag ("Exchange", "Istore", "Folder").
    static QString keyOf(const QTreeWidgetItem* node);
    static QString tagOf(const QTreeWidgetItem* node);
    // The list item's key.
    QString itemKey(int row) const;

private:
    void Form_Load();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                             const QString& tag);
    void accepted();

    WorkflowState& st_;
    bool loaded_ = true;
};

} // namespace mirl::workflow
