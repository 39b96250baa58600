#include "shell/frmUsers.h"
#include "platform/ui/SelectOnFocus.h"

#include "core/Session.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "shell/AccountEntries.h"
#include "windowhost/Errors.h"
#include "core/accounts/UserAccounts.h"
#include "windowhost/WindowRegistry.h"
#include "windowhost/Outcomes.h"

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

namespace mirl::shell {
namespace {

const QString kRootKey = QStringLiteral("Root");
const QString kAdd = QStringLiteral("&Add");
const QString kCancel = QStringLiteral("Cancel");
const QString kEdit = QStringLiteral("&Edit");
const QString kUpdate = QStringLiteral("&Update");

constexpr int kStateActive = 1;
constexpr int kStateDisabled = 0;

QString keyOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, Qt::UserRole).toString() : QString();
}

} // namespace

frmUsers::frmUsers(core::Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session) {
    setObjectName(QStringLiteral("frmUsers"));
    setWindowTitle(QStringLiteral("User Account"));

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setMinimumSize(180, 260);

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
        pwd->setValidator(new accounts::NoBlanksValidator(32, pwd));
    }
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
    for (QLineEdit* pwd : {txtPassword, txtConfirm})
        connect(pwd, &QLineEdit::textEdited, this, [this] { PwdTyped = true; });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEditClick(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdCloseClick(); });
    // A node is shown when the user selects it, by mouse or keyboard, and
    // again when the selected node is clicked.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
        if (quietTree_ || !node) return;
        changedByPress_ = QApplication::mouseButtons() != Qt::NoButton ? node : nullptr;
        NodeClick(node);
    });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        const bool shown = node == changedByPress_;
        changedByPress_ = nullptr;
        if (!shown) NodeClick(node);
    });
}

frmUsers::~frmUsers() = default;

QTreeWidgetItem* frmUsers::rootNode() const {
    return TreeView1->topLevelItemCount() > 0 ? TreeView1->topLevelItem(0) : nullptr;
}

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

void frmUsers::fillGroups() {
    const QList<accounts::Group> groups = accounts::groups(s_.link);
    cboGroup->clear();
    for (const accounts::Group& g : groups) {
        cboGroup->addItem(g.GrpName, g.GrpID);
        cboGroup->setItemData(cboGroup->count() - 1,
                              g.admin ? QStringLiteral("Administrator has complete and unrestricted access.")
                                      : QStringLiteral("User has the ability to Add/View documents"),
                              Qt::ToolTipRole);
    }
    // No group: the administration program's empty entry.
    cboGroup->addItem(QString(), 0);
    // New accounts get the ordinary group, never administration unasked.
    defaultGroup_ = accounts::roleGroup(groups, false);
}

void frmUsers::selectGroup(int grpID) {
    int at = cboGroup->findData(grpID);
    // A group that is no longer listed shows as no group; it is kept unless
    // the user chooses another.
    if (at < 0) at = cboGroup->findData(0);
    cboGroup->setCurrentIndex(at);
}

int frmUsers::selectedGroup() const {
    return cboGroup->currentIndex() < 0 ? 0 : cboGroup->currentData().toInt();
}

void frmUsers::selectState(std::optional<bool> active) {
    states_->setExclusive(false);
    optActive->setChecked(active.has_value() && *active);
    optDisabled->setChecked(active.has_value() && !*active);
    states_->setExclusive(true);
}

void frmUsers::rememberShown() {
    shownGroupIndex_ = cboGroup->currentIndex();
    shownStateId_ = states_->checkedId();
}

void frmUsers::ClearFields() {
    for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm})
        edit->clear();
    selectGroup(defaultGroup_);
    selectState(true);
    PwdTyped = false;
    rememberShown();
}

void frmUsers::EnableControls() {
    setFieldsEnabled(true);
    txtID->clear();
    ClearFields();
}

void frmUsers::DisableControls() {
    setFieldsEnabled(false);
}

// ---------------------------------------------------------------------------
// The tree

void frmUsers::LoadUsers() {
    PwdTyped = false;
    DisableControls();
    ui::BusyScope busy;
    quietTree_ = true;
    try {
        TreeView1->clear();
        auto* root = new QTreeWidgetItem(TreeView1, QStringList{QStringLiteral("Users")});
        root->setData(0, Qt::UserRole, kRootKey);
        root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
        root->setExpanded(true);
        fillGroups();
        const QIcon userIcon = style()->standardIcon(QStyle::SP_DirHomeIcon);
        for (const accounts::Node& n : accounts::accountNodes(s_.link)) {
            auto* node = new QTreeWidgetItem(root, QStringList{n.UserName});
            node->setData(0, Qt::UserRole, QStringLiteral("U") + QString::number(n.UserID));
            node->setIcon(0, userIcon);
        }
        TreeView1->setEnabled(true);
    } catch (...) {
        ui::MsgBox(QStringLiteral("LoadUsers: ") + sourceNumberDescription(windowhost::currentError()));
    }
    quietTree_ = false;
}

void frmUsers::NodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    const QString key = keyOf(node);
    if (key == kRootKey) {
        ClearFields();
        DisableControls();
        cmdEdit->setEnabled(false);
        cmdDelete->setEnabled(false);
        return;
    }
    ui::BusyScope busy;
    try {
        const std::optional<accounts::Account> a = accounts::readAccount(s_.link, key.mid(1).toInt());
        if (!a) {
            txtID->clear();
            for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm})
                edit->clear();
            cboGroup->setCurrentIndex(-1);
            selectState(std::nullopt);
            cmdEdit->setEnabled(false);
            cmdDelete->setEnabled(false);
        } else {
            txtID->setText(QString::number(a->UserID));
            txtUserName->setText(a->UserName.trimmed());
            txtFullName->setText(a->FullName.trimmed());
            for (QLineEdit* pwd : {txtPassword, txtConfirm}) {
                pwd->setText(a->Pwd);
                pwd->setCursorPosition(0);
            }
            selectGroup(a->GrpID);
            storedGroup_ = a->GrpID;
            selectState(a->AcctStat == accounts::kActive);
            setEditAction(EditAction::Edit);
            cmdEdit->setEnabled(true);
            cmdDelete->setEnabled(true);
        }
        // The boxes now hold what is stored, whatever was typed before.
        PwdTyped = false;
        rememberShown();
    } catch (...) {
        ui::MsgBox(QStringLiteral("NodeClick: ") + sourceNumberDescription(windowhost::currentError()));
    }
}

// ---------------------------------------------------------------------------
// Modes

void frmUsers::AddUser() {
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
    if (checkAccountEntries(entries) != accounts::Check::Ok) return;

    const QString name = txtUserName->text();
    const int state = optActive->isChecked() ? accounts::kActive : accounts::kDisabled;
    ui::BusyScope busy;
    DisableControls();
    try {
        accounts::AccountForm f = accountForm(entries, txtID->text(), PwdTyped);
        f.GrpID = selectedGroup();
        f.groupChosen = cboGroup->currentIndex() != shownGroupIndex_;
        f.AcctStat = state;
        f.stateChosen = states_->checkedId() != shownStateId_ && states_->checkedId() >= 0;
        QString refusal;
        const accounts::SaveResult result = accounts::saveAccount(s_.link, f, &refusal);
        if (windowhost::settle(accounts::reportSave(result, f, &s_.settings, refusal)) == core::Outcome::Kind::Done) {
            const bool groupWritten = !f.UserID || f.groupChosen;
            if ((groupWritten ? f.GrpID : storedGroup_) == 0) tellNoGroup(name);
        } else if (result == accounts::SaveResult::NameTaken || result == accounts::SaveResult::NameRefused) {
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
    } catch (...) {
        ui::MsgBox(QStringLiteral("AddUpdateUser: ") + sourceNumberDescription(windowhost::currentError()));
    }
}

void frmUsers::tellNoGroup(const QString& name) {
    // The log-in refuses an account in no group; the user learns it here,
    // not from the one who cannot log in.
    ui::MsgBox(QStringLiteral("The account ") + name +
                   QStringLiteral(" belongs to no group, so it cannot log in until it is placed in a group."),
               ui::vbOKOnly | ui::vbInformation, QStringLiteral("User"));
}

void frmUsers::finishSave() {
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
    if (!node || keyOf(node) == kRootKey) return;
    if (ui::MsgBox(QStringLiteral("Delete user ") + node->text(0) + QStringLiteral("? Are you sure?"),
                   ui::vbYesNo | ui::vbCritical) != ui::vbYes)
        return;
    try {
        // That account alone, even when another one carries the same name.
        accounts::deleteAccount(s_.link, keyOf(node).mid(1).toInt());
        ClearFields();
        cmdDelete->setEnabled(false);
        LoadUsers();
    } catch (...) {
        ui::MsgBox(QStringLiteral("DeleteUser: ") + sourceNumberDescription(windowhost::currentError()));
    }
}

void registerUserManager(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmUsers"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmUsers(ctx.session); });
}

} // namespace mirl::shell
