/*
 * Runs the user-account manager: a tree of accounts beside a form for the selected account's
 * fields, with Add and Edit buttons whose captions and actions switch between modes. Selecting a
 * node reads the account through UserManager and records what was shown; Add or Edit unlock the
 * fields and turn the buttons into Cancel and Update. Update checks the entries, hashes any typed
 * password aside, and saves under the accounts' lock, with the reply coming back through
 * afterSave. Delete confirms and then deletes under the same lock. PwdTyped, shownGroupIndex_ and
 * shownStateId_ tell the save what the user actually changed.
 */
#include "shell/frmUsers.h"
#include "platform/ui/SelectOnFocus.h"

#include "core/Session.h"
#include "core/accounts/AccountsLock.h"
#include "platform/ui/Busy.h"
#include "windowhost/HashAside.h"
#include "shell/AccountEntries.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace mirl::shell {
namespace {

// The root's key is kRootKey, and each account's key is "U" followed by its UserID, so key.mid(1)
// yields the ID; for example, "U42" gives 42.
const QString kRootKey = QStringLiteral("Root");
const QString kAdd = QStringLiteral("&Add");
const QString kCancel = QStringLiteral("Cancel");
const QString kEdit = QStringLiteral("&Edit");
const QString kUpdate = QStringLiteral("&Update");

// These are the button-group IDs of the status radios. checkedId returns -1 when neither is
// checked, a state selectState allows.
constexpr int kStateActive = 1;
constexpr int kStateDisabled = 0;

// A null node yields an empty key, which matches neither the root nor any account.
QString keyOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, Qt::UserRole).toString() : QString();
}

} // namespace

frmUsers::frmUsers(core::Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      manager_(session) {
    setObjectName(QStringLiteral("frmUsers"));
    setWindowTitle(QStringLiteral("User Account"));

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setMinimumSize(180, 260);

    // The fields and buttons must exist before connectControls wires them, and LoadUsers comes
    // last because it fills the tree and the group list.
    buildUserInformation();
    buildButtons();
    connectControls();

    // Loading.
    LoadUsers();
}

// The user's name, full name, password twice, group and status.
void frmUsers::buildUserInformation() {
    Frame1 = new QGroupBox(QStringLiteral("User Information:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Each call creates a label and a line edit inside Frame1 and writes both into the members
    // passed by reference.
    const auto box = [this](QLineEdit*& edit, QLabel*& label, const char* name, const char* caption) {
        label = new QLabel(QString::fromLatin1(caption), Frame1);
        edit = new QLineEdit(Frame1);
        edit->setObjectName(QString::fromLatin1(name));
        ui::selectAllOnFocus(edit);
    };
    box(txtUserName, lblUserName, "txtUserName", "User Name:");
    box(txtFullName, lblFullName, "txtFullName", "Full Name:");
    box(txtPassword, lblPassword, "txtPassword", "Password:");
    box(txtConfirm, lblConfirm, "txtConfirm", "Confirm Password:");
    // Typing limits only: a longer stored name or password hash shows whole.
    txtUserName->setValidator(new accounts::NoBlanksValidator(15, txtUserName));
    txtFullName->setMaxLength(50);
    for (QLineEdit* pwd : {txtPassword, txtConfirm}) {
        pwd->setEchoMode(QLineEdit::Password);
        // The password boxes get the same validator with 32, where the user name gets 15.
        pwd->setValidator(new accounts::NoBlanksValidator(32, pwd));
    }
    // txtID never shows. It holds the ID of the account on show; when it is empty, Edit does
    // nothing.
    txtID = new QLineEdit(Frame1);
    txtID->setObjectName(QStringLiteral("txtID"));
    txtID->hide();

    Frame2 = new QGroupBox(QStringLiteral("Groups:"), Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    cboGroup = new QComboBox(Frame2);
    cboGroup->setObjectName(QStringLiteral("cboGroup"));
    cboGroup->setEditable(false);
    (new QVBoxLayout(Frame2))->addWidget(cboGroup);

    Frame3 = new QGroupBox(QStringLiteral("Status"), Frame1);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    optActive = new QRadioButton(QStringLiteral("Active"), Frame3);
    optActive->setObjectName(QStringLiteral("optActive"));
    optDisabled = new QRadioButton(QStringLiteral("Disabled"), Frame3);
    optDisabled->setObjectName(QStringLiteral("optDisabled"));
    // The group lets the chosen status be read as 1 or 0 through checkedId.
    states_ = new QButtonGroup(this);
    states_->addButton(optActive, kStateActive);
    states_->addButton(optDisabled, kStateDisabled);
    auto* stateLayout = new QHBoxLayout(Frame3);
    stateLayout->addWidget(optActive);
    stateLayout->addWidget(optDisabled);

    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(lblUserName, 0, 0);
    grid->addWidget(txtUserName, 0, 1);
    grid->addWidget(lblFullName, 1, 0);
    grid->addWidget(txtFullName, 1, 1);
    grid->addWidget(lblPassword, 2, 0);
    grid->addWidget(txtPassword, 2, 1);
    grid->addWidget(lblConfirm, 3, 0);
    grid->addWidget(txtConfirm, 3, 1);
    grid->addWidget(Frame2, 4, 0, 1, 2);
    grid->addWidget(Frame3, 5, 0, 1, 2);
}

// Add, Edit, Delete and Close, and the window's layout.
void frmUsers::buildButtons() {
    const auto button = [this](const char* name, const char* caption, const char* tip) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(tip));
        // Auto-default is off, so focus alone never makes a button the Enter target; AddUser,
        // cmdEditClick and finishSave set the default explicitly.
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button("cmdAdd", "&Add", "Add new user");
    cmdEdit = button("cmdEdit", "&Edit", "Edit current user");
    cmdDelete = button("cmdDelete", "&Delete", "Edit current user");
    cmdClose = button("cmdClose", "Close", "Close User screen");
    cmdEdit->setEnabled(false);
    cmdDelete->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete, cmdClose})
        buttons->addWidget(b);
    auto* right = new QVBoxLayout;
    right->addWidget(Frame1);
    right->addStretch();
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(TreeView1);
    layout->addLayout(right);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmUsers::connectControls() {
    // Only user edits mark a password as typed, because textEdited does not fire for setText;
    // filling in a stored value therefore never counts as typing.
    for (QLineEdit* pwd : {txtPassword, txtConfirm})
        connect(pwd, &QLineEdit::textEdited, this, [this] { PwdTyped = true; });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEditClick(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdCloseClick(); });
    // A node is shown when the user selects it, by mouse or keyboard, and
    // again when the selected node is clicked.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
        // quietTree_ silences this signal while the tree is rebuilt or reset in code.
        if (quietTree_ || !node) return;
        // A change made with a mouse button down remembers the node, so the click that follows it
        // does not show the node a second time. A keyboard change leaves the remembered node null.
        changedByPress_ = QApplication::mouseButtons() != Qt::NoButton ? node : nullptr;
        NodeClick(node);
    });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        // Clicking the current node changes nothing in the tree, so only this handler shows it
        // again.
        const bool shown = node == changedByPress_;
        changedByPress_ = nullptr;
        if (!shown) NodeClick(node);
    });
}

frmUsers::~frmUsers() = default;

QTreeWidgetItem* frmUsers::rootNode() const {
    return TreeView1->topLevelItemCount() > 0 ? TreeView1->topLevelItem(0) : nullptr;
}

// Searches the root's children one by one for the key "U<ID>"; returns null when there is no root
// or no such account.
QTreeWidgetItem* frmUsers::accountNode(int userID) const {
    QTreeWidgetItem* root = rootNode();
    if (!root) return nullptr;
    const QString key = QStringLiteral("U") + QString::number(userID);
    for (int i = 0; i < root->childCount(); ++i)
        if (keyOf(root->child(i)) == key) return root->child(i);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Fields

void frmUsers::setFieldsEnabled(bool on) {
    Frame1->setEnabled(on);
    // The boxes look pressed in while they cannot be typed into.
    const QColor base = QApplication::palette().color(on ? QPalette::Base : QPalette::Light);
    for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm}) {
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, base);
        edit->setPalette(p);
    }
}

void frmUsers::fillGroups(const QList<accounts::Group>& groups) {
    cboGroup->clear();
    for (const accounts::Group& g : groups) {
        // Each group's ID is stored as its item data, which selectGroup searches and selectedGroup
        // reads. The tooltip tells administrator groups from the others.
        cboGroup->addItem(g.GrpName, g.GrpID);
        cboGroup->setItemData(cboGroup->count() - 1,
                              g.admin ? QStringLiteral("Administrator has complete and unrestricted access.")
                                      : QStringLiteral("User has the ability to Add/View documents"),
                              Qt::ToolTipRole);
    }
    // No group: the administration program's empty entry.
    cboGroup->addItem(QString(), 0);
}

void frmUsers::selectGroup(int grpID) {
    int at = cboGroup->findData(grpID);
    // A group that is no longer listed shows as no group; it is kept unless
    // the user chooses another.
    if (at < 0) at = cboGroup->findData(0);
    cboGroup->setCurrentIndex(at);
}

int frmUsers::selectedGroup() const {
    // No current item counts as group 0, the same as the empty entry.
    return cboGroup->currentIndex() < 0 ? 0 : cboGroup->currentData().toInt();
}

void frmUsers::selectState(std::optional<bool> active) {
    // Exclusivity is turned off while the radios are set so that both can be left unchecked:
    // nullopt clears both, true checks Active and false checks Disabled.
    states_->setExclusive(false);
    optActive->setChecked(active.has_value() && *active);
    optDisabled->setChecked(active.has_value() && !*active);
    states_->setExclusive(true);
}

void frmUsers::rememberShown() {
    // AddUpdateUser compares the current selection against this snapshot to tell whether the user
    // chose a group or a status.
    shownGroupIndex_ = cboGroup->currentIndex();
    shownStateId_ = states_->checkedId();
}

void frmUsers::ClearFields() {
    for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm})
        edit->clear();
    // Cleared fields preselect defaultGroup_ and Active, and the snapshot is retaken so these
    // defaults do not count as chosen.
    selectGroup(defaultGroup_);
    selectState(true);
    PwdTyped = false;
    rememberShown();
}

void frmUsers::EnableControls() {
    setFieldsEnabled(true);
    // Clearing txtID leaves no account ID for the next save.
    txtID->clear();
    ClearFields();
}

void frmUsers::DisableControls() {
    setFieldsEnabled(false);
}

// ---------------------------------------------------------------------------
// The tree

void frmUsers::LoadUsers() {
    // The fields are locked and the tree is rebuilt quietly, so clearing it and adding the root
    // trigger no NodeClick.
    PwdTyped = false;
    DisableControls();
    ui::BusyScope busy;
    quietTree_ = true;
    TreeView1->clear();
    auto* root = new QTreeWidgetItem(TreeView1, QStringList{QStringLiteral("Users")});
    root->setData(0, Qt::UserRole, kRootKey);
    root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    root->setExpanded(true);
    const core::Result<UserManager::Listing> listed = manager_.LoadUsers();
    // If the listing fails, only the root remains, the group list keeps its old items, and the
    // tree is not re-enabled here.
    if (windowhost::settle(listed.outcome) == core::Outcome::Kind::Done) {
        fillGroups(listed.value.groups);
        // New accounts get the ordinary group, never administration unasked.
        defaultGroup_ = listed.value.defaultGroup;
        const QIcon userIcon = style()->standardIcon(QStyle::SP_DirHomeIcon);
        for (const accounts::Node& n : listed.value.accounts) {
            auto* node = new QTreeWidgetItem(root, QStringList{n.UserName});
            // The key follows the "U<ID>" rule that accountNode, NodeClick and cmdDeleteClick
            // parse.
            node->setData(0, Qt::UserRole, QStringLiteral("U") + QString::number(n.UserID));
            node->setIcon(0, userIcon);
        }
        TreeView1->setEnabled(true);
    }
    quietTree_ = false;
}

void frmUsers::NodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    const QString key = keyOf(node);
    // The root shows no account, so the fields are cleared and locked and Edit and Delete are
    // turned off.
    if (key == kRootKey) {
        ClearFields();
        DisableControls();
        cmdEdit->setEnabled(false);
        cmdDelete->setEnabled(false);
        return;
    }
    ui::BusyScope busy;
    // The account ID is the key after its leading "U". An outcome other than Done leaves the
    // fields as they were.
    const core::Result<std::optional<accounts::Account>> read = manager_.NodeClick(key.mid(1).toInt());
    if (windowhost::settle(read.outcome) != core::Outcome::Kind::Done) return;
    if (const std::optional<accounts::Account>& a = read.value) {
        txtID->setText(QString::number(a->UserID));
        // Names are shown trimmed. Both password boxes get the stored value, with the cursor at 0
        // so its start is visible.
        txtUserName->setText(a->UserName.trimmed());
        txtFullName->setText(a->FullName.trimmed());
        for (QLineEdit* pwd : {txtPassword, txtConfirm}) {
            pwd->setText(a->Pwd);
            pwd->setCursorPosition(0);
        }
        selectGroup(a->GrpID);
        // storedGroup_ keeps the group as stored; save passes it to AddUpdateUser alongside the
        // form.
        storedGroup_ = a->GrpID;
        selectState(a->AcctStat == accounts::kActive);
        setEditAction(EditAction::Edit);
        cmdEdit->setEnabled(true);
        cmdDelete->setEnabled(true);
    } else {
        // An empty result blanks every field, selects no group or status, and turns Edit and
        // Delete off.
        txtID->clear();
        for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm})
            edit->clear();
        cboGroup->setCurrentIndex(-1);
        selectState(std::nullopt);
        cmdEdit->setEnabled(false);
        cmdDelete->setEnabled(false);
    }
    // The boxes now hold what is stored, whatever was typed before.
    PwdTyped = false;
    rememberShown();
}

// ---------------------------------------------------------------------------
// Modes

void frmUsers::AddUser() {
    // In Add mode the fields are empty and unlocked, and the tree is locked so no other node can
    // be chosen mid-entry. Add becomes Cancel, and Edit becomes Update and the Enter target.
    EnableControls();
    TreeView1->setEnabled(false);
    cmdAdd->setEnabled(true);
    setAddAction(AddAction::Cancel);
    cmdEdit->setEnabled(true);
    setEditAction(EditAction::Update);
    cmdEdit->setDefault(true);
    cmdDelete->setEnabled(false);
    txtUserName->setFocus();
}

void frmUsers::cmdAddClick() {
    switch (addAction_) {
    case AddAction::Add:
        AddUser();
        break;
    case AddAction::Cancel:
        // Cancel returns to the idle state and selects the root quietly, so no NodeClick runs for
        // it.
        ClearFields();
        DisableControls();
        setAddAction(AddAction::Add);
        cmdEdit->setEnabled(false);
        cmdDelete->setEnabled(false);
        TreeView1->setEnabled(true);
        quietTree_ = true;
        TreeView1->setCurrentItem(rootNode());
        quietTree_ = false;
        break;
    }
}

void frmUsers::cmdEditClick() {
    switch (editAction_) {
    case EditAction::Edit:
        // With no account on show there is nothing to edit.
        if (txtID->text().isEmpty()) return;
        // A password typed since the account was put on show belongs to it
        // and stays marked as typed, so it is hashed and never kept as is.
        setFieldsEnabled(true);
        setAddAction(AddAction::Cancel);
        setEditAction(EditAction::Update);
        cmdEdit->setDefault(true);
        cmdDelete->setEnabled(false);
        txtUserName->setFocus();
        break;
    case EditAction::Update:
        AddUpdateUser();
        break;
    }
}

void frmUsers::setAddAction(AddAction action) {
    addAction_ = action;
    // The caption follows the mode, so the button always names what the next click does.
    cmdAdd->setText(action == AddAction::Add ? kAdd : kCancel);
}

void frmUsers::setEditAction(EditAction action) {
    editAction_ = action;
    cmdEdit->setText(action == EditAction::Edit ? kEdit : kUpdate);
}

void frmUsers::cmdCloseClick() {
    close();
}

// ---------------------------------------------------------------------------
// Saving and deleting

void frmUsers::AddUpdateUser() {
    const AccountEntries entries{txtUserName, txtFullName, txtPassword, txtConfirm};
    // Entries that fail the check end the save with nothing changed.
    if (checkAccountEntries(entries) != accounts::Check::Ok) return;

    accounts::AccountForm f = accountForm(entries, txtID->text(), PwdTyped);
    f.GrpID = selectedGroup();
    // groupChosen and stateChosen are true only when the selection differs from what was shown,
    // and a status with neither radio checked (-1) never counts. Example: shown index 2 and still
    // index 2 gives false, so the stored group is kept even though it shows as no group.
    f.groupChosen = cboGroup->currentIndex() != shownGroupIndex_;
    f.AcctStat = optActive->isChecked() ? accounts::kActive : accounts::kDisabled;
    f.stateChosen = states_->checkedId() != shownStateId_ && states_->checkedId() >= 0;
    // A typed password is hashed first, aside, as hashing takes a moment;
    // then the accounts' lock is held from the name's check through the save
    // once another station's change of the accounts is over.
    const std::optional<QString> typed = accounts::passwordToHash(f);
    // With no typed password there is no hash to wait for, so the save runs at once. Otherwise the
    // form is copied into each lambda because the hash arrives later.
    if (!typed) return save(f);
    windowhost::hashAside(
        this, *typed,
        [this, f](const QString& hash) mutable {
            f.passwordHash = hash;
            save(f);
        },
        [this, f](const MirlError& failed) { afterSave(f, {std::nullopt, UserManager::AddUpdateUserFailed(failed)}); });
}

void frmUsers::save(const accounts::AccountForm& f) {
    // storedGroup_ is copied now, so showing another node while the lock is awaited cannot change
    // the group sent with this save.
    const int storedGroup = storedGroup_;
    db::runLocked(
        manager_.connection(), accounts::accountsLock(this),
        [this, f, storedGroup] {
            // The busy cursor covers only the save itself, not the wait for the lock.
            const ui::BusyScope busy;
            return manager_.AddUpdateUser(f, storedGroup);
        },
        [this, f](const core::Result<std::optional<accounts::SaveResult>>& saved) { afterSave(f, saved); },
        [this, f](const MirlError& e) {
            // Left by the user: the entries stay as they were, to save again.
            if (e.number() != err::DialogCancelled)
                afterSave(f, {std::nullopt, UserManager::AddUpdateUserFailed(e)});
        });
}

void frmUsers::afterSave(const accounts::AccountForm& f,
                         const core::Result<std::optional<accounts::SaveResult>>& saved) {
    // The fields are locked whatever the outcome. With no result the save stops after its outcome
    // is settled, and the buttons stay in their current mode.
    DisableControls();
    windowhost::settle(saved.outcome);
    if (!saved.value) return;
    // A taken or refused name keeps the entry open. An existing account unlocks the fields with
    // the name selected for retyping.
    if (*saved.value == accounts::SaveResult::NameTaken || *saved.value == accounts::SaveResult::NameRefused) {
        if (!f.UserID) {
            // Still adding: the fields start again empty.
            EnableControls();
            return;
        }
        setFieldsEnabled(true);
        txtUserName->setFocus();
        txtUserName->selectAll();
        return;
    }
    finishSave();
}

void frmUsers::finishSave() {
    // Reloads the tree and returns both buttons to Add and Edit, with Add as the Enter target.
    LoadUsers();
    ClearFields();
    DisableControls();
    setAddAction(AddAction::Add);
    cmdAdd->setDefault(true);
    setEditAction(EditAction::Edit);
    cmdEdit->setEnabled(false);
}

void frmUsers::cmdDeleteClick() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    // Neither the root nor an empty selection can be deleted.
    if (!node || keyOf(node) == kRootKey) return;
    if (windowhost::settle(UserManager::confirmDeleteUser(node->text(0))) != core::Outcome::Kind::Done)
        return;
    // Deleted once another station's change of the accounts is over.
    const int userID = keyOf(node).mid(1).toInt();
    db::runLocked(
        manager_.connection(), accounts::accountsLock(this),
        [this, userID] { return manager_.DeleteUser(userID); },
        [this](const core::Outcome& deleted) { afterDelete(deleted); },
        [this](const MirlError& e) {
            // A cancelled wait leaves everything as it was; any other error is settled as a failed
            // delete.
            if (e.number() != err::DialogCancelled) afterDelete(UserManager::DeleteUserFailed(e));
        });
}

void frmUsers::afterDelete(const core::Outcome& deleted) {
    // Only a completed delete clears the fields and reloads the tree, and the reload also locks
    // the fields.
    if (windowhost::settle(deleted) != core::Outcome::Kind::Done) return;
    ClearFields();
    cmdDelete->setEnabled(false);
    LoadUsers();
}

// Registers the dialog under the name frmUsers, with a factory that builds it from the context's
// session.
void registerUserManager(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmUsers"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmUsers(ctx.session); });
}

} // namespace mirl::shell
