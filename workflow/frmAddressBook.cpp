/*
 * Two modal dialogs that turn names into address-book recipients. frmAddressBook lists the book's
 * entries. cmdToClick appends the selected entries' names to the "To" line and records those
 * entries in chosen_, in order. cmdOKClick splits the line on semicolons and resolves each name in
 * turn: first against chosen_, where each chosen entry can be used once, then through the book's
 * matches, opening frmCheckNames when several entries match. pick turns a dismissed dialog into
 * err::UserCancel; choose returns the entry on the row the user left current.
 */
#include "workflow/frmAddressBook.h"

#include "platform/base/MirlError.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "workflow/WorkflowClient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirl::workflow {

frmAddressBook::frmAddressBook(const AddressBook& book, const QString& title, QWidget* parent)
    : QDialog(parent), book_(book) {
    setObjectName(QStringLiteral("frmAddressBook"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const int em = fontMetrics().averageCharWidth();

    auto* outer = new QVBoxLayout(this);
    lstEntries = new QTreeWidget;
    lstEntries->setRootIsDecorated(false);
    lstEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstEntries->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("E-mail Address")});
    lstEntries->setColumnWidth(0, em * 28);
    lstEntries->setMinimumSize(em * 64, fontMetrics().height() * 14);
    // Rows are made in the order of book.entries(), so row i is entry i. cmdToClick maps selected
    // rows back to entries by that index, so the list must not be sorted or filtered.
    for (const Recipient& r : book.entries()) {
        auto* item = new QTreeWidgetItem(lstEntries, {r.name, r.address});
        item->setToolTip(1, r.address);
    }
    outer->addWidget(lstEntries, 1);

    auto* toRow = new QHBoxLayout;
    cmdTo = new QPushButton(QStringLiteral("T&o ->"));
    txtTo = new QLineEdit;
    toRow->addWidget(cmdTo);
    toRow->addWidget(txtTo, 1);
    outer->addLayout(toRow);

    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); });
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    outer->addLayout(okCancel.row());

    connect(cmdTo, &QPushButton::clicked, this, [this] { cmdToClick(); });
    // A double-click adds every selected row, not only the one clicked, just as the "To" button
    // does.
    connect(lstEntries, &QTreeWidget::itemDoubleClicked, this, [this] { cmdToClick(); });
}

void frmAddressBook::cmdToClick() {
    QStringList names;
    // Text already on the line is kept and the new names are appended: "Ann" plus selected Bob and
    // Cy gives "Ann; Bob; Cy".
    const QString current = txtTo->text().trimmed();
    if (!current.isEmpty()) names << current;
    for (int i = 0; i < lstEntries->topLevelItemCount(); ++i) {
        if (!lstEntries->topLevelItem(i)->isSelected()) continue;
        const Recipient& entry = book_.entries().at(i);
        names << entry.name;
        // chosen_ keeps each added entry even if the user later erases its name from the line;
        // cmdOKClick uses only the entries whose name is still there.
        chosen_ << entry;
    }
    txtTo->setText(names.join(QStringLiteral("; ")));
}

void frmAddressBook::cmdOKClick() {
    PickedRecipients out;
    // This is a working copy, so each chosen entry satisfies one name only. Two different entries
    // both named "Lee", added from the list, resolve the two "Lee"s on the line to those two
    // entries, in the order they were chosen.
    QList<Recipient> unused = chosen_;
    // SkipEmptyParts drops ";;" gaps, and the check below drops parts made only of spaces.
    for (const QString& part : txtTo->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty()) continue;
        // A name put there from the list stands for the entry chosen, not
        // for the first entry that carries that name.
        const auto it = std::find_if(unused.begin(), unused.end(),
                                     [&](const Recipient& r) { return r.name == name; });
        if (it != unused.end()) {
            out.recipients << *it;
            unused.erase(it);
            continue;
        }
        const QList<Recipient> found = book_.matches(name);
        if (found.size() == 1) {
            out.recipients << found.first();
        } else if (found.isEmpty()) {
            // A name that matches nothing still goes out, with an empty address, and clears
            // allResolved. The dialog closes anyway and leaves that case to the caller.
            out.allResolved = false;
            out.recipients << Recipient{name, QString()};
        } else {
            const std::optional<Recipient> one = frmCheckNames::choose(name, found, this);
            if (!one) {
                // Cancelling the choice abandons the whole pass: picked_ is untouched, the dialog
                // stays open, and the next OK starts over from the line.
                txtTo->setFocus();
                return;
            }
            // The choice is added to chosen_, so if a later name's choice is cancelled and OK is
            // pressed again, this name is found there at the first step and is not asked about
            // twice.
            chosen_ << *one; // asked once
            out.recipients << *one;
        }
    }
    // picked_ is set only after a full pass over the line.
    picked_ = out;
    accept();
}

PickedRecipients frmAddressBook::pick(const AddressBook& book, const QString& title, QWidget* owner) {
    frmAddressBook dialog(book, title, owner);
    // Any result other than Accepted, whether from Cancel or the title-bar close, becomes a thrown
    // UserCancel, so callers never get an empty pick for a dismissal.
    if (ui::execModal(dialog) != QDialog::Accepted)
        throw MirlError(err::UserCancel, QStringLiteral("AddressBook"),
                        QStringLiteral("The user cancelled."));
    return dialog.picked();
}

frmCheckNames::frmCheckNames(const QString& name, const QList<Recipient>& matches, QWidget* parent)
    : QDialog(parent), matches_(matches) {
    setObjectName(QStringLiteral("frmCheckNames"));
    setWindowTitle(QStringLiteral("Check Names"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const int em = fontMetrics().averageCharWidth();

    auto* outer = new QVBoxLayout(this);
    lblPrompt = new QLabel(QStringLiteral("More than one entry matches \"%1\". Choose the one you mean:").arg(name));
    lblPrompt->setWordWrap(true);
    outer->addWidget(lblPrompt);
    lstMatches = new QTreeWidget;
    lstMatches->setRootIsDecorated(false);
    lstMatches->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("E-mail Address")});
    lstMatches->setColumnWidth(0, em * 28);
    lstMatches->setMinimumSize(em * 64, fontMetrics().height() * 8);
    for (const Recipient& r : matches)
        new QTreeWidgetItem(lstMatches, {r.name, r.address});
    // The first match is current from the start, so OK without a click picks the first entry.
    lstMatches->setCurrentItem(lstMatches->topLevelItem(0));
    outer->addWidget(lstMatches, 1);

    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { accept(); });
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    for (QPushButton* b : {cmdOK, cmdCancel})
        b->setMinimumWidth(em * 12);
    outer->addLayout(okCancel.row());

    connect(lstMatches, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
}

std::optional<Recipient> frmCheckNames::choose(const QString& name, const QList<Recipient>& matches,
                                               QWidget* owner) {
    frmCheckNames dialog(name, matches, owner);
    if (ui::execModal(dialog) != QDialog::Accepted) return std::nullopt;
    // The current row indexes matches_, which was listed in the same order; with an empty match
    // list there is no current item, the row is -1 and the result is none.
    const int row = dialog.lstMatches->indexOfTopLevelItem(dialog.lstMatches->currentItem());
    if (row < 0) return std::nullopt;
    return dialog.matches_.at(row);
}

} // namespace mirl::workflow
