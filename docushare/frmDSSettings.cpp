/*
 * Builds the DocuShare/MFD settings dialog and the proxy dialog it opens, both filled from
 * s_.settings when they are constructed. frmDSSettings edits the site address, MFD shared folder,
 * archive path, archive period and whether old content is deleted or archived. Focus-out and the
 * Browse buttons normalise the address and folder entries. Accept passes all five entries to
 * acceptSite and closes only when the outcome settles as Done; otherwise it focuses the entry
 * acceptSite names. Proxy Setting opens frmProxy modally, and its OK passes the flag, host and
 * port to acceptProxy in the same way. Cancel rejects without calling acceptSite.
 */
#include "docushare/frmDSSettings.h"

#include "core/Session.h"
#include "docushare/EntryRules.h"
#include "docushare/SiteSettings.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace mirl::docushare {

namespace {

// A named line edit with no length limit or focus behaviour of its own; callers add what each box
// needs.
QLineEdit* settingsBox(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// autoDefault is off so pressing Enter in a line edit does not press a Browse or Proxy button.
QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Called before the dialog is shown, so sizeHint stands in for its size; with no primary screen
// the widget is not moved.
void centre(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() -
                QPoint(w->sizeHint().width() / 2, w->sizeHint().height() / 2));
}

} // namespace

// ---------------------------------------------------------------------------
// frmDSSettings

frmDSSettings::frmDSSettings(windowhost::WindowContext& ctx, QWidget* parent)
    : QDialog(parent), s_(ctx.session), main_(ctx.main) {
    setObjectName(QStringLiteral("frmDSSettings"));
    setWindowTitle(QStringLiteral("DocuShare/MFD Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // A framed panel with its caption as the first line (a group box title
    // of this length is cut by a pixel at large fonts).
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    lblFrame1 = new QLabel(QStringLiteral("Change  Docushare/MFD Information:"), Frame1);
    DSSiteName = settingsBox(Frame1, "DSSiteName");
    txtDocuCentre = settingsBox(Frame1, "txtDocuCentre");
    cmdBrowseDC = button(Frame1, "cmdBrowseDC", "&Browse...");
    DSArchPath = settingsBox(Frame1, "DSArchPath");
    cmdBrowse = button(Frame1, "cmdBrowse", "&Browse...");
    DSArchDate = settingsBox(Frame1, "DSArchDate");
    // The period holds at most three characters, e.g. up to 999 days.
    DSArchDate->setMaxLength(3);
    digitsOnly(DSArchDate, true);
    cmdProxy = button(Frame1, "cmdProxy", "&Proxy Setting");
    Option1 = new QRadioButton(QStringLiteral("Delete DocuShare Content"), Frame1);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = new QRadioButton(QStringLiteral("Archive DocuShare Content"), Frame1);
    Option2->setObjectName(QStringLiteral("Option2"));
    // Archive is the default; Form_Load switches to Delete only when the stored function is
    // exactly "DELETE".
    Option2->setChecked(true);
    const ui::OkCancel acceptCancel =
        ui::okCancelButtons(this, [this] { cmdAccept_Click(); }, [this] { cmdCancel_Click(); },
                            {.okCaption = QStringLiteral("&Accept"),
                             .cancelCaption = QStringLiteral("&Cancel"),
                             .okName = QStringLiteral("cmdAccept"),
                             .autoDefault = false});
    cmdAccept = acceptCancel.ok;
    cmdCancel = acceptCancel.cancel;
    // Only these two select all on focus; Form_Load sets DSSiteName's selection itself.
    for (QLineEdit* e : {txtDocuCentre, DSArchPath})
        ui::selectAllOnFocus(e);
    // These three are normalised on focus-out by eventFilter; DSArchDate is not.
    for (QLineEdit* e : {DSSiteName, txtDocuCentre, DSArchPath})
        e->installEventFilter(this);
    DSSiteName->setMinimumWidth(300);
    // Wide enough for five zeros plus 12 pixels, leaving room beyond the three digits allowed.
    DSArchDate->setMaximumWidth(DSArchDate->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);

    auto* panel = new QVBoxLayout(Frame1);
    panel->addWidget(lblFrame1);
    auto* grid = new QGridLayout;
    panel->addLayout(grid);
    const auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), Frame1); };
    grid->addWidget(label("DocuShare Site:"), 0, 0);
    grid->addWidget(DSSiteName, 0, 1, 1, 2);
    grid->addWidget(label("MFD Shared Directory:"), 1, 0);
    grid->addWidget(txtDocuCentre, 1, 1);
    grid->addWidget(cmdBrowseDC, 1, 2);
    grid->addWidget(label("Archive Path:"), 2, 0);
    grid->addWidget(DSArchPath, 2, 1);
    grid->addWidget(cmdBrowse, 2, 2);
    grid->addWidget(label("Archive Period (days):"), 3, 0);
    auto* period = new QHBoxLayout;
    period->addWidget(DSArchDate);
    period->addStretch();
    period->addWidget(cmdProxy);
    grid->addLayout(period, 3, 1, 1, 2);
    grid->addWidget(Option1, 4, 1, 1, 2);
    grid->addWidget(Option2, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(acceptCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QWidget* order[] = {DSSiteName, txtDocuCentre, cmdBrowseDC, DSArchPath, cmdBrowse, DSArchDate,
                        cmdProxy,   Option1,       Option2,     cmdAccept,  cmdCancel};
    // Chains each widget to the next, so the array order is the tab order.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Proxy Setting is usable only while the address has non-blank text.
    connect(DSSiteName, &QLineEdit::textChanged, this,
            [this](const QString& text) { cmdProxy->setEnabled(!text.trimmed().isEmpty()); });
    connect(cmdBrowse, &QPushButton::clicked, this, &frmDSSettings::cmdBrowse_Click);
    connect(cmdBrowseDC, &QPushButton::clicked, this, &frmDSSettings::cmdBrowseDC_Click);
    connect(cmdProxy, &QPushButton::clicked, this, &frmDSSettings::cmdProxy_Click);

    Form_Load();
}

void frmDSSettings::Form_Load() {
    // The busy cursor lasts until Form_Load returns.
    ui::BusyScope busy;
    centre(this);
    if (!s_.settings.DocuShareLocation.isEmpty()) {
        DSSiteName->setText(s_.settings.DocuShareLocation);
        DSSiteName->selectAll();
    } else {
        // With no stored site, the box starts with a scheme prefix and the cursor after it
        // (end(false) moves without selecting).
        DSSiteName->setText(QStringLiteral("http://"));
        DSSiteName->end(false);
    }
    txtDocuCentre->setText(s_.settings.DocuCentrePath);
    DSArchPath->setText(s_.settings.ArchiveLocation);
    DSArchDate->setText(s_.settings.ArchiveDate);
    // Any other stored value keeps the constructor's default, Archive.
    if (s_.settings.ArchiveFunction == QLatin1String("DELETE"))
        Option1->setChecked(true);
    else if (s_.settings.ArchiveFunction == QLatin1String("ARCHIVE"))
        Option2->setChecked(true);
    if (s_.settings.DocuShareLocation.isEmpty()) cmdProxy->setEnabled(false);
    DSSiteName->setFocus();
}

bool frmDSSettings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == DSSiteName) DSSiteName->setText(withSlash(DSSiteName->text()));
        // The device folder is taken trimmed: the separator goes after its name.
        if (watched == txtDocuCentre) txtDocuCentre->setText(withFolderSeparator(txtDocuCentre->text().trimmed()));
        // Unlike the device folder, the archive path is not trimmed before its separator is added.
        if (watched == DSArchPath) DSArchPath->setText(withFolderSeparator(DSArchPath->text()));
    }
    return QDialog::eventFilter(watched, event);
}

void frmDSSettings::cmdAccept_Click() {
    ui::setBusy(true);
    // Trimmed again so the value passed is trimmed even when Accept is reached without the box
    // losing focus, e.g. through its Alt mnemonic.
    txtDocuCentre->setText(txtDocuCentre->text().trimmed());
    const core::Result<SiteEntry> r = acceptSite(
        s_, {DSSiteName->text(), txtDocuCentre->text(), DSArchPath->text(), DSArchDate->text(), Option1->isChecked()});
    // The busy cursor stays on while settle shows any boxes; only Done stores the settings and
    // closes the dialog.
    const bool stored = windowhost::settle(r.outcome) == core::Outcome::Kind::Done;
    ui::setBusy(false);
    if (stored) {
        accept();
        return;
    }
    // The entry to correct, all selected.
    QLineEdit* field = r.value == SiteEntry::ArchivePath ? DSArchPath
                       : r.value == SiteEntry::Mfd       ? txtDocuCentre
                                                         : nullptr;
    // Any other SiteEntry leaves focus where it is.
    if (!field) return;
    field->selectAll();
    field->setFocus();
}

void frmDSSettings::cmdCancel_Click() {
    reject();
}

// Opens at the home folder; callers treat an empty result as a cancelled choice.
QString frmDSSettings::fBrowseForFolder(const QString& prompt) {
    return ui::prompts().browseForFolder(prompt, QDir::homePath());
}

void frmDSSettings::cmdBrowse_Click() {
    const QString path = fBrowseForFolder(QStringLiteral("Archive folder"));
    // A cancelled browse leaves the box as it was; a chosen folder gets its closing separator.
    if (!path.isEmpty()) DSArchPath->setText(withFolderSeparator(path));
}

void frmDSSettings::cmdBrowseDC_Click() {
    const QString path = fBrowseForFolder(QStringLiteral("MFD shared folder"));
    if (!path.isEmpty()) txtDocuCentre->setText(withFolderSeparator(path));
}

void frmDSSettings::cmdProxy_Click() {
    // The proxy dialog lives on the stack with no parent and is destroyed when execModal returns.
    frmProxy proxy(s_);
    ui::execModal(proxy);
}

// ---------------------------------------------------------------------------
// frmProxy

frmProxy::frmProxy(core::Session& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmProxy"));
    setWindowTitle(QStringLiteral("Proxy Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Frame1 = new QGroupBox(QStringLiteral("Proxy Server"), this);
    Check1 = new QCheckBox(QStringLiteral("Use Proxy Server"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    txtHostName = settingsBox(Frame1, "txtHostName");
    txtHostName->setMinimumWidth(200);
    txtPort = settingsBox(Frame1, "txtPort");
    txtPort->setMaxLength(10);
    digitsOnly(txtPort, true);
    // OK runs cmdOK_Click; no cancel handler is passed.
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdOK_Click(); }, {},
        {.okCaption = QStringLiteral("&OK"), .cancelCaption = QStringLiteral("&Cancel"), .autoDefault = false});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(Check1, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Host Name:"), Frame1), 1, 0);
    grid->addWidget(txtHostName, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port Number:"), Frame1), 2, 0);
    grid->addWidget(txtPort, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(okCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(Check1, txtHostName);
    setTabOrder(txtHostName, txtPort);
    setTabOrder(txtPort, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    connect(Check1, &QCheckBox::toggled, this, &frmProxy::Check1_Click);

    txtHostName->setText(s_.settings.ProxyHostName);
    txtPort->setText(s_.settings.ProxyPort);
    // Here UseProxy must be exactly "1", untrimmed, unlike the log-on dialog, which trims it
    // first.
    Check1->setChecked(s_.settings.UseProxy == QLatin1String("1"));
    // Called directly because setChecked(false) on a box that is already unchecked emits no
    // toggled, and the boxes still need their disabled state.
    Check1_Click();
    centre(this);
}

// Off means disabled, read-only and the Button background for both host and port; on restores
// Base.
void frmProxy::Check1_Click() {
    const bool on = Check1->isChecked();
    for (QLineEdit* e : {txtHostName, txtPort}) {
        e->setEnabled(on);
        e->setReadOnly(!on);
        setBackground(e, on ? QPalette::Base : QPalette::Button);
    }
}

void frmProxy::cmdOK_Click() {
    const core::Result<ProxyEntry> r = acceptProxy(s_, {Check1->isChecked(), txtHostName->text(), txtPort->text()});
    // The missing entry takes the keyboard before its box is shown.
    if (r.value == ProxyEntry::Host) txtHostName->setFocus();
    if (r.value == ProxyEntry::Port) txtPort->setFocus();
    // Any outcome other than Done keeps the proxy dialog open for correction.
    if (windowhost::settle(r.outcome) == core::Outcome::Kind::Done) accept();
}

} // namespace mirl::docushare
