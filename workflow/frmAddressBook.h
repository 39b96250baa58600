#pragma once
// The address book dialog: the book's entries, from which the user adds
// recipients to the "To" line, or types names there. OK resolves every name
// of the line against the book.

#include "workflow/AddressBook.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace mirl::workflow {

struct PickedRecipients {
    bool allResolved = true;
    // Resolved names carry their address; an unresolved one only its text.
    QList<Recipient> recipients;
};

class frmAddressBook : public QDialog {
    Q_OBJECT
public:
    frmAddressBook(const AddressBook& book, const QString& title, QWidget* parent = nullptr);

    QTreeWidget* lstEntries;
    QPushButton* cmdTo;
    QLineEdit* txtTo;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Adds the selected entries to the "To" line.
    void cmdToClick();
    // The names of the "To" line, resolved.
    PickedRecipients picked() const;

    // Shows the dialog modally; throws err::UserCancel when it is dismissed.
    static PickedRecipients pick(const AddressBook& book, const QString& title, QWidget* owner);

private:
    AddressBook book_;
};

} // namespace mirl::workflow
