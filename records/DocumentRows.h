#pragma once
// The frame of entry rows that the document forms and the folder form show
// (their Frame1): row k (1 to 17) edits column k - 1 of the record's list
// (DocID, MainID, then the document fields; or MainID, then the folder
// fields), with a label and either a text box with a length limit or a
// drop-down of the field's values. Row 0 is the hidden template; the rows of
// the number columns (1 and 2 for a document, 1 for a folder) are never
// shown.
//
// Typing into a row's text box clears its drop-down's choice, and choosing
// in the drop-down clears the text box, so a save never finds both filled by
// the user.

#include "core/fields/FieldRows.h"
#include "platform/ui/OkCancel.h"
#include "records/DocumentSave.h"

#include <QGroupBox>
#include <QList>

#include <array>

class QComboBox;
class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace mirl::records {

class DocumentRows : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kRows = 18;

    explicit DocumentRows(QWidget* parent = nullptr);

    QLabel* lblFields(int i) const { return lbl_.at(i); }
    QLineEdit* txtFields(int i) const { return txt_.at(i); }
    QComboBox* cboFields(int i) const { return cbo_.at(i); }

    // Shows one row per column: the drop-down with its values when the field
    // has any, else the text box with its limit; the rows of the first
    // `numberColumns` columns stay hidden.
    void layOut(const QList<core::FieldRow>& columns, int numberColumns = 2);
    const QList<core::FieldRow>& columns() const { return columns_; }
    // Rows in use (the columns laid out, at most 17).
    int rowCount() const;
    // What the rows of the user fields hold (columns from the third), for
    // the save.
    QList<RowEntry> userEntries() const;

    // The rows' entry controls in tab order.
    QList<QWidget*> tabChain() const;
    // The frame's grid: the rows take grid rows 0 to 17; a form puts its own
    // controls below them.
    QGridLayout* grid() const { return grid_; }

    // Trims every text box and checks the number and date fields: a number
    // must be a number, a date a month-first date ("mm/dd/yyyy"; the text box
    // is rewritten in that form). A refusal shows `dateMessage` or "Please
    // enter a valid number." and puts the focus on the refused control with
    // its text selected; the checks stop there. `filled` counts the user
    // fields (the rows after the number columns) with a value in either
    // control.
    bool checkRows(const QString& dateMessage, int& filled);

    // What row c + 1 holds for column c: its text box and its drop-down.
    QString boxText(int column) const;
    QString listText(int column) const;

    // Shows a stored value in row `i`: the text box takes it, and the
    // drop-down's first item equal to it without regard to case is chosen.
    void showValue(int i, const QString& value);

    // The user's edits of a row.
    void txtFieldsChange(int i);
    void cboFieldsClick(int i);

private:
    std::array<QLabel*, kRows> lbl_{};
    std::array<QLineEdit*, kRows> txt_{};
    std::array<QComboBox*, kRows> cbo_{};
    QGridLayout* grid_ = nullptr;
    QList<core::FieldRow> columns_;
    int numberColumns_ = 2;
};

// The closing pair of the record forms, cmdUpdate and cmdClose: their common
// width, and neither one the default by having the focus; the form says
// which one Enter presses.
ui::OkCancel formButtons(QDialog* form, const QString& update, const QString& close,
                         ui::OkCancelOptions::Default enter, std::function<void()> onUpdate,
                         std::function<void()> onClose);

} // namespace mirl::records
