#pragma once
// The address book dialog: the book's entries, from which the user adds
// recipients to the "To" line, or types names there. OK resolves every name
// of the line: an entry added from the list is that entry; a typed name that
// names several entries asks which (Check Names).

#include "workflow/AddressBook.h"

#include <QDialog>

#include <optional>

class QLabel;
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
    // Resolves the names of the "To" line and closes; stays open when the
    // user cancels the choice among several entries.
    void cmdOKClick();
    // The names of the "To" line as OK resolved them.
    const PickedRecipients& picked() const { return picked_; }

    // Shows the dialog modally; throws err::UserCancel when it is dismissed.
    static PickedRecipients pick(const AddressBook& book, const QString& title, QWidget* owner);

private:
    AddressBook book_;
    QList<Recipient> chosen_; // the entries put on the "To" line, in order
    PickedRecipients picked_;
};

// "Check Names": the entries one typed name stands for; the user picks one.
class frmCheckNames : public QDialog {
    Q_OBJECT
public:
    frmCheckNames(const QString& name, const QList<Recipient>& matches, QWidget* parent = nullptr);

    QLabel* lblPrompt;
    QTreeWidget* lstMatches;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Shows the dialog modally; none when it is cancelled.
    static std::optional<Recipient> choose(const QString& name, const QList<Recipient>& matches, QWidget* owner);

private:
    QList<Recipient> matches_;
};

} // namespace mirl::workflow
