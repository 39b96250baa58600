#pragma once
// The field dialog: name, type, size, DocuShare property and drop-down
// values of one folder or document field. Opened by the Field Manager to
// add fields (it stays open for the next one) or to edit one (it closes
// after saving); the level is the Field Manager's showing tab.

#include "designer/FieldEditor.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mirl::core {
class Session;
enum class FieldKind;
}

namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::designer {

class frmDesign;

class frmAddField : public QDialog {
    Q_OBJECT
public:
    // Constructing is loading: the type and DocuShare lists are filled.
    frmAddField(frmDesign& design, windowhost::MainCommands* commands = nullptr, QWidget* parent = nullptr);
    ~frmAddField() override;

    QFrame* Frame1;
    QLabel* Label1;
    QLineEdit* txtFieldName;
    QLabel* Label2[2];
    QComboBox* cboType; // "Date", "Integer", "Text"
    QLineEdit* txtSize;
    QLabel* Label3;
    QComboBox* cboDocuShare; // "Title", "Summary", "Keyword", "Description", ""
    QGroupBox* Frame2;       // "Dropdown Values:"
    QLineEdit* txtValue;
    QListWidget* lstValue;
    QPushButton* cmdAdd;
    QPushButton* cmdRemove;
    QPushButton* cmdOK;
    QPushButton* cmdClose;

    bool m_bEditFromCode = false;

    void ClearFields();
    // Trims `myString` in place; true when the value list holds it exactly.
    bool CheckDuplicate(QString& myString);
    void AutoComplete();
    bool DBEmpty();
    // Each once another station's change of the level is over (the dialog
    // shows the wait, which can be left), the Field Manager's list then
    // read again.
    void AddNewFolderField();
    void AddNewDocField();
    void UpdateFolderField();
    void UpdateDocField();

    // The handlers.
    void AddValueClick();
    void RemoveValueClick();
    void SaveClick();

    // The field as the entries give it.
    FieldSpec entries() const;

protected:
    void done(int r) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the type chosen is of that kind.
    bool chosen(core::FieldKind kind) const;
    void buildEntries();
    void buildValues();
    void buildButtons();
    void connectControls();
    void nameRule();
    void typeRule();
    void valueChanged();
    void warn(const QString& text, const QString& title = QString());
    // What follows a save: the entries emptied for the next field, the
    // dialog closed, or the entry to put right. A name too long closes the
    // dialog of a folder field (`closeTooLong`).
    void saved(const core::Result<FieldEditor::Saved>& saved, bool closeTooLong);
    void saveLocked(Level level, bool adding);
    void closing();

    frmDesign& design_;
    core::Session& s_;
    FieldEditor editor_;
    windowhost::MainCommands* commands_;
    bool closed_ = false;
};

} // namespace mirl::designer
