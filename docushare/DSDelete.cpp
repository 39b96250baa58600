#include "docushare/DSDelete.h"

#include "core/Session.h"
#include "docushare/DsLogon.h"
#include "docushare/EntryRules.h"
#include "docushare/SearchRules.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mirl::docushare {

namespace {

constexpr int kNumberRole = Qt::UserRole;
const char* const kMask = "99/99/99;_";

const char* const kMimeTypes[] = {
    "application/eps", "application/msword", "application/octet-stream", "application/pdf",
    "application/pgp-encrypted", "application/pgp-keys", "application/pgp-signature", "application/postscript",
    "application/rtf", "application/vnd.applix-words", "application/vnd.corel-draw",
    "application/vnd.corel-presentations", "application/vnd.framemaker", "application/vnd.harvard-graphics",
    "application/vnd.lotus-123", "application/vnd.lotus-amipro", "application/vnd.lotus-freelance",
    "application/vnd.lotus-wordpro", "application/vnd.ms-access", "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint", "application/vnd.ms-project", "application/vnd.ms-publisher",
    "application/vnd.ms-works", "application/vnd.ms-write", "application/vnd.pagemaker",
    "application/vnd.quattro-pro", "application/vnd.symphony", "application/vnd.visio",
    "application/vnd.wordperfect", "application/vnd.wordstar", "application/x-compressed", "application/x-gzip",
    "application/x-shar", "application/x-stuffit", "application/x-tar", "application/x-zip", "audio/basic",
    "audio/x-aiff", "audio/x-midi", "audio/x-wav", "image/bmp", "image/cgm", "image/gif", "image/jpeg",
    "image/png", "image/targa", "image/tiff", "image/vnd.dwg", "image/vnd.dxf", "image/vnd.svf",
    "image/vnd.windows-metafile", "image/x-pict", "message/news", "text/html", "text/plain", "text/sgml",
    "video/avi", "video/mpeg", "video/quicktime", "application/ms-officebinder", "application/vnd.photoshop",
    ""};

} // namespace

void MimeCombo::showPopup() {
    setCurrentIndex(-1);
    QComboBox::showPopup();
}

DSDelete::DSDelete(windowhost::WindowContext& ctx, QWidget* parent)
    : QDialog(parent), task_(new ui::PeerTask(this, QStringLiteral("DSServer"), err::InvalidProcedureCall)),
      removal_(ctx.session, static_cast<RemovalView&>(*this)) {
    setObjectName(QStringLiteral("DSDelete"));
    setWindowTitle(QStringLiteral("DocuShare Delete/Archive"));
    buildCriteria();
    buildResults();
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(Frame2, 1);
    outer->addWidget(Frame1, 1);
    resize(760, 400);
    connect(task_, &ui::PeerTask::cancelled, progress, &QWidget::hide);

    Form_Load();
}

void DSDelete::buildCriteria() {
    Frame2 = new QGroupBox(QStringLiteral("Please Enter DocuShare Search Criteria:"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* form = new QFormLayout;
    const auto box = [this](const char* name) {
        auto* e = new QLineEdit(Frame2);
        e->setObjectName(QString::fromLatin1(name));
        e->installEventFilter(this);
        return e;
    };
    Text1 = box("Text1");
    Text2 = box("Text2");
    Text3 = box("Text3");
    Text4 = box("Text4");
    Combo1 = new MimeCombo(Frame2);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    mskDateFrom = box("mskDateFrom");
    mskDateTo = box("mskDateTo");
    for (QLineEdit* d : {mskDateFrom, mskDateTo}) {
        d->setInputMask(QString::fromLatin1(kMask));
        d->setMaximumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00")) * 2);
    }
    const char* captions[] = {"Document Name:", "Document Summary:", "Document Description:", "Keywords:",
                              "Content/Mime Type:", "Date on or from:", "Date to:"};
    QWidget* fields[] = {Text1, Text2, Text3, Text4, Combo1, mskDateFrom, mskDateTo};
    for (int i = 0; i < 7; ++i) {
        labels[i] = new QLabel(QString::fromLatin1(captions[i]), Frame2);
        labels[i]->setBuddy(fields[i]);
        form->addRow(labels[i], fields[i]);
    }
    Command1[0] = new QPushButton(QStringLiteral("&Find"), Frame2);
    Command1[2] = new QPushButton(QStringLiteral("C&lear"), Frame2);
    Command1[1] = new QPushButton(QStringLiteral("&Cancel"), Frame2);
    auto* findRow = new QHBoxLayout;
    findRow->addStretch();
    for (int i : {0, 2, 1}) {
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        findRow->addWidget(Command1[i]);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    Command1[0]->setDefault(true);
    auto* criteria = new QVBoxLayout(Frame2);
    criteria->addLayout(form);
    criteria->addStretch();
    criteria->addLayout(findRow);
}

void DSDelete::buildResults() {
    Frame1 = new QGroupBox(QStringLiteral("Search Results:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    List1 = new QListWidget(Frame1);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Command2[1] = new QPushButton(QStringLiteral("&Archive DocuShare Content"), Frame1);
    Command2[0] = new QPushButton(QStringLiteral("&Delete DocuShare Content"), Frame1);
    progress = new QProgressBar(Frame1);
    progress->setObjectName(QStringLiteral("progress"));
    progress->hide();
    auto* results = new QVBoxLayout(Frame1);
    results->addWidget(List1, 1);
    results->addWidget(progress);
    for (int i : {1, 0}) {
        Command2[i]->setObjectName(QStringLiteral("Command2_%1").arg(i));
        Command2[i]->setAutoDefault(false);
        results->addWidget(Command2[i]);
        connect(Command2[i], &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    }
}

void DSDelete::Form_Load() {
    try {
        ClearCriteria();
        LoadMimeTypes();
        const RemovalMode mode = removal_.mode();
        if (mode.from && mode.to) {
            mskDateFrom->setText(boxText(*mode.from));
            mskDateTo->setText(boxText(*mode.to));
        }
        Command2[0]->setEnabled(mode.deleteOn);
        Command2[1]->setEnabled(mode.archiveOn);
        if (!mode.tip.isEmpty()) List1->setToolTip(mode.tip);
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("Error: ") + QString::number(e.number()) + QLatin1Char(' ') + e.description());
        ui::setBusy(false);
    }
}

void DSDelete::LoadMimeTypes() {
    for (const char* t : kMimeTypes)
        Combo1->addItem(QString::fromLatin1(t));
    Combo1->setCurrentIndex(-1);
}

bool DSDelete::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, e, &QLineEdit::selectAll);
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == mskDateFrom) mskDateFrom_LostFocus();
        if (watched == mskDateTo) mskDateTo_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

void DSDelete::dateLostFocus(QLineEdit* box) {
    if (!boxTyped(box->text()) || boxDate(box->text())) return;
    ui::MsgBox(QStringLiteral("Invalid date entered."), ui::vbExclamation);
    QTimer::singleShot(0, box, [box] { box->setFocus(); });
}

void DSDelete::ClearResults() {
    if (List1->count() == 0) return;
    Frame1->setTitle(QStringLiteral("Search Results"));
    List1->clear();
}

void DSDelete::ClearCriteria() {
    for (QLineEdit* t : {Text1, Text2, Text3, Text4})
        t->clear();
    for (QLineEdit* d : {mskDateFrom, mskDateTo}) {
        d->setInputMask(QString());
        d->clear();
        d->setInputMask(QString::fromLatin1(kMask));
    }
    Combo1->setCurrentIndex(-1);
    Frame1->setTitle(QStringLiteral("Search Results"));
}

qint64 DSDelete::numberOfRow(int row) const {
    const QListWidgetItem* item = List1->item(row);
    return item ? item->data(kNumberRole).toLongLong() : 0;
}

void DSDelete::done(int result) {
    task_->cancel();
    progress->hide();
    ui::setBusy(false);
    QDialog::done(result);
}

void DSDelete::showCount() {
    Frame1->setTitle(List1->count() == 0 ? QStringLiteral("Search Results")
                                         : QStringLiteral("Search Results: ") + QString::number(List1->count()));
}

// ---------------------------------------------------------------------------
// Find, Cancel, Clear

void DSDelete::Command1_Click(int index) {
    // Cancel stays open to the user while the server works; the rest waits.
    if (task_->running() && index != 1) return;
    for (QLineEdit* t : {Text1, Text2, Text3, Text4})
        t->setText(t->text().trimmed());
    switch (index) {
    case 0:
        ui::setBusy(true);
        List1->clear();
        Frame1->setTitle(QStringLiteral("Search Results"));
        DSSearch();
        break;
    case 1:
        reject();
        break;
    case 2:
        List1->clear();
        ClearCriteria();
        break;
    default:
        break;
    }
}

void DSDelete::DSSearch() {
    tell(removal_.DSSearch({Combo1->currentText(), Text1->text(), Text2->text(), Text3->text(), Text4->text(),
                            mskDateFrom->text(), mskDateTo->text()}));
}

void DSDelete::listed(const QList<FoundRow>& rows) {
    for (const FoundRow& found : rows) {
        auto* row = new QListWidgetItem(found.text);
        row->setData(kNumberRole, found.number);
        List1->addItem(row);
    }
    Frame1->setTitle(QStringLiteral("Search Results: ") + QString::number(List1->count()));
}

// ---------------------------------------------------------------------------
// Delete and archive

void DSDelete::Command2_Click(int index) {
    if (task_->running()) return;
    if (List1->selectedItems().isEmpty()) {
        ui::setBusy(false);
        return;
    }
    // The rows go in list order; the run names them by their place here.
    runRows_.clear();
    QList<FoundRow> rows;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->isSelected()) {
            runRows_ << List1->item(i);
            rows << FoundRow{List1->item(i)->text(), numberOfRow(i)};
        }
    ui::setBusy(true);
    if (index == 0)
        tell(removal_.deleteRun(rows));
    else if (index == 1)
        tell(removal_.archiveRun(rows));
    else
        ui::setBusy(false);
}

void DSDelete::runProgress(int done, int total) {
    if (done >= total) {
        progress->hide();
        return;
    }
    progress->setMaximum(total);
    progress->setValue(done);
    progress->show();
}

void DSDelete::runEnded(const RunEnd& end) {
    if (end.clear) {
        ClearResults();
        ClearCriteria();
    } else {
        // Rows the run removed from the server leave the list; the others stay.
        for (int i : end.deleted)
            delete List1->takeItem(List1->row(runRows_.at(i)));
        showCount();
    }
    runRows_.clear();
}

void DSDelete::settingsWanted() {
    reject();
    if (onSettingsWanted) onSettingsWanted();
}

void DSDelete::tell(core::Outcome o) {
    windowhost::settle(std::move(o));
    // A search or run has ended once nothing more is asked of the server.
    if (!task_->running()) ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// The workspace's command

void DSArchive(windowhost::WindowContext& ctx) {
    core::Session& s = ctx.session;
    if (windowhost::settle(archiveAllowed(s)) != core::Outcome::Kind::Done) {
        ui::setBusy(false);
        return;
    }
    windowhost::MainCommands* main = &ctx.main;
    const auto showWindow = [main] {
        bool settingsWanted = false;
        main->ShowModal(QStringLiteral("DSDelete"), [&settingsWanted](QWidget* w) {
            if (auto* d = qobject_cast<DSDelete*>(w))
                d->onSettingsWanted = [&settingsWanted] { settingsWanted = true; };
        });
        if (settingsWanted) main->ShowModal(QStringLiteral("frmDSSettings"));
    };
    if (s.handover.DSLoggedIn) {
        showWindow();
        return;
    }
    const LogonParams p = storedLogon(s.settings);
    // A stored address the log-on refuses anyway asks nothing.
    if (p.options == 0 && isServerAddress(p.address) && !confirmUnprotectedAddress(p.address)) return;
    // The window opens once the server has taken the log-on; a refusal ends
    // the command without a word.
    const core::Outcome::Kind started =
        windowhost::settle(logOnStored(s, p, dynamic_cast<QObject*>(main), [showWindow](bool loggedOn) {
            if (loggedOn) showWindow();
        }));
    if (started != core::Outcome::Kind::Done) ui::setBusy(false);
}

} // namespace mirl::docushare
