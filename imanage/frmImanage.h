#pragma once
// The connector's upload dialog "Upload to iManage": log-in to a server,
// the server's databases, the document profile with its value pickers, the
// destination (worklist, a folder of the database, or a new folder in it)
// and the upload of the file the main program handed over.
//
// The dialog files the document where the user chose in it and with the
// security the user picked; it logs in and works on the session it added
// last; an upload that did not import or file the document keeps it open.

#include "imanage/ServerBrowser.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::imanage {

class Database;
class Session;
struct DocumentType;

class frmImanage : public QDialog {
    Q_OBJECT
public:
    explicit frmImanage(QWidget* parent = nullptr);
    ~frmImanage() override;

    // Log-in frame.
    QGroupBox* Frame2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtiServer = nullptr;
    std::array<QRadioButton*, 2> Option1{}; // 0 trusted, 1 standard
    QLabel* Label4 = nullptr;
    QLineEdit* txtIUserName = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* txtiPassword = nullptr;
    QCheckBox* chkIRemember = nullptr;
    QPushButton* cmdLogin = nullptr;
    QPushButton* cmdUploadFile = nullptr;
    QPushButton* cmdICancel = nullptr;

    // Profile panel: label row r (0 to 21); the box of row r (1 to 21) is
    // profileBox(r) and its picker cmdShowValues[r - 1].
    QScrollArea* ScrollableContainer1 = nullptr;
    std::array<QLabel*, 22> lblDS{};
    QComboBox* cmbiDatabase = nullptr;
    QLineEdit* txtiAuthor = nullptr;
    QLineEdit* txtiClass = nullptr;
    QLineEdit* txtiSubClass = nullptr;
    QLineEdit* txtiFileType = nullptr;
    QLineEdit* txtiSecurity = nullptr;
    QLineEdit* txtiDescription = nullptr;
    QLineEdit* txtiComments = nullptr;
    std::array<QLineEdit*, 12> txtiCustom{}; // Custom 1 to 12
    QLineEdit* txtiCustom29 = nullptr;
    QLineEdit* txtiCustom30 = nullptr;
    std::array<QPushButton*, 21> cmdShowValues{};
    QLineEdit* profileBox(int row) const { return boxes_.at(row - 1); }

    // Destination area.
    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 3> optIWhere{};
    QLabel* lblINewFolder = nullptr;
    QLineEdit* txtINewFolder = nullptr;
    QLabel* lblIDestLabel = nullptr;
    QLabel* lblIDest = nullptr;
    QGroupBox* fraIFolders = nullptr;
    QString fraIFoldersTag; // key of the node clicked last
    QTreeWidget* tvIFolder = nullptr;

    // Empties the profile boxes that depend on the log-in (all but file
    // type, description and comments) and turns the class-dependent labels
    // black; ClearRest leaves author and class too.
    void ClearAll();
    void ClearRest();
    // A database's document classes, by name, as the class picker lists them.
    static QStringList DisplayDocClasses(Database& db);
    // The Open dialog's filter for a database's document types:
    // "<description> (*.<ext>)|*.<ext>" joined by "|".
    static QString DisplayDocTypes(Database& db);
    static QString DisplayDocTypes(const QList<DocumentType>& types);
    // A custom field's value as the profile boxes show it: empty for none.
    static QString GetCustomValue(const QVariant& value);

    // Whether the label of row `row` shows its field as required (red).
    bool labelRequired(int row) const;
    // The database the pickers and the destination tree work on: the one
    // chosen in the list, else the logged-in session's first.
    std::shared_ptr<Database> currentDatabase() const;
    // A tree node's path: the texts from the root down, joined by "\".
    static QString fullPath(const QTreeWidgetItem* node);

    void cmdLogin_Click();
    void cmbiDatabase_Click(int index);
    void chkIRemember_Click();
    void cmdICancel_Click();
    void optIWhere_Click(int index);
    void tvIFolder_NodeClick(QTreeWidgetItem* node);
    void tvIFolder_Expand(QTreeWidgetItem* node);
    void tvIFolder_Collapse(QTreeWidgetItem* node);
    void txtINewFolder_Change();
    void cmdUploadFile_Click();
    void cmdShowValues_Click(int index);

private:
    void buildWindow();
    QWidget* buildLoginFrame();
    QWidget* buildProfilePanel();
    QWidget* buildDestination();
    void Form_Load();
    void resetTree();
    QTreeWidgetItem* addFolderNode(QTreeWidgetItem* parent, const QString& key, const QString& text);
    void setRequired(int row, bool required);
    void setRequired(const ServerBrowser::Required& required);
    void classFollowUp();
    void subClassFollowUp();

    ServerBrowser browser_;
    std::array<QLineEdit*, 21> boxes_{};
    std::array<bool, 22> required_{};
};

} // namespace mirl::imanage
