/*
 * Lists the roles of the workflow's start document and lets the user give each one recipients from
 * the mail session's address book. The constructor builds the controls and then calls Form_Load,
 * which fills the list from the shared WorkflowState. Selecting a role calls RoleListClick, which
 * opens "To...". cmdToClick picks recipients, stores them on the role and records their names in
 * RoleNames; once every role has text, OK opens. The caller learns the outcome only from
 * WFRolesAssigned, which only cmdOKClick sets.
 */
#include "workflow/frmRoles.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "workflow/WorkflowClient.h"
#include "workflow/frmAddressBook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::workflow {

frmRoles::frmRoles(WorkflowState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setObjectName(QStringLiteral("frmRoles"));
    setWindowTitle(QStringLiteral("Assign Roles"));
    // CustomizeWindowHint limits the frame to the hints listed: a title bar and a close button,
    // with no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const int em = fontMetrics().averageCharWidth();

    auto* outer = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Please assign recipients for the selected roles:"));
    outer->addWidget(Label1);
    RoleList = new QListWidget;
    RoleList->setMinimumSize(em * 48, fontMetrics().height() * 8);
    outer->addWidget(RoleList, 1);

    auto* toRow = new QHBoxLayout;
    cmdTo = new QPushButton(QStringLiteral("T&o..."));
    DisplayName = new QLineEdit;
    DisplayName->setReadOnly(true);
    toRow->addWidget(cmdTo);
    toRow->addWidget(DisplayName, 1);
    outer->addLayout(toRow);

    // OK runs cmdOKClick, Cancel keeps its default handling, and neither button is made the
    // default.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); }, {},
                                                      {.defaultButton = ui::OkCancelOptions::Default::None});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    for (QPushButton* b : {cmdOK, cmdCancel})
        b->setMinimumWidth(em * 12);
    outer->addLayout(okCancel.row());
    // "To..." waits for a role to be selected, and OK waits for every role to have recipients.
    cmdTo->setEnabled(false);
    cmdOK->setEnabled(false);

    // A role is chosen when the user selects it (click or keys); the list
    // taking the focus makes its first row current without choosing it.
    connect(RoleList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = RoleList->selectedItems();
        if (!chosen.isEmpty()) RoleListClick(RoleList->row(chosen.first()));
    });
    connect(RoleList, &QListWidget::itemDoubleClicked, this, [this] { cmdToClick(); });
    connect(cmdTo, &QPushButton::clicked, this, [this] { cmdToClick(); });
    Form_Load();
}

void frmRoles::Form_Load() {
    // Cleared first, so closing by Cancel or the close button leaves it false.
    st_.WFRolesAssigned = false;
    // The scope keeps the busy state for the whole load; the catch clears it before the message
    // box.
    ui::BusyScope busy;
    try {
        if (!st_.WFDocument)
            throw MirlError(mirl::err::ObjectNotSet, QStringLiteral("frmRoles"),
                            QStringLiteral("No workflow template was chosen."));
        const QList<FlowRole>& roles = st_.WFDocument->roles();
        for (const FlowRole& r : roles)
            RoleList->addItem(r.name);
        // Entry 0 is unused and entries 1..n follow the role rows. For example, 3 roles give 5
        // empty entries, of which 1..3 are used. On failure the list stays empty.
        RoleNames = QStringList(int(roles.size()) + 2);
    } catch (...) {
        ui::setBusy(false);
        ui::MsgBox(currentError(QStringLiteral("frmRoles"), QStringLiteral("Unknown error")).description(),
                   ui::vbOKOnly, ui::programTitle());
    }
}

namespace {

// The addresses behind the names (two entries may share a name).
QString addressesOf(const RecipientList& list) {
    QStringList out;
    for (const Recipient& r : list.resolved())
        out << r.address;
    return out.join(QStringLiteral("; "));
}

} // namespace

void frmRoles::RoleListClick(int index) {
    RoleIndex = index;
    cmdTo->setEnabled(true);
    // value() gives an empty string past the end, so a role with no recipients yet shows a blank
    // line.
    const QString text = RoleNames.value(RoleIndex + 1);
    DisplayName->setText(text);
    // The address tooltip is shown only for a role that already has names and whose row is still
    // within the document's roles.
    const bool known = !text.isEmpty() && st_.WFDocument && index < st_.WFDocument->roles().size();
    DisplayName->setToolTip(known ? addressesOf(st_.WFDocument->roles().at(index).recipients) : QString());
}

void frmRoles::cmdToClick() {
    // Without a document or a mail session there is nothing to assign, so the click does nothing.
    if (!st_.WFDocument || !st_.MailSession) return;
    try {
        QList<FlowRole>& roles = st_.WFDocument->roles();
        const PickedRecipients picked =
            frmAddressBook::pick(st_.MailSession->addressBook(), QStringLiteral("Global Address Book"), this);
        // If any picked entry is unresolved, the role keeps what it had and the displayed text is
        // not changed.
        if (!picked.allResolved) {
            ui::MsgBox(QStringLiteral("Unable to resolve address for one or more specified recipients"),
                       ui::vbOKOnly, ui::programTitle());
            return;
        }
        QStringList names;
        for (const Recipient& r : picked.recipients)
            names << r.name;
        // The display names are joined with "; ", so two picks give "A; B".
        const QString text = names.join(QStringLiteral("; "));
        DisplayName->setText(text);
        // The index is checked only after the text is shown, so an out-of-range role still shows
        // the names but stores nothing.
        if (RoleIndex < 0 || RoleIndex >= roles.size())
            throw MirlError(9, QStringLiteral("frmRoles"), QStringLiteral("Subscript out of range"));
        // The entries chosen go to the role as they are: two entries may
        // share a display name.
        RecipientList& list = roles[RoleIndex].recipients;
        // The picked entries go into the role's list, and the whole list is then resolved against
        // the address book to fill the addresses.
        list.addRecipients(picked.recipients);
        list.resolve(st_.MailSession->addressBook());
        DisplayName->setToolTip(addressesOf(list));
        RoleNames[RoleIndex + 1] = text;
        bool all = true;
        // Checks entries 1..n. For example, with 2 roles and RoleNames ["", "A", "", ""], entry 2
        // is empty, so OK stays closed. Nothing here ever closes OK again.
        for (int i = 1; i <= roles.size(); ++i)
            all = all && !RoleNames.value(i).isEmpty();
        if (all) {
            cmdOK->setEnabled(true);
            cmdOK->setFocus();
        }
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("frmRoles"), QStringLiteral("Unknown error"));
        // Cancelling the address book returns silently; any other failure gets the generic
        // message.
        if (e.number() == err::UserCancel) return;
        ui::MsgBox(QStringLiteral("Unable to set role for specified recipient"));
    }
}

void frmRoles::cmdOKClick() {
    // frmStartProps reads this flag after the window closes to open its Start button.
    st_.WFRolesAssigned = true;
    accept();
}

} // namespace mirl::workflow
