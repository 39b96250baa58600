/*
 * Runs the older account list and the hand-over chain it shares with frmAddUser. showAccounts()
 * shows one AccountForm modally at a time. A form that wants the other one shown creates it,
 * stores it with handOver() and closes; the loop then takes it with takeFollowUp() and shows it
 * once the first has returned. frmAccounts fills its list from UserManager::PopulateListBox(),
 * keeping each account's UserID in the item's Qt::UserRole data, and reads that back for edit and
 * delete. Sizes are worked out in twips and converted to pixels, and FormResize() places the
 * frame, list and buttons from the window's current size.
 */
#include "shell/frmAccounts.h"

#include "core/Session.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "shell/frmAddUser.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QAction>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include <memory>

namespace mirl::shell {
namespace {

using ui::pixelsToTwips;
using ui::twipsToPixels;

// Buttons as the form was drawn (1000 by 375 twips), or wider when their
// captions need it.
constexpr int kButtonWidth = 1000;
constexpr int kButtonHeight = 375;

// FormResize() sets the window back to this size whenever either side is at or below these limits.
constexpr int kSmallestWidth = 1625;
constexpr int kSmallestHeight = 1400;

} // namespace

// ---------------------------------------------------------------------------
// The chain of the two forms

AccountForm::~AccountForm() {
    // A follow-up that was named but never taken is deleted with the form that named it.
    delete next_;
}

// Clearing next_ passes ownership to the caller, so this form's destructor will not delete the
// form that is shown next.
AccountForm* AccountForm::takeFollowUp() {
    AccountForm* next = next_;
    next_ = nullptr;
    return next;
}

void AccountForm::handOver(AccountForm* next) {
    // A second hand-over before the first is taken replaces the earlier follow-up and deletes it.
    delete next_;
    next_ = next;
    close();
}

void showAccounts(windowhost::WindowContext& ctx, QWidget* owner) {
    std::unique_ptr<AccountForm> form = std::make_unique<frmAccounts>(ctx, owner);
    // Each pass shows one form to its end, then moves to its follow-up. Assigning to form destroys
    // the finished form, so at most two forms exist at once. The loop ends when a form closes
    // without handing over.
    while (form) {
        ui::execModal(*form);
        std::unique_ptr<AccountForm> next(form->takeFollowUp());
        form = std::move(next);
    }
}

// ---------------------------------------------------------------------------
// frmAccounts

frmAccounts::frmAccounts(windowhost::WindowContext& ctx, QWidget* parent)
    : AccountForm(parent, Qt::Dialog), ctx_(ctx), manager_(ctx.session) {
    setObjectName(QStringLiteral("frmAccounts"));
    setWindowTitle(QStringLiteral("User Account"));

    Frame2 = new QGroupBox(QStringLiteral("All Users:"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    List1 = new QListWidget(Frame2);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setContextMenuPolicy(Qt::CustomContextMenu);

    // Each button is made not auto-default, so none becomes the dialog's default button on taking
    // focus.
    const auto button = [](QWidget* parent, const char* name, const char* caption, const char* tip) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(tip));
        b->setAutoDefault(false);
        return b;
    };
    cmdDelete = button(Frame2, "cmdDelete", "&Delete", "Delete user");
    cmdEdit = button(Frame2, "cmdEdit", "&Edit", "Delete user");
    cmdAdd = button(this, "cmdAdd", "&New User", "Add new user");
    cmdExit = button(this, "cmdExit", "&Close", "Close");
    cmdDelete->setEnabled(false);
    cmdEdit->setEnabled(false);
    // All four buttons share one width: the drawn 1000 twips, or the widest caption (without its
    // '&' marker) plus the style's button margin and frame on both sides.
    int buttonWidth = twipsToPixels(kButtonWidth);
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin) +
                             style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    for (QPushButton* b : {cmdDelete, cmdEdit, cmdAdd, cmdExit}) {
        const QString caption = QString(b->text()).remove(QLatin1Char('&'));
        buttonWidth = qMax(buttonWidth, b->fontMetrics().horizontalAdvance(caption) + margins);
    }
    // The height is the drawn 375 twips or the style's size hint, whichever is larger.
    const int buttonHeight = qMax(twipsToPixels(kButtonHeight), cmdAdd->sizeHint().height());
    // Below the frame's title, however tall its font.
    top_ = qMax(twipsToPixels(240), Frame2->fontMetrics().height() + 4);
    cmdDelete->setGeometry(0, top_, buttonWidth, buttonHeight);
    // Edit sits 480 twips below Delete, or one button height plus 6 pixels when the buttons are
    // taller than that.
    cmdEdit->setGeometry(0, top_ + qMax(twipsToPixels(480), buttonHeight + 6), buttonWidth, buttonHeight);
    cmdAdd->resize(buttonWidth, buttonHeight);
    cmdExit->resize(buttonWidth, buttonHeight);

    // The context menu mirrors the Delete and Edit buttons and is enabled and disabled together
    // with them.
    mnuMenu1 = new QMenu(this);
    mnuMenu1->setObjectName(QStringLiteral("mnuMenu1"));
    mnuDelete = mnuMenu1->addAction(QStringLiteral("&Delete"));
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    mnuEdit = mnuMenu1->addAction(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuDelete->setEnabled(false);
    mnuEdit->setEnabled(false);

    // A click on any entry enables Delete and Edit in both the buttons and the menu. A double
    // click edits. The menu opens at the right-clicked point, mapped from the list's viewport to
    // screen coordinates.
    connect(List1, &QListWidget::itemClicked, this, [this] { List1Click(); });
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { cmdEditClick(); });
    connect(List1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuMenu1->popup(List1->viewport()->mapToGlobal(at)); });
    connect(mnuDelete, &QAction::triggered, this, [this] { cmdDeleteClick(); });
    connect(mnuEdit, &QAction::triggered, this, [this] { cmdEditClick(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEditClick(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExitClick(); });

    // This is the drawn size of 4800 by 3600 twips; FormResize() is then called directly to place
    // the controls for it.
    resize(twipsToPixels(4800), twipsToPixels(3600));
    FormResize();

    // Loading.
    PopulateListBox();
}

void frmAccounts::PopulateListBox() {
    ui::BusyScope busy;
    List1->clear();
    // settle() deals with the load's outcome and yields the accounts. Each is shown by name, with
    // its UserID stored under Qt::UserRole for edit and delete.
    for (const accounts::Node& n : windowhost::settle(manager_.PopulateListBox())) {
        auto* item = new QListWidgetItem(n.UserName, List1);
        item->setData(Qt::UserRole, n.UserID);
    }
}

QListWidgetItem* frmAccounts::selectedEntry() const {
    const QList<QListWidgetItem*> items = List1->selectedItems();
    // Only the first selected item counts; with nothing selected, the callers show a prompt
    // instead.
    return items.isEmpty() ? nullptr : items.first();
}

void frmAccounts::List1Click() {
    for (QPushButton* b : {cmdDelete, cmdEdit})
        b->setEnabled(true);
    for (QAction* a : {mnuDelete, mnuEdit})
        a->setEnabled(true);
}

void frmAccounts::cmdEditClick() {
    QListWidgetItem* entry = selectedEntry();
    if (!entry) {
        ui::MsgBox(QStringLiteral("Please select a user name to edit."));
        return;
    }
    ui::BusyScope busy;
    const core::Result<std::optional<UserManager::Shown>> shown =
        manager_.accountToEdit(entry->data(Qt::UserRole).toInt());
    // Any outcome other than Done ends here and the list stays open. When the outcome is Done but
    // no account came back, the dialog opens empty, since only a present value fills it.
    if (windowhost::settle(shown.outcome) != core::Outcome::Kind::Done) return;
    // The dialog gets this form's parent rather than this form, because this form closes as soon
    // as it hands over.
    auto add = std::make_unique<frmAddUser>(ctx_, parentWidget());
    if (shown.value) add->showAccount(shown.value->account, shown.value->adminGroup);
    handOver(add.release());
}

void frmAccounts::cmdDeleteClick() {
    QListWidgetItem* entry = selectedEntry();
    if (!entry) {
        ui::MsgBox(QStringLiteral("Please select a user name to delete."));
        return;
    }
    // deleteAccount() asks first; only a Done outcome refreshes the list and resets the controls.
    if (windowhost::settle(manager_.deleteAccount(entry->data(Qt::UserRole).toInt(), entry->text())) !=
        core::Outcome::Kind::Done)
        return;
    // After the refresh nothing is selected, so Delete and Edit are turned off until an entry is
    // clicked again. New User and the main window's mnuNew command are turned on.
    PopulateListBox();
    for (QPushButton* b : {cmdDelete, cmdEdit})
        b->setEnabled(false);
    for (QAction* a : {mnuDelete, mnuEdit})
        a->setEnabled(false);
    cmdAdd->setEnabled(true);
    ctx_.main.setCommandEnabled(QStringLiteral("mnuNew"), true);
}

void frmAccounts::cmdAddClick() {
    // Opens an empty dialog for a new account once this form has closed.
    handOver(new frmAddUser(ctx_, parentWidget()));
}

void frmAccounts::cmdExitClick() {
    close();
}

void frmAccounts::resizeEvent(QResizeEvent* event) {
    AccountForm::resizeEvent(event);
    FormResize();
}

void frmAccounts::FormResize() {
    const int width = pixelsToTwips(this->width());
    const int height = pixelsToTwips(this->height());
    // At or below the smallest size, the window is set back to that size and nothing is placed on
    // this call.
    if (width <= kSmallestWidth || height <= kSmallestHeight) {
        resize(twipsToPixels(kSmallestWidth), twipsToPixels(kSmallestHeight));
        return;
    }
    // What the captions widen the buttons by moves the buttons left and
    // narrows the list.
    const int wider = pixelsToTwips(cmdExit->width()) - kButtonWidth;
    const int frameWidth = width - 200;
    const int frameHeight = height - 900;
    Frame2->setGeometry(twipsToPixels(100), twipsToPixels(60), twipsToPixels(frameWidth), twipsToPixels(frameHeight));
    const int listWidth = frameWidth - 1270 - wider;
    // The list starts at top_, which is already in pixels, and ends 160 twips above the frame's
    // bottom edge.
    List1->setGeometry(twipsToPixels(120), top_, twipsToPixels(listWidth),
                       twipsToPixels(frameHeight - 160) - top_);
    cmdDelete->move(twipsToPixels(listWidth + 180), cmdDelete->y());
    cmdEdit->move(twipsToPixels(listWidth + 180), cmdEdit->y());
    // Close sits 850 twips above the window's bottom. New User sits 1100 twips plus the widening
    // to its left, so with any widening the gap between the two stays at 100 twips.
    const int closeTop = height - 850;
    cmdExit->move(twipsToPixels(listWidth + 180), twipsToPixels(closeTop));
    cmdAdd->move(twipsToPixels(listWidth + 180 - 1100 - wider), twipsToPixels(closeTop));
}

} // namespace mirl::shell
