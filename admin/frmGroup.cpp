/*
 * Runs the Group dialog: a group's name, description and permission flags, and the move of
 * accounts between the available and member lists, saved through GroupEditor under the accounts'
 * lock. Each list entry carries an account's ID and a tag in its item data; the tag is the
 * account's GrpID as listed, or 0 once the entry has been moved into the members. The constructor
 * lists every account as available; loadGroup replaces both lists with a stored group's members
 * and the accounts left over. The administration box checks and locks every other flag, and
 * closing the dialog refreshes the console once with the name in the box.
 */
#include "admin/frmGroup.h"

#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "core/accounts/AccountsLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::admin {
namespace {

// Item-data roles for the account's ID and its tag; they start above Qt::UserRole.
enum EntryRole { GroupUserIDRole = Qt::UserRole + 1, GroupTagRole };

// Runs `f` when the list gets the focus.
class OnFocusIn final : public QObject {
public:
    OnFocusIn(QObject* parent, std::function<void()> f) : QObject(parent), f_(std::move(f)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) f_();
        // Returning false lets the focus event still reach the list.
        return false;
    }

private:
    std::function<void()> f_;
};

// The entries to move, last to first, picked before any moves: taking the
// selected entry out would select the next one.
QList<QListWidgetItem*> chosen(QListWidget* list, bool all) {
    // The list runs from last to first. With three entries and the middle one selected: all=false
    // gives only the middle one, and all=true gives entries 2, 1, 0. The lists allow one selection
    // only, so without all there is at most one entry.
    QList<QListWidgetItem*> out;
    for (int i = list->count() - 1; i >= 0; --i)
        if (all || list->item(i)->isSelected()) out << list->item(i);
    return out;
}

} // namespace

frmGroup::frmGroup(AdminSession& session, frmManager* console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      session_(session), console_(console), editor_(session) {
    setObjectName(QStringLiteral("frmGroup"));
    setWindowTitle(QStringLiteral("Group"));

    // The layout and focus order need every widget, so the builders run first and connectControls
    // runs last.
    buildNames();
    buildPrivileges();
    buildMembers();
    layOut(buildButtons());
    setFocusOrder();
    connectControls();

    // Loading.
    ListUsers();
    EnableAdd();
    EnableRemove();
}

// The name and description boxes with their labels.
void frmGroup::buildNames() {
    Label1 = new QLabel(QStringLiteral("Group Name:"), this);
    txtGrpName = new QLineEdit(this);
    txtGrpName->setObjectName(QStringLiteral("txtGrpName"));
    txtGrpName->setMaxLength(25);
    Label2 = new QLabel(QStringLiteral("Description:"), this);
    txtGrpDesc = new QLineEdit(this);
    txtGrpDesc->setObjectName(QStringLiteral("txtGrpDesc"));
    txtGrpDesc->setMaxLength(50);
    for (QLineEdit* box : {txtGrpName, txtGrpDesc}) {
        ui::selectAllOnFocus(box);
        ui::trimOnFocusOut(box);
    }
}

// The "Privilege:" frame: a box per permission flag, Clear All and Select All.
void frmGroup::buildPrivileges() {
    Frame1 = new QGroupBox(QStringLiteral("Privilege:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* flags = new QGridLayout(Frame1);
    for (int i = 0; i < groups::kFlagCount; ++i) {
        const groups::FlagDef& f = groups::flagTable()[i];
        chk[i] = new QCheckBox(QString::fromLatin1(f.caption), Frame1);
        chk[i]->setObjectName(QString::fromLatin1(f.box));
        // The flags fill rows of three: flag 4 goes to row 1, column 1. The buttons' row 5 stays
        // below them only while there are at most fifteen flags.
        flags->addWidget(chk[i], i / 3, i % 3);
    }
    // The first flag in the table is the administration box that adminClicked watches.
    chkAdmin = chk[0];
    cmdClrPriv = new QPushButton(QStringLiteral("Clear All"), Frame1);
    cmdClrPriv->setObjectName(QStringLiteral("cmdClrPriv"));
    cmdSelectAll = new QPushButton(QStringLiteral("Select All"), Frame1);
    cmdSelectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    for (QPushButton* b : {cmdClrPriv, cmdSelectAll})
        b->setAutoDefault(false);
    auto* flagButtons = new QHBoxLayout;
    flagButtons->addStretch();
    flagButtons->addWidget(cmdClrPriv);
    flagButtons->addWidget(cmdSelectAll);
    flags->addLayout(flagButtons, 5, 0, 1, 3);
}

// The available and member lists and the buttons that move accounts between
// them.
void frmGroup::buildMembers() {
    Label3 = new QLabel(QStringLiteral("Available Users"), this);
    lvwUsers = new QListWidget(this);
    lvwUsers->setObjectName(QStringLiteral("lvwUsers"));
    Label4 = new QLabel(QStringLiteral("Members"), this);
    lvwMembers = new QListWidget(this);
    lvwMembers->setObjectName(QStringLiteral("lvwMembers"));
    for (QListWidget* list : {lvwUsers, lvwMembers}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
        list->setMinimumHeight(120);
    }
    const auto mover = [this](const char* name, const char* caption, const char* tip) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(tip));
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = mover("cmdAdd", ">", "Add User");
    cmdAddAll = mover("cmdAddAll", ">>", "Add all user");
    cmdRemove = mover("cmdRemove", "<", "Remove User");
    cmdRemoveAll = mover("cmdRemoveAll", "<<", "Remove all user");
}

// OK (off until the group has a name) and Close; returns their row.
QLayout* frmGroup::buildButtons() {
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { AddGroup(); }, {},
                                                      {.okCaption = QStringLiteral("&OK"),
                                                       .cancelCaption = QStringLiteral("Cl&ose"),
                                                       .okName = QStringLiteral("cmdCreate"),
                                                       .cancelName = QStringLiteral("cmdClose"),
                                                       .autoDefault = false});
    cmdCreate = okCancel.ok;
    // OK stays off until the name box has text; connectControls turns it on, including when
    // loadGroup sets a stored name.
    cmdCreate->setEnabled(false);
    cmdClose = okCancel.cancel;
    return okCancel.row();
}

// Names above the privileges, the lists below them, then the buttons' row.
void frmGroup::layOut(QLayout* buttons) {
    auto* names = new QGridLayout;
    names->addWidget(Label1, 0, 0);
    names->addWidget(txtGrpName, 0, 1);
    names->addWidget(Label2, 1, 0);
    names->addWidget(txtGrpDesc, 1, 1);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {cmdAdd, cmdAddAll, cmdRemove, cmdRemoveAll})
        moves->addWidget(b);
    moves->addStretch();
    auto* available = new QVBoxLayout;
    available->addWidget(Label3);
    available->addWidget(lvwUsers);
    auto* members = new QVBoxLayout;
    members->addWidget(Label4);
    members->addWidget(lvwMembers);
    auto* lists = new QHBoxLayout;
    lists->addLayout(available, 1);
    lists->addLayout(moves);
    lists->addLayout(members, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(names);
    layout->addWidget(Frame1);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Focus order: name, description, the boxes, the flag buttons, the member
// list, the move buttons, the available list, OK, Close.
void frmGroup::setFocusOrder() {
    QList<QWidget*> order{txtGrpName, txtGrpDesc};
    for (QCheckBox* c : chk)
        order << c;
    // The member list comes before the move buttons and the available list after them.
    order << cmdClrPriv << cmdSelectAll << lvwMembers << cmdAdd << cmdAddAll << cmdRemove << cmdRemoveAll
          << lvwUsers << cmdCreate << cmdClose;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void frmGroup::connectControls() {
    connect(txtGrpName, &QLineEdit::textChanged, this,
            [this](const QString& t) { cmdCreate->setEnabled(!t.isEmpty()); });
    connect(chkAdmin, &QCheckBox::toggled, this, [this] { adminClicked(); });
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] { SelectAll(); });
    connect(cmdClrPriv, &QPushButton::clicked, this, [this] { ClearAll(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { AddUsers(false); });
    connect(cmdAddAll, &QPushButton::clicked, this, [this] { AddUsers(true); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { RemoveUsers(false); });
    connect(cmdRemoveAll, &QPushButton::clicked, this, [this] { RemoveUsers(true); });
    connect(lvwUsers, &QListWidget::itemDoubleClicked, this, [this] { AddUsers(false); });
    connect(lvwMembers, &QListWidget::itemDoubleClicked, this, [this] { RemoveUsers(false); });
    // The filter is parented to the dialog, so it lives as long as the dialog; each time the
    // member list gets the focus, the move buttons are worked out again.
    lvwMembers->installEventFilter(new OnFocusIn(this, [this] {
        EnableAdd();
        EnableRemove();
    }));
}

// The item is not yet in any list; the caller adds it.
QListWidgetItem* frmGroup::entry(int userID, const QString& name, int tag) {
    auto* item = new QListWidgetItem(name);
    item->setData(GroupUserIDRole, userID);
    item->setData(GroupTagRole, tag);
    return item;
}

void frmGroup::ListUsers() {
    const ui::BusyScope busy;
    const core::Result<QList<groups::UserEntry>> users = editor_.ListUsers();
    windowhost::settle(users.outcome);
    // An empty or failed read leaves the available list as it was, without clearing it.
    if (users.value.isEmpty()) return;
    lvwUsers->clear();
    for (const groups::UserEntry& u : users.value)
        lvwUsers->addItem(entry(u.UserID, u.UserName, u.GrpID));
}

bool frmGroup::loadGroup(int grpID) {
    // Both lists are cleared first, so a group that cannot be opened leaves them empty and returns
    // false; the boxes keep their text.
    lvwUsers->clear();
    lvwMembers->clear();
    const std::optional<GroupEditor::Opened> g = editor_.open(grpID);
    if (g) {
        txtGrpName->setText(g->group.GrpName);
        txtGrpDesc->setText(g->group.GrpDesc);
        // Administration comes first: checking it checks and locks the rest.
        for (int i = 0; i < groups::kFlagCount; ++i)
            if (g->group.flags[i]) chk[i]->setChecked(true);
        for (const groups::UserEntry& u : g->members)
            lvwMembers->addItem(entry(u.UserID, u.UserName, u.GrpID));
        for (const groups::UserEntry& u : g->available)
            lvwUsers->addItem(entry(u.UserID, u.UserName, u.GrpID));
    }
    EnableAdd();
    EnableRemove();
    return g.has_value();
}

void frmGroup::adminClicked() {
    if (chkAdmin->isChecked()) {
        SelectAll();
        DisableAll();
    } else {
        // ClearAll unchecks every box and makes the other boxes usable again.
        ClearAll();
    }
}

// Checking the administration box fires adminClicked, which runs this again and then locks the
// other boxes, so Select All always ends with them checked and disabled.
void frmGroup::SelectAll() {
    for (QCheckBox* c : chk)
        c->setChecked(true);
}

void frmGroup::ClearAll() {
    for (QCheckBox* c : chk)
        c->setChecked(false);
    // Unchecking the administration box here calls back into ClearAll through adminClicked; that
    // nested call finds the boxes already clear and only enables them.
    EnableAll();
}

void frmGroup::DisableAll() {
    // Index 0 is skipped so the administration box stays usable and can undo the lock.
    for (int i = 1; i < groups::kFlagCount; ++i)
        chk[i]->setEnabled(false);
    cmdSelectAll->setEnabled(false);
}

void frmGroup::EnableAll() {
    for (int i = 1; i < groups::kFlagCount; ++i)
        chk[i]->setEnabled(true);
    cmdSelectAll->setEnabled(true);
}

// One value per box, in the order of the flag table.
groups::Flags frmGroup::GetPerm() const {
    groups::Flags f{};
    for (int i = 0; i < groups::kFlagCount; ++i)
        f[i] = chk[i]->isChecked();
    return f;
}

void frmGroup::EnableAdd() {
    const bool any = lvwUsers->count() > 0;
    cmdAdd->setEnabled(any);
    cmdAddAll->setEnabled(any);
}

void frmGroup::EnableRemove() {
    const bool any = lvwMembers->count() > 0;
    cmdRemove->setEnabled(any);
    cmdRemoveAll->setEnabled(any);
}

void frmGroup::AddUsers(bool all) {
    try {
        // Both Add buttons need a selected available entry; without one nothing moves.
        if (!lvwUsers->currentItem() || !lvwUsers->currentItem()->isSelected()) return;
        for (QListWidgetItem* item : chosen(lvwUsers, all)) {
            // An account moved in carries no group of its own.
            lvwMembers->addItem(entry(item->data(GroupUserIDRole).toInt(), item->text(), 0));
            // The row is looked up again for each entry because taking one out shifts the rows
            // after it.
            delete lvwUsers->takeItem(lvwUsers->row(item));
        }
        EnableAdd();
        EnableRemove();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("AddUsers"), e);
    }
}

void frmGroup::RemoveUsers(bool all) {
    const ui::BusyScope busy;
    try {
        for (QListWidgetItem* item : chosen(lvwMembers, all)) {
            lvwUsers->addItem(
                entry(item->data(GroupUserIDRole).toInt(), item->text(), item->data(GroupTagRole).toInt()));
            delete lvwMembers->takeItem(lvwMembers->row(item));
        }
        EnableAdd();
        EnableRemove();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("RmvUsers"), e);
    }
}

void frmGroup::AddGroup() {
    // Member IDs and the available entries with their tags are gathered before the locked run, so
    // edits made during the wait do not change what is saved.
    QList<int> members;
    for (int i = 0; i < lvwMembers->count(); ++i)
        members << lvwMembers->item(i)->data(GroupUserIDRole).toInt();
    QList<groups::UserEntry> available;
    for (int i = 0; i < lvwUsers->count(); ++i) {
        const QListWidgetItem* item = lvwUsers->item(i);
        available.append(
            {item->data(GroupUserIDRole).toInt(), item->text(), item->data(GroupTagRole).toInt()});
    }
    const QString name = txtGrpName->text(), description = txtGrpDesc->text();
    const groups::Flags flags = GetPerm();
    // Saved once another station's change of the accounts is over: the
    // dialog shows the wait, which can be left.
    db::runLocked(
        session_.link.sharedConn(), accounts::accountsLock(this),
        [this, name, description, flags, members, available] {
            const ui::BusyScope busy;
            return editor_.AddGroup(name, description, flags, members, available);
        },
        [this](const core::Result<GroupEditor::Saved>& saved) {
            windowhost::settle(saved.outcome);
            // A taken name is selected so it can be typed over; only a saved group closes the
            // dialog, and any other outcome leaves it open.
            if (saved.value == GroupEditor::Saved::NameTaken) txtGrpName->selectAll();
            if (saved.value == GroupEditor::Saved::Yes) accept();
        },
        [](const MirlError& e) {
            // Left by the user: the dialog stays as it was, to save again.
            if (e.number() != err::DialogCancelled) windowhost::settle(GroupEditor::AddGroupFailed(e));
        });
}

void frmGroup::done(int r) {
    // The flag makes the console refresh once, even if done runs again; the refresh uses the name
    // in the box whether or not the group was saved.
    if (!closing_) {
        closing_ = true;
        if (console_) console_->RefreshList(txtGrpName->text());
    }
    QDialog::done(r);
}

} // namespace mirl::admin
