/*
 * Builds a fixed grid of 18 label, text-box and drop-down rows, all hidden, and shows the ones a
 * column list needs when layOut is called; row k always stands for column k - 1. checkRows
 * validates and normalises the entries before a save, userEntries and boxText/listText read them
 * back, and showValue fills a row from a stored value. The signal connections keep at most one of
 * a row's two controls chosen by the user. layOut must run before the readers, which index
 * columns_ by row.
 */
#include "records/DocumentRows.h"

#include "core/fields/FieldKinds.h"
#include "core/fields/Validators.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::records {

namespace {

// The field boxes as the form was drawn (3750 twips).
constexpr int kBoxWidth = ui::twipsToPixels(3750);

// Returns false so a check can report and stop in one statement; selecting a text box's text lets
// the user retype at once.
bool refuse(QWidget* control, const QString& message) {
    ui::MsgBox(message, ui::vbExclamation | ui::vbOKOnly);
    control->setFocus();
    if (auto* box = qobject_cast<QLineEdit*>(control)) box->selectAll();
    return false;
}

} // namespace

DocumentRows::DocumentRows(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("Frame1"));
    grid_ = new QGridLayout(this);
    grid_->setColumnStretch(1, 1);
    for (int i = 0; i < kRows; ++i) {
        auto* label = new QLabel(QStringLiteral("Label1:"), this);
        label->setObjectName(QStringLiteral("lblFields_%1").arg(i));
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txtFields_%1").arg(i));
        box->setMinimumWidth(kBoxWidth);
        auto* list = new QComboBox(this);
        list->setObjectName(QStringLiteral("cboFields_%1").arg(i));
        list->setMinimumWidth(kBoxWidth);
        list->setEditable(false);
        for (QWidget* w :
             {static_cast<QWidget*>(label), static_cast<QWidget*>(box), static_cast<QWidget*>(list)})
            w->hide();
        grid_->addWidget(label, i, 0);
        // The text box and the drop-down share grid cell (i, 1); layOut shows only one of them per
        // row.
        grid_->addWidget(box, i, 1);
        grid_->addWidget(list, i, 1);
        lbl_[i] = label;
        txt_[i] = box;
        cbo_[i] = list;
        // textEdited and activated fire only on user action, not on setText or setCurrentIndex, so
        // showValue can fill both controls without one clearing the other.
        connect(box, &QLineEdit::textEdited, this, [this, i] { txtFieldsChange(i); });
        connect(list, &QComboBox::activated, this, [this, i] { cboFieldsClick(i); });
    }
}

int DocumentRows::rowCount() const {
    // Row 0 is the template, which caps the usable rows at kRows - 1 = 17; a list of 20 columns
    // still gives 17 rows.
    return qMin(int(columns_.size()), kRows - 1);
}

void DocumentRows::layOut(const QList<core::FieldRow>& columns, int numberColumns) {
    columns_ = columns;
    numberColumns_ = numberColumns;
    for (int k = 1; k <= rowCount(); ++k) {
        const core::FieldRow& row = columns_.at(k - 1);
        if (row.dropDown()) {
            cbo_[k]->clear();
            cbo_[k]->addItems(row.items);
            // No item is preselected, so an untouched drop-down reads as empty in checkRows and
            // the save.
            cbo_[k]->setCurrentIndex(-1);
            cbo_[k]->show();
        } else {
            // A field length of 0 or less becomes a limit of 1 character.
            txt_[k]->setMaxLength(qMax(1, row.maxLength));
            txt_[k]->show();
        }
        lbl_[k]->setText(row.name);
        lbl_[k]->show();
    }
    // The number-column rows are shown by the first loop and hidden again here, so they keep their
    // text and list items but never appear.
    for (int k = 1; k <= numberColumns_ && k <= rowCount(); ++k) {
        txt_[k]->hide();
        cbo_[k]->hide();
        lbl_[k]->hide();
    }
}

QList<QWidget*> DocumentRows::tabChain() const {
    QList<QWidget*> chain;
    // Starts after the number columns, whose rows are hidden; each row contributes whichever
    // control layOut showed.
    for (int k = numberColumns_ + 1; k <= rowCount(); ++k)
        chain << (columns_.at(k - 1).dropDown() ? static_cast<QWidget*>(cbo_[k])
                                                : static_cast<QWidget*>(txt_[k]));
    return chain;
}

bool DocumentRows::checkRows(const QString& dateMessage, int& filled) {
    filled = 0;
    // Column c is in row c + 1, so c from 1 to rowCount() - 1 checks rows 2 onward; with the
    // default two number columns, filled counts columns 2 and up.
    for (int c = 1; c < rowCount(); ++c) {
        const int k = c + 1;
        QLineEdit* box = txt_[k];
        QComboBox* list = cbo_[k];
        box->setText(box->text().trimmed());
        const QString t = box->text();
        const QString l = list->currentText();
        if (c >= numberColumns_ && (!t.isEmpty() || !l.isEmpty())) ++filled;

        const core::FieldKind kind = columns_.at(c).kind().kind;
        if (kind == core::FieldKind::Integer) {
            // The box's text is checked when present, otherwise the drop-down's, and the refusal
            // lands on the control the value came from.
            QString x = t.isEmpty() ? l : t;
            if (!x.isEmpty() && !core::IsValidNumber(x))
                return refuse(t.isEmpty() ? static_cast<QWidget*>(list) : box,
                              QStringLiteral("Please enter a valid number."));
        } else if (kind == core::FieldKind::Date) {
            QString x = t.isEmpty() ? l : t;
            if (x.isEmpty()) continue;
            if (!core::IsValidDate(x))
                return refuse(t.isEmpty() ? static_cast<QWidget*>(list) : box, dateMessage);
            // The four-digit year is kept; the drop-down keeps its item.
            if (!t.isEmpty()) box->setText(core::DateFromText(x)->toString(QStringLiteral("MM/dd/yyyy")));
        }
    }
    return true;
}

QString DocumentRows::boxText(int column) const {
    // Column 17 or more has no row and reads as empty, e.g. boxText(17) returns an empty string.
    return column + 1 < kRows ? txt_[column + 1]->text() : QString();
}

QString DocumentRows::listText(int column) const {
    return column + 1 < kRows ? cbo_[column + 1]->currentText() : QString();
}

void DocumentRows::showValue(int i, const QString& value) {
    // Takes a row index, not a column index as boxText does; rows outside 0 to 17 are ignored.
    if (i < 0 || i >= kRows) return;
    txt_[i]->setText(value);
    const QString up = value.toUpper();
    // With no match the drop-down keeps whatever was chosen before; the text box has already taken
    // the value.
    for (int item = 0; item < cbo_[i]->count(); ++item) {
        if (cbo_[i]->itemText(item).toUpper() == up) {
            cbo_[i]->setCurrentIndex(item);
            return;
        }
    }
}

void DocumentRows::txtFieldsChange(int i) {
    cbo_[i]->setCurrentIndex(-1);
}

void DocumentRows::cboFieldsClick(int i) {
    txt_[i]->clear();
}

QList<RowEntry> DocumentRows::userEntries() const {
    QList<RowEntry> rows;
    // Starts at column 2, past DocID and MainID, and stops before column rowCount().
    for (int c = 2; c < rowCount(); ++c)
        rows.append({columns_.at(c), boxText(c), listText(c)});
    return rows;
}

ui::OkCancel formButtons(QDialog* form, const QString& update, const QString& close,
                         ui::OkCancelOptions::Default enter, std::function<void()> onUpdate,
                         std::function<void()> onClose) {
    const ui::OkCancel pair = ui::okCancelButtons(form, std::move(onUpdate), std::move(onClose),
                                                  {.okCaption = update,
                                                   .cancelCaption = close,
                                                   .okName = QStringLiteral("cmdUpdate"),
                                                   .cancelName = QStringLiteral("cmdClose"),
                                                   .defaultButton = enter,
                                                   .autoDefault = false});
    // Both buttons get the drawn minimum width of 1215 twips, converted to pixels.
    for (QPushButton* b : {pair.ok, pair.cancel})
        b->setMinimumWidth(ui::twipsToPixels(1215));
    return pair;
}

} // namespace mirl::records
