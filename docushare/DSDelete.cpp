/*
 * A modal window that finds DocuShare items by their properties and then deletes the selected ones
 * on the server, or archives them first. A search and each step of a run go to the window's
 * PeerTask: the server work runs on a worker, and the reply comes back on the window's thread. A
 * run is a shared Run record that moves one row at a time: deleteNext or archiveNext starts a
 * step, and that step's reply calls the next one. The list rows stay in place until deleteEnd or
 * archiveEnd removes the deleted ones. DSArchive checks the edition, the rights and the log-on
 * before it opens the window.
 */
#include "docushare/DSDelete.h"

#include "cipher/PassPhrase.h"
#include "core/Session.h"
#include "docushare/Collections.h"
#include "docushare/DsSession.h"
#include "docushare/EntryRules.h"
#include "docushare/Properties.h"
#include "docushare/SearchRules.h"
#include "docushare/frmDSLogin.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::docushare {

namespace {

// Each result row keeps its item's server number under this role; numberOfRow reads it back, and
// delete and archive runs use that number.
constexpr int kNumberRole = Qt::UserRole;
// Input mask for both date boxes: three groups of two digits separated by slashes, with '_' shown
// in empty positions.
const char* const kMask = "99/99/99;_";

// The entries of the Content/Mime Type combo, in this order, as LoadMimeTypes adds them.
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

// Log-on parameters from the stored settings: the proxy is used only when UseProxy is exactly "1",
// and the stored password is deciphered before use.
LogonParams storedLogon(const core::SettingsMirror& mirror) {
    LogonParams p = logonRequest(mirror.DocuShareLocation, mirror.UseProxy == QLatin1String("1"), mirror.ProxyHostName,
                                 mirror.ProxyPort, mirror.DSUserName, cipher::decipherStored(mirror.DSPwd));
    // With no stored address, the address becomes the bare scheme and options becomes 1. DSArchive
    // asks its address question only when options is 0, so this case skips the question.
    if (p.address.isEmpty()) {
        p.address = QStringLiteral("http://");
        p.options = 1;
    }
    return p;
}

} // namespace

// Clears the current entry before the popup opens, so the list opens with nothing chosen.
void MimeCombo::showPopup() {
    setCurrentIndex(-1);
    QComboBox::showPopup();
}

// Builds the criteria box and the results box side by side and wires each button by its index to
// Command1_Click or Command2_Click. The PeerTask is a child of the dialog and serves one search or
// run at a time. Form_Load fills the window last.
DSDelete::DSDelete(windowhost::WindowContext& ctx, QWidget* parent)
    : QDialog(parent), s_(ctx.session), main_(ctx.main),
      task_(new ui::PeerTask(this, QStringLiteral("DSServer"), err::InvalidProcedureCall)) {
    setObjectName(QStringLiteral("DSDelete"));
    setWindowTitle(QStringLiteral("DocuShare Delete/Archive"));

    Frame2 = new QGroupBox(QStringLiteral("Please Enter DocuShare Search Criteria:"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* form = new QFormLayout;
    // The dialog filters the events of every line edit: focus-in selects the text, and the two
    // date boxes are checked when they lose focus.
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
        // The width is twice the advance of a full date, so the whole masked text fits.
        d->setMaximumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00")) * 2);
    }
    const char* captions[] = {"Document Name:", "Document Summary:", "Document Description:", "Keywords:",
                              "Content/Mime Type:", "Date on or from:", "Date to:"};
    QWidget* fields[] = {Text1, Text2, Text3, Text4, Combo1, mskDateFrom, mskDateTo};
    // Seven is the length of both captions and fields; the two arrays pair up by position.
    for (int i = 0; i < 7; ++i) {
        labels[i] = new QLabel(QString::fromLatin1(captions[i]), Frame2);
        labels[i]->setBuddy(fields[i]);
        form->addRow(labels[i], fields[i]);
    }
    // The indexes are the ones Command1_Click switches on: 0 Find, 1 Cancel, 2 Clear. They are
    // laid out in the order 0, 2, 1, so Cancel sits at the right.
    Command1[0] = new QPushButton(QStringLiteral("&Find"), Frame2);
    Command1[2] = new QPushButton(QStringLiteral("C&lear"), Frame2);
    Command1[1] = new QPushButton(QStringLiteral("&Cancel"), Frame2);
    auto* findRow = new QHBoxLayout;
    findRow->addStretch();
    for (int i : {0, 2, 1}) {
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        // No button is auto-default, so Enter in a criteria box reaches Find, the one default
        // button.
        Command1[i]->setAutoDefault(false);
        findRow->addWidget(Command1[i]);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    Command1[0]->setDefault(true);
    auto* criteria = new QVBoxLayout(Frame2);
    criteria->addLayout(form);
    criteria->addStretch();
    criteria->addLayout(findRow);

    Frame1 = new QGroupBox(QStringLiteral("Search Results:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    List1 = new QListWidget(Frame1);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The indexes are the ones Command2_Click reads: 0 deletes and 1 archives. The archive button
    // is laid out above the delete button.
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

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(Frame2, 1);
    outer->addWidget(Frame1, 1);
    resize(760, 400);
    // When the task is cancelled as the window closes, the run's progress bar goes too.
    connect(task_, &ui::PeerTask::cancelled, progress, &QWidget::hide);

    Form_Load();
}

// Reads the archive location once; every later archive run uses this copy. With the mode ARCHIVE
// and ArchiveDate "30", the From box gets today minus 30 days and the To box gets today. A
// non-numeric or non-positive value leaves both boxes empty.
void DSDelete::Form_Load() {
    try {
        archloc = s_.settings.ArchiveLocation;
        ClearCriteria();
        LoadMimeTypes();
        bool ok = false;
        const double days = s_.settings.ArchiveDate.trimmed().toDouble(&ok);
        // This test compares ArchiveFunction untrimmed, while the button choice below trims it.
        // The day count is truncated: "7.9" gives 7 days.
        if (s_.settings.ArchiveFunction == QLatin1String("ARCHIVE") && ok && days > 0) {
            const QDate today = archiveNow().date();
            mskDateFrom->setText(boxText(today.addDays(-qint64(days))));
            mskDateTo->setText(boxText(today));
        }
        const QString mode = s_.settings.ArchiveFunction.trimmed();
        // Any other mode leaves both run buttons enabled, as the constructor made them, and sets
        // no tool tip.
        if (mode == QLatin1String("DELETE")) {
            Command2[0]->setEnabled(true);
            Command2[1]->setEnabled(false);
            List1->setToolTip(QStringLiteral("Please select item(s) from the list to delete."));
        } else if (mode == QLatin1String("ARCHIVE")) {
            Command2[0]->setEnabled(false);
            Command2[1]->setEnabled(true);
            List1->setToolTip(QStringLiteral("Please select item(s) from the list to archive."));
        }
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

// The selectAll is queued through a zero timer, so it runs after the focus change has been
// handled. The base filter always runs too, so the boxes still get every event.
bool DSDelete::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, e, &QLineEdit::selectAll);
    } else if (event->type() == QEvent::FocusOut && (watched == mskDateFrom || watched == mskDateTo)) {
        dateLostFocus(static_cast<QLineEdit*>(watched));
    }
    return QDialog::eventFilter(watched, event);
}

void DSDelete::dateLostFocus(QLineEdit* box) {
    // An empty box and a valid date pass. Only text that was typed but is not a date gets the
    // message, and focus is then queued back to the box.
    if (!boxTyped(box->text()) || boxDate(box->text())) return;
    ui::MsgBox(QStringLiteral("Invalid date entered."), ui::vbExclamation);
    QTimer::singleShot(0, box, [box] { box->setFocus(); });
}

// Does nothing on an empty list. Otherwise it resets the title, dropping the count, and empties
// the list.
void DSDelete::ClearResults() {
    if (List1->count() == 0) return;
    Frame1->setTitle(QStringLiteral("Search Results"));
    List1->clear();
}

// Empties the four text boxes, the two date boxes and the type choice, and drops the count from
// the title. The result list itself is left to the caller; Clear empties it first.
void DSDelete::ClearCriteria() {
    for (QLineEdit* t : {Text1, Text2, Text3, Text4})
        t->clear();
    for (QLineEdit* d : {mskDateFrom, mskDateTo}) {
        // The mask is taken off for the clear and put back after it.
        d->setInputMask(QString());
        d->clear();
        d->setInputMask(QString::fromLatin1(kMask));
    }
    Combo1->setCurrentIndex(-1);
    Frame1->setTitle(QStringLiteral("Search Results"));
}

qint64 DSDelete::numberOfRow(int row) const {
    const QListWidgetItem* item = List1->item(row);
    // Gives 0 when there is no row at that index.
    return item ? item->data(kNumberRole).toLongLong() : 0;
}

// Shows how many rows are finished before the current one: runProgress(2, 5) shows a bar at 2 of
// 5. Any done >= total hides it.
void DSDelete::runProgress(int done, int total) {
    if (done >= total) {
        progress->hide();
        return;
    }
    progress->setMaximum(total);
    progress->setValue(done);
    progress->show();
}

// Every way the window closes comes here. The task is cancelled first, so a pending reply tells
// nothing more, and then the bar and the busy state are cleared.
void DSDelete::done(int result) {
    task_->cancel();
    progress->hide();
    ui::setBusy(false);
    QDialog::done(result);
}

// The title shows the row count, or no count at all when the list is empty.
void DSDelete::showCount() {
    Frame1->setTitle(List1->count() == 0 ? QStringLiteral("Search Results")
                                         : QStringLiteral("Search Results: ") + QString::number(List1->count()));
}

// ---------------------------------------------------------------------------
// Find, Cancel, Clear

void DSDelete::Command1_Click(int index) {
    // Cancel stays open to the user while the server works; the rest waits.
    if (task_->running() && index != 1) return;
    // The four text boxes are trimmed for every button, Cancel and Clear included, before the
    // search reads them.
    for (QLineEdit* t : {Text1, Text2, Text3, Text4})
        t->setText(t->text().trimmed());
    switch (index) {
    // The list is emptied before the search, so old rows never mix with the new results.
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

// The search. Builds the request from the seven boxes and refuses an empty one with a message. The
// worker logs on only when the server is not logged on, then searches. The reply turns the result
// code into a message or into list rows; each row's text is "title (handle)".
void DSDelete::DSSearch() {
    const auto failed = [](const MirlError& e) {
        ui::MsgBox(QString::number(e.number()) + QLatin1Char('-') + e.source() + QLatin1Char('-') + e.description());
        ui::setBusy(false);
    };
    try {
        const std::shared_ptr<Server> server = sharedServerOf(s_);
        const SearchRequest request = searchRequest({Combo1->currentText(), Text1->text(), Text2->text(),
                                                     Text3->text(), Text4->text(), mskDateFrom->text(),
                                                     mskDateTo->text()});
        if (!request.any()) {
            ui::MsgBox(QStringLiteral("Please enter a criteria to search for."), ui::vbExclamation,
                       QStringLiteral("No Criteria..."));
            ui::setBusy(false);
            return;
        }
        // The log-on parameters are read here on the window's thread; the worker gets only copies
        // and touches no widget.
        const LogonParams logon = storedLogon(s_.settings);
        ui::setBusy(true);
        task_->fetch(
            [server, logon, criteria = request.criteria] {
                if (!server->IsLoggedOn()) server->Logon(logon);
                std::pair<int, QList<Item>> got;
                got.first = server->Search(criteria, got.second);
                return got;
            },
            [this, failed](const ui::PeerTask::Outcome& error, const std::pair<int, QList<Item>>& got) {
                if (error) {
                    failed(*error);
                    return;
                }
                ui::setBusy(false);
                const int code = got.first;
                // The search code is stored as DSLogonResult before it is judged.
                dsSession(s_).DSLogonResult = QString::number(code);
                if (code == result::NoResults || code == result::NoResultsToo) {
                    ui::MsgBox(QStringLiteral("No results were found"));
                    return;
                }
                if (code != result::Ok) {
                    ui::MsgBox(QStringLiteral("Error on loading search results"));
                    return;
                }
                // Every item with a number gets its row; the number goes with the row.
                for (const Item& item : got.second) {
                    // Items whose number is 0 get no row, so the count in the title counts only
                    // the rows listed.
                    if (item.number == 0) continue;
                    auto* row =
                        new QListWidgetItem(item.title + QStringLiteral(" (") + item.handle + QLatin1Char(')'));
                    row->setData(kNumberRole, item.number);
                    List1->addItem(row);
                }
                Frame1->setTitle(QStringLiteral("Search Results: ") + QString::number(List1->count()));
            });
    } catch (const MirlError& e) {
        failed(e);
    }
}

// ---------------------------------------------------------------------------
// Delete and archive

// The selected rows of one delete or archive run, worked through one at a
// time; the rows stay in the list until the run ends.
struct DSDelete::Run {
    // The shared server that every step of the run talks to.
    std::shared_ptr<Server> server;
    // The selected list items in list order, with `numbers` holding their server numbers at the
    // same indexes.
    QList<QListWidgetItem*> rows;
    QList<qint64> numbers;
    // The index of the row in hand. It moves on after each delete, whatever the server answered.
    int next = 0;
    QList<QListWidgetItem*> deleted;
    // The texts of the rows the server refused, or whose archive log could not be written; these
    // rows stay listed.
    QStringList refused;
    // Set when a delete's completion fails; the next step then ends the run.
    bool stopped = false;
    QString dayFolder; // archive runs
    // The day folder, held: every file of the run is made in it, never
    // through a name looked up again.
    HeldFolderPtr day;
};

// Ignored while the task is busy. With nothing selected, only the busy state is cleared.
void DSDelete::Command2_Click(int index) {
    if (task_->running()) return;
    if (List1->selectedItems().isEmpty()) {
        ui::setBusy(false);
        return;
    }
    // Failures that come while a run is starting (a missing location, the day folder) arrive here
    // as thrown errors. Failures in later steps arrive through the task's replies.
    try {
        if (index == 0)
            deleteRun();
        else if (index == 1)
            archiveRun();
    } catch (const MirlError& e) {
        runFailed(e);
    }
}

void DSDelete::runFailed(const MirlError& e) {
    progress->hide();
    ui::MsgBox(QString::number(e.number()) + QLatin1Char(' ') + e.description());
    ui::setBusy(false);
}

// DSLogonResult ends up holding the last code looked at: the initiate code when that code is not
// Ok, otherwise the completion code. Refused leaves the item listed and the run goes on; Stopped
// shows a box and ends the run.
DSDelete::Deleted DSDelete::judgeDelete(const DeleteResult& r) {
    dsSession(s_).DSLogonResult = QString::number(r.initiate);
    if (r.initiate != result::Ok) return Deleted::Refused;
    dsSession(s_).DSLogonResult = QString::number(r.completion);
    if (r.completion != result::Ok) {
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("Delete failed because of an error or cancellation."));
        return Deleted::Stopped;
    }
    return Deleted::Done;
}

// Deletes numbers[next] on the worker. A worker error ends the run in runFailed and does not call
// `then`, so no end step runs.
void DSDelete::deleteItem(const std::shared_ptr<Run>& run, std::function<void()> then) {
    ui::setBusy(true);
    task_->fetch([server = run->server, number = run->numbers[run->next]] { return server->Delete(number); },
                 [this, run, then = std::move(then)](const ui::PeerTask::Outcome& failed, const DeleteResult& r) {
                     if (failed) {
                         runFailed(*failed);
                         return;
                     }
                     const Deleted judged = judgeDelete(r);
                     QListWidgetItem* row = run->rows[run->next];
                     if (judged == Deleted::Refused) run->refused << row->text();
                     if (judged == Deleted::Done) run->deleted << row;
                     // Reset for each item, so only the judgement of the latest item decides
                     // whether the next step ends the run.
                     run->stopped = judged == Deleted::Stopped;
                     ++run->next;
                     then();
                 });
}

namespace {

// Rows of `list` the run removed from the server leave it; the others stay.
void removeRows(QListWidget* list, const QList<QListWidgetItem*>& gone) {
    // takeItem hands each row back out of the list, and delete frees it; rows the run did not
    // delete stay where they are.
    for (QListWidgetItem* row : gone)
        delete list->takeItem(list->row(row));
}

// One box lists every refused row's text; there is no box when none was refused.
void reportRefused(const QStringList& refused) {
    if (refused.isEmpty()) return;
    ui::MsgBox(QStringLiteral("The server did not delete these items; they stay in the list:\n") +
                   refused.join(QLatin1Char('\n')),
               ui::vbExclamation);
}

} // namespace

// The confirmation defaults to No. Selected rows are collected in list order, each with its
// number, and the first step starts at once.
void DSDelete::deleteRun() {
    if (ui::MsgBox(QStringLiteral("Are you sure? This operation will delete ALL selected items and cannot be undone!"),
                   ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2,
                   QStringLiteral("Confirm Deletion...")) != ui::vbYes) {
        ui::setBusy(false);
        return;
    }
    auto run = std::make_shared<Run>();
    run->server = sharedServerOf(s_);
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->isSelected()) {
            run->rows << List1->item(i);
            run->numbers << numberOfRow(i);
        }
    deleteNext(run);
}

// Each step starts the next from its reply, so the window stays live between items. With three
// rows, the bar shows 0/3, 1/3 and 2/3, then deleteEnd runs at next == 3.
void DSDelete::deleteNext(std::shared_ptr<Run> run) {
    if (run->stopped || run->next >= run->rows.size()) {
        deleteEnd(run);
        return;
    }
    runProgress(run->next, int(run->rows.size()));
    deleteItem(run, [this, run] { deleteNext(run); });
}

// Hides the bar, removes the deleted rows, updates the count, reports the refused rows, then shows
// the completion box.
void DSDelete::deleteEnd(const std::shared_ptr<Run>& run) {
    runProgress(int(run->rows.size()), int(run->rows.size()));
    removeRows(List1, run->deleted);
    showCount();
    ui::setBusy(false);
    reportRefused(run->refused);
    ui::MsgBox(QStringLiteral("Operation Completed..."), ui::vbInformation, QStringLiteral("Completed..."));
}

// With no location, the window closes and onSettingsWanted lets DSArchive open the settings next.
// If the location is not a folder, the user is asked whether to create it; a failed creation
// throws to Command2_Click.
void DSDelete::archiveRun() {
    if (archloc.isEmpty()) {
        ui::MsgBox(QStringLiteral("Please enter an archive path in the DocuShare/MFD Settings."), ui::vbExclamation);
        reject();
        if (onSettingsWanted) onSettingsWanted();
        return;
    }
    if (ui::MsgBox(QStringLiteral("Are you sure? This operation will archive ALL selected items to ") + archloc +
                       QStringLiteral(" - and remove DocuShare content from server!"),
                   ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2,
                   QStringLiteral("Confirm Deletion...")) != ui::vbYes) {
        ui::setBusy(false);
        return;
    }
    if (!QFileInfo(archloc).isDir()) {
        if (ui::MsgBox(QStringLiteral("Archive location: ") + archloc + QStringLiteral(" does not exist. Create?"),
                       ui::vbYesNo | ui::vbCritical) != ui::vbYes)
            return;
        if (!filemodes::makePath(archloc))
            throw MirlError(err::PathNotFound, QStringLiteral("DSDelete"),
                            QStringLiteral("Path not found: ") + archloc);
    }
    auto run = std::make_shared<Run>();
    run->server = sharedServerOf(s_);
    // Plain concatenation: only a location ending in "/" gets its day
    // folders inside it.
    run->dayFolder = archloc + dayTag(archiveNow()) + QLatin1Char('/');
    // Opens and holds the day folder. A failure becomes a MirlError carrying the system error
    // number and the refusal text.
    const filemodes::HeldPath day = filemodes::heldFolder(run->dayFolder, true);
    if (!day.ok()) throw MirlError(systemErrorNumber(day.error), QStringLiteral("DSDelete"), day.refusal);
    run->day = day.folder;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->isSelected()) {
            run->rows << List1->item(i);
            run->numbers << numberOfRow(i);
        }
    archiveNext(run);
}

namespace {

// One archived item as the worker leaves it: downloaded into the day folder.
struct Archived {
    Item item;
    QString original; // the server's name of the file
    QString local;
    int code = result::Ok;
};

// Runs on the worker. It loads the properties first, then names the file "<number>_<local name>":
// item 42 gives "42_" followed by what localFileName returns, or "42_document" when that is empty.
// `local` is filled in even when a later step fails.
Archived downloadToArchive(Server& server, const QString& handle, const QString& dayFolder,
                           const HeldFolderPtr& day) {
    Archived a;
    const int loaded = server.LoadProps(handle, a.item);
    a.original = a.item.name;
    QString name = localFileName(a.original);
    if (name.isEmpty()) name = QStringLiteral("document");
    name = QString::number(a.item.number) + QLatin1Char('_') + name;
    a.local = dayFolder + name;
    a.code = loaded;
    // A failed property load returns before anything is downloaded; the caller sees the code.
    if (a.code != result::Ok) return a;
    // Downloaded into a file of our own first: the client's writer follows
    // a link at the name it is given. The file then enters the day folder
    // held under a name made there exclusively and takes its own name by a
    // rename, which replaces whatever another account put there instead of
    // writing through it.
    QTemporaryFile own(folders::privateTemp() + QStringLiteral("/dsaXXXXXX"));
    if (!own.open())
        throw MirlError(err::PathFileAccess, QStringLiteral("DSDelete"),
                        QStringLiteral("No temporary file: ") + own.errorString());
    // The temporary file is closed so the client can write to it by name. It is removed when `own`
    // goes out of scope.
    own.close();
    a.code = server.Download(handle, own.fileName());
    if (a.code != result::Ok) return a;
    QFile in(own.fileName());
    if (!in.open(QIODevice::ReadOnly))
        throw MirlError(err::PathFileAccess, QStringLiteral("DSDelete"),
                        QStringLiteral("Cannot read ") + own.fileName() + QStringLiteral(": ") + in.errorString());
    // A hidden part name with a random base-36 suffix, made in the held folder; createNew does not
    // reuse an existing file.
    const FileAt part(day, QStringLiteral(".") + name + QStringLiteral(".part-") +
                               QString::number(QRandomGenerator::global()->generate64(), 36));
    // Made as any new file (the umask, or the tree's access) and fitted on
    // its descriptor.
    const int fd = filemodes::createNew(part, O_WRONLY);
    if (fd < 0) throwSystemError(errno, QStringLiteral("DSDelete"), QStringLiteral("Cannot write ") + part.path());
    QFile out;
    bool written = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    while (written && !in.atEnd()) {
        // The copy goes in 64 KiB chunks. An empty read before the end counts as a failed write.
        const QByteArray chunk = in.read(1 << 16);
        written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // On disk before the item leaves the server.
    written = written && out.flush() && ::fsync(out.handle()) == 0;
    // The reason is taken before close, which can change errno.
    const QString why = out.error() != QFileDevice::NoError ? out.errorString() : systemErrorText(errno);
    out.close();
    // The rename happens inside the held folder through its descriptor. On any failure the part
    // file is unlinked; a write failure reports the QFile reason, and a rename failure reports the
    // saved errno.
    if (!written || ::renameat(day->fd(), part.encodedName().constData(), day->fd(),
                               QFile::encodeName(name).constData()) != 0) {
        const int e = errno;
        ::unlinkat(day->fd(), part.encodedName().constData(), 0);
        if (!written)
            throw MirlError(err::PathFileAccess, QStringLiteral("DSDelete"),
                            QStringLiteral("Cannot write ") + a.local + QStringLiteral(": ") + why);
        throwSystemError(e, QStringLiteral("DSDelete"), QStringLiteral("Cannot write ") + a.local);
    }
    (void)::fsync(day->fd());
    return a;
}

// Appends `line` to the log `file` of a held folder, made when missing
// (never through a link or a second name); "" when written, else why not,
// as a sentence.
QString appendToLog(const FileAt& file, const QByteArray& line) {
    // Opens the log to append. If it is missing, it is made new; if it appeared between the two
    // calls (EEXIST), it is opened again.
    int fd = file.open(O_WRONLY | O_APPEND);
    if (fd < 0 && errno == ENOENT) fd = filemodes::createNew(file, O_WRONLY | O_APPEND);
    if (fd < 0 && errno == EEXIST) fd = file.open(O_WRONLY | O_APPEND);
    if (fd < 0) {
        const QString why = heldFileRefusal(errno, file.path());
        // Gives the held-file refusal when there is one, otherwise the plain system error as a
        // sentence.
        return why.isEmpty() ? systemErrorText(errno) + QLatin1Char('.') : why;
    }
    QString failed;
    // Writes until the whole line is out, covering short writes and retrying when interrupted.
    for (qint64 done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = systemErrorText(errno) + QLatin1Char('.');
            break;
        }
        done += n;
    }
    // A close error is reported only when the write itself succeeded.
    if (::close(fd) != 0 && failed.isEmpty()) failed = systemErrorText(errno) + QLatin1Char('.');
    return failed;
}

} // namespace

// The archive step for row `next`. The worker downloads using the handle taken from the row text.
// The reply checks the file, writes the log line, and then deletes the item through deleteItem,
// which calls archiveNext again.
void DSDelete::archiveNext(std::shared_ptr<Run> run) {
    if (run->stopped || run->next >= run->rows.size()) {
        archiveEnd(run);
        return;
    }
    runProgress(run->next, int(run->rows.size()));
    // Download: any failure ends the run with this item untouched.
    ui::setBusy(true);
    task_->fetch(
        [server = run->server, handle = handleOfRow(run->rows[run->next]->text()), folder = run->dayFolder,
         day = run->day] { return downloadToArchive(*server, handle, folder, day); },
        [this, run](const ui::PeerTask::Outcome& failed, const Archived& a) {
            if (failed) {
                runFailed(*failed);
                return;
            }
            dsSession(s_).DSLogonResult = QString::number(a.code);
            // The download as it lies in the day folder, checked and fitted
            // on what was opened there.
            const int got = FileAt(run->day, QFileInfo(a.local).fileName()).open(O_RDONLY);
            struct stat st {};
            // The file counts as whole when it opens in the day folder and its size matches the
            // item's size; a negative item size skips the size test. Only a whole file is fitted.
            const bool whole =
                got >= 0 && ::fstat(got, &st) == 0 && (a.item.size < 0 || st.st_size == a.item.size);
            if (whole) filemodes::fitNewFile(got, a.local);
            if (got >= 0) ::close(got);
            // A failed download or size check shows a box and stops. archiveEnd is not called, so
            // every row stays listed and no completion box comes.
            if (a.code != result::Ok || !whole) {
                runProgress(int(run->rows.size()), int(run->rows.size()));
                ui::MsgBox(QStringLiteral("Archive failed."), ui::vbExclamation);
                ui::setBusy(false);
                return;
            }
            // The log line: without it the item is not deleted.
            QListWidgetItem* row = run->rows[run->next];
            // One moment names the day's log ("Arc" + tag + ".log" in the day folder) and stamps
            // the line, which ends in CRLF.
            const QDateTime moment = archiveNow();
            const FileAt log(run->day, QStringLiteral("Arc") + dayTag(moment) + QStringLiteral(".log"));
            const QByteArray line = archiveLogLine(a.item, moment, a.local, a.original).toUtf8() + "\r\n";
            const QString unwritten = appendToLog(log, line);
            if (!unwritten.isEmpty()) {
                ui::MsgBox(QStringLiteral("The archive log ") + run->dayFolder + log.name() +
                               QStringLiteral(" could not be written: ") + unwritten +
                               QStringLiteral(" The item stays on the server."),
                           ui::vbExclamation);
                // The row counts as refused and the run ends here; the file stays in the day
                // folder, and the item stays on the server.
                run->refused << row->text();
                archiveEnd(run);
                return;
            }
            // If the server refuses the delete, the downloaded file and its log line remain, and
            // the run goes on with the next row.
            deleteItem(run, [this, run] { archiveNext(run); });
        });
}

// Only a run with no refused row that did not stop clears the results and the criteria. Otherwise
// just the deleted rows leave the list and the count is updated.
void DSDelete::archiveEnd(const std::shared_ptr<Run>& run) {
    runProgress(int(run->rows.size()), int(run->rows.size()));
    ui::setBusy(false);
    reportRefused(run->refused);
    ui::MsgBox(QStringLiteral("Operation Completed..."), ui::vbInformation, QStringLiteral("Completed..."));
    if (run->refused.isEmpty() && !run->stopped) {
        ClearResults();
        ClearCriteria();
    } else {
        // What was not removed from the server stays listed.
        removeRows(List1, run->deleted);
        showCount();
    }
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// The workspace's command

void DSArchive(windowhost::WindowContext& ctx) {
    // Every check here comes before the window: the program title, the rights, and then the log-on
    // unless the session is already logged on.
    core::Session& s = ctx.session;
    // Any program title other than this one gets the disabled message.
    if (ui::programTitle().toUpper() != QLatin1String("MIRL 2004")) {
        ui::MsgBox(QStringLiteral("DocuShare Archive has been disabled for this version."), ui::vbExclamation,
                   QStringLiteral("DocuShare Archive"));
        ui::setBusy(false);
        return;
    }
    // Deleting server content needs the DocuShare right and a right to
    // delete or archive.
    if (!(s.rights.PermAdmin || (s.rights.PermDS && (s.rights.PermDel || s.rights.PermArch)))) {
        ui::MsgBox(QStringLiteral("Access is denied. You do not have permission to perform the requested operation."),
                   ui::vbOKOnly | ui::vbExclamation, QStringLiteral("DocuShare Archive"));
        return;
    }
    windowhost::MainCommands* main = &ctx.main;
    // The window's onSettingsWanted sets a local flag, which is read right after ShowModal
    // returns. The settings dialog opens only then.
    const auto showWindow = [main] {
        bool settingsWanted = false;
        main->ShowModal(QStringLiteral("DSDelete"), [&settingsWanted](QWidget* w) {
            if (auto* d = qobject_cast<DSDelete*>(w))
                d->onSettingsWanted = [&settingsWanted] { settingsWanted = true; };
        });
        if (settingsWanted) main->ShowModal(QStringLiteral("frmDSSettings"));
    };
    // Already logged on: the window opens with no new log-on.
    if (s.handover.DSLoggedIn) {
        showWindow();
        return;
    }
    std::shared_ptr<Server> server;
    const LogonParams p = storedLogon(s.settings);
    try {
        // A stored address the log-on refuses anyway asks nothing.
        if (p.options == 0 && isServerAddress(p.address) && !confirmUnprotectedAddress(p.address)) return;
        server = createServer();
    } catch (const MirlError& e) {
        // Only the create failure gets a box telling the user the client is missing; any other
        // error ends the command silently.
        if (e.number() == err::CantCreateObject) {
            ui::MsgBox(QStringLiteral("DocuShare Windows Client needs to be installed on this workstation."),
                       ui::vbExclamation, QStringLiteral("Missing DocuShare Client"));
            ui::setBusy(false);
        }
        return;
    }
    // The new server goes into the session's DocuShare state before the log-on starts.
    dsSession(s).DSServer = server;
    // The window opens once the server has taken the log-on; a refusal ends
    // the command without a word.
    core::Session* session = &s;
    // The log-on code is shared between the worker, which writes it, and the reply, which reads
    // it.
    auto code = std::make_shared<int>(result::Ok);
    // The task is owned by the main commands object when it is a QObject, and by the application
    // otherwise.
    auto* owner = dynamic_cast<QObject*>(main);
    ui::PeerTask::startDetached(owner ? owner : QCoreApplication::instance(), QStringLiteral("DSServer"),
                                err::InvalidProcedureCall, [server, p, code] { *code = server->Logon(p); },
                                [session, code, showWindow](const ui::PeerTask::Outcome& failed) {
                                    // DSLogonResult receives the thrown error's number, or the
                                    // code the log-on returned.
                                    dsSession(*session).DSLogonResult =
                                        QString::number(failed ? int(failed->number()) : *code);
                                    if (!failed && *code == result::Ok) showWindow();
                                });
}

} // namespace mirl::docushare
