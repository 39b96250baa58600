/*
 * Runs the Authentication dialog: it shows the stored log-in mode and source, lists a source's
 * accounts on a worker thread, and saves through AuthEditor. A save runs in a fixed order:
 * cmdSaveClick turns off both buttons, AddUser imports the ticked accounts under the accounts'
 * lock, and SaveAuthMode then writes the mode under the mode's lock. modeSaved closes the dialog
 * once the mode is saved; saveLeft gives the buttons back when a save is left or fails. While a
 * listing runs, Save is off and the busy state is on; showListing or done() ends both.
 */
#include "admin/frmAuth.h"

#include "admin/AuthStore.h"
#include "admin/Module1.h"
#include "admin/Pictures.h"
#include "admin/frmManager.h"
#include "core/accounts/AccountsLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "windowhost/Outcomes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace mirl::admin {
namespace {

using ui::px;

// Each listed row keeps one of these two texts in its user data, and AddUser compares against
// kDisabled to rebuild the account's disabled flag, so the texts must match.
const QString kEnabled = QStringLiteral("Enabled");
const QString kDisabled = QStringLiteral("Disabled");

} // namespace

// listing_ is parented to the dialog, so Qt deletes it with the dialog.
frmAuth::frmAuth(AdminSession& session, frmManager* console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      session_(session), console_(console),
      listing_(new ui::PeerTask(this, QStringLiteral("DispADUsers"), err::InvalidProcedureCall)),
      editor_(session) {
    setObjectName(QStringLiteral("frmAuth"));
    setWindowTitle(QStringLiteral("Authentication"));
    // The controls must exist before the connections below and before opening() reads and fills
    // them.
    buildControls();

    connect(optAuth0, &QRadioButton::clicked, this, [this] { optAuthClick(); });
    connect(optAuth1, &QRadioButton::clicked, this, [this] { optAuthClick(); });
    connect(cboDomains, &QComboBox::activated, this, [this] { cboDomainsClick(); });
    // DispADUsers turns Save off while a listing runs; a cancelled listing never reaches
    // showListing, so Save is turned back on here.
    connect(listing_, &ui::PeerTask::cancelled, this, [this] { cmdSave->setEnabled(true); });

    // A failure while opening is shown in a message box; the dialog stays built with whatever had
    // been filled in.
    try {
        opening();
    } catch (const std::exception& e) {
        ui::MsgBox(numberDescription(currentError(QStringLiteral("Mirl"), QString::fromUtf8(e.what()))));
    }
}

// The mode's options, the sources, the accounts' list, Save and Close.
void frmAuth::buildControls() {
    Frame1 = new QGroupBox(QStringLiteral("Authentication Mode:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    optAuth0 = new QRadioButton(QStringLiteral("Use Mirl login ID"), Frame1);
    optAuth0->setObjectName(QStringLiteral("optAuth0"));
    optAuth1 = new QRadioButton(QStringLiteral("Use Microsoft Windows Active Directory login ID"), Frame1);
    optAuth1->setObjectName(QStringLiteral("optAuth1"));
    auto* modes = new QVBoxLayout(Frame1);
    modes->addWidget(optAuth0);
    modes->addWidget(optAuth1);
    Label1 = new QLabel(QStringLiteral("Select a Domain"), this);
    cboDomains = new QComboBox(this);
    cboDomains->setObjectName(QStringLiteral("cboDomains"));
    cboDomains->setEditable(false);
    Label1->setBuddy(cboDomains);
    Label2 = new QLabel(QStringLiteral("Active Directory Users"), this);
    lvwAD = new QTreeWidget(this);
    lvwAD->setObjectName(QStringLiteral("lvwAD"));
    lvwAD->setRootIsDecorated(false);
    // The width is at least the sum of the three column widths that AddColumns starts from, plus
    // 4.
    lvwAD->setMinimumSize(px(2400 + 2500 + 2700) + 4, 220);
    Label2->setBuddy(lvwAD);
    // Neither button is the default, so Enter presses neither.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdSaveClick(); }, {},
                                                      {.okCaption = QStringLiteral("Save"),
                                                       .cancelCaption = QStringLiteral("&Close"),
                                                       .okName = QStringLiteral("cmdSave"),
                                                       .cancelName = QStringLiteral("cmdClose"),
                                                       .defaultButton = ui::OkCancelOptions::Default::None,
                                                       .autoDefault = false});
    cmdSave = okCancel.ok;
    cmdClose = okCancel.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Label1);
    layout->addWidget(cboDomains);
    layout->addWidget(Label2);
    layout->addWidget(lvwAD);
    layout->addLayout(okCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmAuth::opening() {
    // A mode is shown before anything is read, whatever GetMode then returns.
    optAuth0->setChecked(true);
    AddColumns();
    ListDomains();
    if (GetMode() == auth::kOwnLogin) {
        optAuth0->setChecked(true);
        cboDomains->setEnabled(false);
        lvwAD->setEnabled(false);
        return;
    }
    optAuth1->setChecked(true);
    // ListDomains left no entry chosen, so the text is empty here and optAuthClick turns the list
    // and Save off until a source is chosen.
    optAuthClick();
    cboDomains->setEnabled(true);
    lvwAD->setEnabled(true);
    QStringList domains;
    for (int i = 0; i < cboDomains->count(); ++i)
        domains << cboDomains->itemText(i);
    // If the saved source is not among the listed ones, the index is negative: no entry is chosen,
    // the list stays off, and Save stays off from optAuthClick.
    const int at = AuthEditor::savedDomainIndex(domains, GetSavedDomain());
    cboDomains->setCurrentIndex(at);
    if (at >= 0)
        DispADUsers(cboDomains->currentText());
    else
        lvwAD->setEnabled(false);
}

void frmAuth::AddColumns() {
    lvwAD->clear();
    lvwAD->setColumnCount(3);
    lvwAD->setHeaderLabels(
        {QStringLiteral("User Name"), QStringLiteral("Full Name"), QStringLiteral("Description")});
    // Each column gets the wider of its converted starting width and its caption's size hint, so
    // no caption is cut.
    const int widths[] = {2400, 2500, 2700};
    for (int c = 0; c < 3; ++c)
        lvwAD->header()->resizeSection(c, qMax(px(widths[c]), lvwAD->header()->sectionSizeHint(c)));
}

void frmAuth::ListDomains() {
    const ui::BusyScope busy;
    // No source is chosen afterwards, so an empty current text means none has been picked yet.
    cboDomains->clear();
    cboDomains->addItems(windowhost::settle(editor_.ListDomains()));
    cboDomains->setCurrentIndex(-1);
}

int frmAuth::GetMode() {
    return windowhost::settle(editor_.GetMode());
}

QString frmAuth::GetSavedDomain() {
    return windowhost::settle(editor_.GetSavedDomain());
}

// Starts a listing and returns at once; showListing fills the list when the worker ends.
void frmAuth::DispADUsers(const QString& domain) {
    // A listing still on its way is for another choice: it is dropped.
    listing_->cancel();
    lvwAD->clear();
    lvwAD->setEnabled(false);
    cmdSave->setEnabled(false);
    // If no source can be had, the outcome is settled and Save comes back without a listing.
    core::Result<std::shared_ptr<const directory::Directory>> source = editor_.listingSource();
    if (windowhost::settle(std::move(source.outcome)) != core::Outcome::Kind::Done) {
        cmdSave->setEnabled(true);
        return;
    }
    // The busy state is set here without a scope, because the listing outlives this call;
    // showListing or done() clears it.
    ui::setBusy(true);
    // The shared Listing is written by the worker and read by the ending callback, so both
    // closures keep it alive.
    auto got = std::make_shared<directory::Listing>();
    listing_->start([source = source.value, domain, got] { *got = source->listUsers(domain); },
                    [this, got](const ui::PeerTask::Outcome& failed) {
                        // On a failure the worker's error goes into the Listing as a Failed
                        // lookup, so showListing and editor_.listed handle both ends the same way.
                        if (failed) {
                            got->status = directory::Lookup::Failed;
                            got->errorNumber = failed->number();
                            got->errorDescription = failed->description();
                        }
                        showListing(*got);
                    });
}

void frmAuth::showListing(const directory::Listing& l) {
    ui::setBusy(false);
    for (const directory::Account& a : l.accounts) {
        auto* item = new QTreeWidgetItem(lvwAD);
        item->setText(0, a.name);
        item->setText(1, a.fullName);
        item->setText(2, a.description);
        item->setIcon(0, adminIcon(a.disabled ? QStringLiteral("UserDisabled") : QStringLiteral("User")));
        // The account's state goes in the row's user data, because the icon cannot be read back by
        // AddUser.
        item->setData(0, Qt::UserRole, a.disabled ? kDisabled : kEnabled);
        item->setCheckState(0, Qt::Unchecked);
    }
    windowhost::settle(editor_.listed(l));
    // An empty listing leaves the list off, but Save comes back either way.
    lvwAD->setEnabled(lvwAD->topLevelItemCount() > 0);
    cmdSave->setEnabled(true);
}

void frmAuth::done(int result) {
    // Cancels any listing still running so its callback never fills a closing dialog, and undoes
    // the busy state DispADUsers set.
    listing_->cancel();
    ui::setBusy(false);
    QDialog::done(result);
}

void frmAuth::optAuthClick() {
    if (optAuth0->isChecked()) {
        // The own log-in needs no accounts: a listing on its way is dropped
        // and Save is there again at once.
        listing_->cancel();
        cboDomains->setEnabled(false);
        lvwAD->setEnabled(false);
        return;
    }
    cboDomains->setEnabled(true);
    // The directory mode needs a chosen source before its accounts or a save make sense.
    const bool chosen = !cboDomains->currentText().isEmpty();
    lvwAD->setEnabled(chosen);
    cmdSave->setEnabled(chosen);
}

void frmAuth::cboDomainsClick() {
    // An empty list of sources is read again before the listing starts.
    if (cboDomains->count() == 0) ListDomains();
    DispADUsers(cboDomains->currentText());
}

// Only rows with a ticked box are imported; their disabled flag comes from the row's stored state
// text.
void frmAuth::AddUser() {
    QList<accounts::DirectoryAccount> ticked;
    for (int i = 0; i < lvwAD->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvwAD->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) continue;
        ticked.append({item->text(0), item->text(1), item->text(2),
                       item->data(0, Qt::UserRole).toString() == kDisabled});
    }
    const QString domain = cboDomains->currentText();
    if (ticked.isEmpty()) {
        // Nothing to write: only what the listing left out is told.
        windowhost::settle(editor_.AddUser(domain, ticked));
        return SaveAuthMode();
    }
    // Imported once another station's change of the accounts is over: the
    // dialog shows the wait, which can be left; the mode is saved after.
    db::runLocked(
        session_.link.sharedConn(), accounts::accountsLock(this),
        [this, domain, ticked] {
            const ui::BusyScope busy;
            return editor_.AddUser(domain, ticked);
        },
        [this](const core::Outcome& told) {
            windowhost::settle(told);
            SaveAuthMode();
        },
        [this](const MirlError& e) {
            // If the user leaves the wait, the mode is not saved either and the buttons come back;
            // any other failure is told and the mode is still saved.
            if (e.number() == err::DialogCancelled) return saveLeft();
            windowhost::settle(AuthEditor::AddUserFailed(e));
            SaveAuthMode();
        });
}

void frmAuth::SaveAuthMode() {
    // The mode and source are read before the locked run, so changes made during the wait are not
    // saved.
    const bool ownLogin = optAuth0->isChecked();
    const QString domain = cboDomains->currentText();
    db::runLocked(
        session_.link.sharedConn(), auth::modeLock(this),
        [this, ownLogin, domain] { return editor_.SaveAuthMode(ownLogin, domain); },
        [this](const core::Outcome& told) { modeSaved(told); },
        [this](const MirlError& e) {
            if (e.number() == err::DialogCancelled) return saveLeft();
            modeSaved(AuthEditor::SaveAuthModeFailed(e));
        });
}

void frmAuth::modeSaved(const core::Outcome& told) {
    // Nothing was saved: the administrator may try again or close.
    if (windowhost::settle(told) != core::Outcome::Kind::Done) return saveLeft();
    // The console is refreshed with an empty string before the dialog closes.
    if (console_) console_->RefreshList(QString());
    accept();
}

void frmAuth::saveLeft() {
    cmdSave->setEnabled(true);
    cmdClose->setEnabled(true);
}

void frmAuth::cmdSaveClick() {
    // Both buttons stay off for the whole save, so no second save starts and the dialog cannot be
    // closed mid-save; saveLeft or closing ends this.
    cmdSave->setEnabled(false);
    cmdClose->setEnabled(false);
    AddUser();
}

} // namespace mirl::admin
