/*
 * Searches the DocuShare server and removes the selected rows, either by deleting them or by
 * archiving them first. Each run is a shared Run that steps through its rows one at a time. Every
 * step starts server work on the view's task, and its completion starts the next step, so no loop
 * ever blocks the window. An archive step downloads the item into a held day folder, checks it,
 * writes a log line, and only then deletes the item. The end of a run reports the rows the server
 * kept and the rows that were removed. archiveAllowed decides whether the command may open at all.
 */
#include "docushare/ContentRemoval.h"

#include "core/Session.h"
#include "docushare/Collections.h"
#include "docushare/DsLogon.h"
#include "docushare/DsSession.h"
#include "docushare/Properties.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::docushare {

namespace {

const QString kCompleted = QStringLiteral("Operation Completed...");

// One archived item as the worker leaves it: downloaded into the day folder.
struct Archived {
    Item item;
    QString original; // the server's name of the file
    QString local;
    int code = result::Ok;
};

// Runs on the worker. The local name is the item number, "_", and the name localFileName gives (or
// "document"). For item 42 whose name gives "report.pdf", the file is dayFolder + "42_report.pdf".
// Server refusals come back in `code`, while file failures throw.
Archived downloadToArchive(Server& server, const QString& handle, const QString& dayFolder,
                           const HeldFolderPtr& day) {
    Archived a;
    const int loaded = server.LoadProps(handle, a.item);
    a.original = a.item.name;
    QString name = localFileName(a.original);
    if (name.isEmpty()) name = QStringLiteral("document");
    name = QString::number(a.item.number) + QLatin1Char('_') + name;
    a.local = dayFolder + name;
    // The properties code is kept only until Download replaces it.
    a.code = loaded;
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
    // Closed so that Download writes the file by its path.
    own.close();
    a.code = server.Download(handle, own.fileName());
    if (a.code != result::Ok) return a;
    QFile in(own.fileName());
    if (!in.open(QIODevice::ReadOnly))
        throw MirlError(err::PathFileAccess, QStringLiteral("DSDelete"),
                        QStringLiteral("Cannot read ") + own.fileName() + QStringLiteral(": ") + in.errorString());
    // A hidden name with a random base-36 suffix, so it cannot meet the final name or another
    // run's part file.
    const FileAt part(day, QStringLiteral(".") + name + QStringLiteral(".part-") +
                               QString::number(QRandomGenerator::global()->generate64(), 36));
    // Made as any new file (the umask, or the tree's access) and fitted on
    // its descriptor.
    const int fd = filemodes::createNew(part, O_WRONLY);
    if (fd < 0) throwSystemError(errno, QStringLiteral("DSDelete"), QStringLiteral("Cannot write ") + part.path());
    QFile out;
    // AutoCloseHandle hands the descriptor to `out`, so closing `out` closes it.
    bool written = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // Copies in 64 KiB chunks. An empty read before the end counts as a failed write.
    while (written && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // On disk before the item leaves the server.
    written = written && out.flush() && ::fsync(out.handle()) == 0;
    // The reason is taken before close, which can change both the error state and errno.
    const QString why = out.error() != QFileDevice::NoError ? out.errorString() : systemErrorText(errno);
    out.close();
    // Any failure removes the part file. errno is saved first because unlinkat may overwrite it.
    if (!written || ::renameat(day->fd(), part.encodedName().constData(), day->fd(),
                               QFile::encodeName(name).constData()) != 0) {
        const int e = errno;
        ::unlinkat(day->fd(), part.encodedName().constData(), 0);
        // A write failure gives Qt's reason, and a failed rename gives the saved errno.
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
    // If the file is missing it is created. EEXIST means another creator got there between the two
    // calls, so the file is opened again.
    int fd = file.open(O_WRONLY | O_APPEND);
    if (fd < 0 && errno == ENOENT) fd = filemodes::createNew(file, O_WRONLY | O_APPEND);
    if (fd < 0 && errno == EEXIST) fd = file.open(O_WRONLY | O_APPEND);
    if (fd < 0) {
        // A refusal tied to the held file is given as its own sentence; anything else gives the
        // system text.
        const QString why = heldFileRefusal(errno, file.path());
        return why.isEmpty() ? systemErrorText(errno) + QLatin1Char('.') : why;
    }
    QString failed;
    // Loops until the whole line is written, because a write may take only part of it, and retries
    // after EINTR.
    for (qint64 done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = systemErrorText(errno) + QLatin1Char('.');
            break;
        }
        done += n;
    }
    // A close error is reported only when no write error came before it.
    if (::close(fd) != 0 && failed.isEmpty()) failed = systemErrorText(errno) + QLatin1Char('.');
    return failed;
}

// The end of a run: the rows the server kept, then that it is done.
core::Outcome completed(const QStringList& refused) {
    // The refused-rows warning, if any, is shown before the completion box.
    core::Outcome told;
    if (!refused.isEmpty())
        told.add(core::Outcome::stopped(
            {QStringLiteral("The server did not delete these items; they stay in the list:\n") +
                 refused.join(QLatin1Char('\n')),
             ui::vbExclamation}));
    told.add(core::Outcome::stopped({kCompleted, ui::vbInformation, QStringLiteral("Completed...")}));
    return told;
}

} // namespace

// The selected rows of one delete or archive run, worked through one at a
// time; the rows stay in the list until the run ends.
struct ContentRemoval::Run {
    std::shared_ptr<Server> server;
    QList<FoundRow> rows;
    // Index of the row being worked on. deleted holds row indexes, and stopped makes the next step
    // end the run.
    int next = 0;
    QList<int> deleted;
    QStringList refused;
    bool stopped = false;
    QString dayFolder; // archive runs
    // The day folder, held: every file of the run is made in it, never
    // through a name looked up again.
    HeldFolderPtr day;
    int total() const { return int(rows.size()); }
};

// The archive location is read from the settings once, here.
ContentRemoval::ContentRemoval(core::Session& s, RemovalView& view)
    : s_(s), view_(view), archloc_(s.settings.ArchiveLocation) {}

ContentRemoval::~ContentRemoval() = default;

RemovalMode ContentRemoval::mode() const {
    RemovalMode m;
    bool ok = false;
    // ArchiveDate is a day count. The range is set only for ARCHIVE with a positive count, and
    // fractions are cut off: "7.9" gives today minus 7 days to today.
    const double days = s_.settings.ArchiveDate.trimmed().toDouble(&ok);
    if (s_.settings.ArchiveFunction == QLatin1String("ARCHIVE") && ok && days > 0) {
        const QDate today = archiveNow().date();
        m.from = today.addDays(-qint64(days));
        m.to = today;
    }
    const QString function = s_.settings.ArchiveFunction.trimmed();
    // DELETE turns archiving off and ARCHIVE turns deleting off. Any other value leaves both as
    // RemovalMode sets them.
    if (function == QLatin1String("DELETE")) {
        m.archiveOn = false;
        m.tip = QStringLiteral("Please select item(s) from the list to delete.");
    } else if (function == QLatin1String("ARCHIVE")) {
        m.deleteOn = false;
        m.tip = QStringLiteral("Please select item(s) from the list to archive.");
    }
    return m;
}

// ---------------------------------------------------------------------------
// The search

core::Outcome ContentRemoval::DSSearch(const SearchForm& form) {
    // Failure text is "number-source-description".
    const auto failed = [](const MirlError& e) {
        return core::Outcome::failed(
            e, {QString::number(e.number()) + QLatin1Char('-') + e.source() + QLatin1Char('-') + e.description()});
    };
    try {
        const std::shared_ptr<Server> server = sharedServerOf(s_);
        const SearchRequest request = searchRequest(form);
        // Without criteria the server is never asked.
        if (!request.any())
            return core::Outcome::stopped({QStringLiteral("Please enter a criteria to search for."), ui::vbExclamation,
                                           QStringLiteral("No Criteria...")});
        // The stored logon is read here; the worker logs on only when the server says it is not
        // logged on.
        const LogonParams logon = storedLogon(s_.settings);
        view_.task().fetch(
            [server, logon, criteria = request.criteria] {
                if (!server->IsLoggedOn()) server->Logon(logon);
                std::pair<int, QList<Item>> got;
                got.first = server->Search(criteria, got.second);
                return got;
            },
            [this, failed](const ui::PeerTask::Outcome& error, const std::pair<int, QList<Item>>& got) {
                if (error) {
                    view_.tell(failed(*error));
                    return;
                }
                const int code = got.first;
                // The search code is kept in DSLogonResult even when it is a failure.
                dsSession(s_).DSLogonResult = QString::number(code);
                if (code == result::NoResults || code == result::NoResultsToo) {
                    view_.tell(core::Outcome::stopped({QStringLiteral("No results were found")}));
                    return;
                }
                if (code != result::Ok) {
                    view_.tell(core::Outcome::stopped({QStringLiteral("Error on loading search results")}));
                    return;
                }
                // Every item with a number gets its row; the number goes with the row.
                QList<FoundRow> rows;
                // Items numbered 0 get no row. The "title (handle)" text is what handleOfRow reads
                // back when archiving.
                for (const Item& item : got.second)
                    if (item.number != 0)
                        rows << FoundRow{item.title + QStringLiteral(" (") + item.handle + QLatin1Char(')'),
                                         item.number};
                view_.listed(rows);
                view_.tell({});
            });
        // Done means only that the search started; its rows and boxes reach the view later.
        return {};
    } catch (const MirlError& e) {
        return failed(e);
    }
}

// ---------------------------------------------------------------------------
// Delete and archive

core::Outcome ContentRemoval::runFailed(const MirlError& e) {
    // Resets the progress to 0 of 0. The text is "number description".
    view_.runProgress(0, 0);
    return core::Outcome::failed(e, {QString::number(e.number()) + QLatin1Char(' ') + e.description()});
}

core::Outcome ContentRemoval::guardedRun(const std::function<core::Outcome()>& body) {
    return core::guarded(body, [this](const MirlError& e) { return runFailed(e); }, QStringLiteral("DSDelete"));
}

std::shared_ptr<ContentRemoval::Run> ContentRemoval::newRun(const QList<FoundRow>& rows) {
    auto run = std::make_shared<Run>();
    // Throws NotLoggedOn without a server object; guardedRun turns that into runFailed.
    run->server = sharedServerOf(s_);
    run->rows = rows;
    return run;
}

core::Outcome ContentRemoval::judgeDelete(const std::shared_ptr<Run>& run, int initiate, int completion) {
    dsSession(s_).DSLogonResult = QString::number(initiate);
    // An item the server will not start deleting is only noted as refused, and the run goes on. A
    // failed completion stops the whole run.
    if (initiate != result::Ok) {
        run->refused << run->rows[run->next].text;
        return {};
    }
    dsSession(s_).DSLogonResult = QString::number(completion);
    if (completion != result::Ok) {
        run->stopped = true;
        return core::Outcome::stopped({QStringLiteral("Delete failed because of an error or cancellation.")});
    }
    run->deleted << run->next;
    return {};
}

core::Outcome ContentRemoval::deleteItem(const std::shared_ptr<Run>& run, std::function<core::Outcome()> then) {
    // next is raised whether or not the item was deleted, then `then` continues once the judged
    // box has been shown.
    view_.task().fetch(
        [server = run->server, number = run->rows[run->next].number] { return server->Delete(number); },
        [this, run, then = std::move(then)](const ui::PeerTask::Outcome& failed, const DeleteResult& r) {
            if (failed) {
                view_.tell(runFailed(*failed));
                return;
            }
            core::Outcome judged = judgeDelete(run, r.initiate, r.completion);
            ++run->next;
            view_.tell(std::move(judged).thenShown(then));
        });
    return {};
}

core::Outcome ContentRemoval::deleteRun(const QList<FoundRow>& rows) {
    // The default button is No, so Enter cancels.
    return core::Outcome::ask(
        {QStringLiteral("Are you sure? This operation will delete ALL selected items and cannot be undone!"),
         ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2, QStringLiteral("Confirm Deletion...")},
        [this, rows](int answer) {
            if (answer != ui::vbYes) return core::Outcome::cancelled();
            return guardedRun([this, &rows] { return deleteNext(newRun(rows)); });
        });
}

core::Outcome ContentRemoval::deleteNext(std::shared_ptr<Run> run) {
    // Each item's completion calls back in here, so the run advances one row per task result. The
    // progress shows the index before the item.
    if (run->stopped || run->next >= run->total()) return deleteEnd(run);
    view_.runProgress(run->next, run->total());
    return deleteItem(run, [this, run] { return deleteNext(run); });
}

core::Outcome ContentRemoval::deleteEnd(const std::shared_ptr<Run>& run) {
    view_.runProgress(run->total(), run->total());
    // The second value is false here, unlike archiveEnd, where it depends on the run.
    view_.runEnded({run->deleted, false});
    return completed(run->refused);
}

core::Outcome ContentRemoval::archiveRun(const QList<FoundRow>& rows) {
    // With no location set, the warning leads to the settings and the run does not start.
    if (archloc_.isEmpty())
        return core::Outcome::stopped({QStringLiteral("Please enter an archive path in the DocuShare/MFD Settings."),
                                       ui::vbExclamation})
            .thenShown([this] {
                view_.settingsWanted();
                return core::Outcome::cancelled();
            });
    return core::Outcome::ask(
        {QStringLiteral("Are you sure? This operation will archive ALL selected items to ") + archloc_ +
             QStringLiteral(" - and remove DocuShare content from server!"),
         ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2, QStringLiteral("Confirm Deletion...")},
        [this, rows](int answer) {
            if (answer != ui::vbYes) return core::Outcome::cancelled();
            // An existing directory starts the run at once; otherwise the user is asked whether to
            // create it.
            if (QFileInfo(archloc_).isDir()) return guardedRun([this, &rows] { return archiveStart(rows, false); });
            return core::Outcome::ask({QStringLiteral("Archive location: ") + archloc_ +
                                           QStringLiteral(" does not exist. Create?"),
                                       ui::vbYesNo | ui::vbCritical},
                                      [this, rows](int create) {
                                          if (create != ui::vbYes) return core::Outcome::cancelled();
                                          return guardedRun([this, &rows] { return archiveStart(rows, true); });
                                      });
        });
}

core::Outcome ContentRemoval::archiveStart(const QList<FoundRow>& rows, bool makeLocation) {
    // makeLocation comes from a Yes to the create prompt.
    if (makeLocation && !filemodes::makePath(archloc_))
        throw MirlError(err::PathNotFound, QStringLiteral("DSDelete"), QStringLiteral("Path not found: ") + archloc_);
    auto run = newRun(rows);
    // Plain concatenation: only a location ending in "/" gets its day
    // folders inside it.
    run->dayFolder = archloc_ + dayTag(archiveNow()) + QLatin1Char('/');
    // The day folder is held open, and a failure gives day.refusal as its text.
    const filemodes::HeldPath day = filemodes::heldFolder(run->dayFolder, true);
    if (!day.ok()) throw MirlError(systemErrorNumber(day.error), QStringLiteral("DSDelete"), day.refusal);
    run->day = day.folder;
    return archiveNext(run);
}

core::Outcome ContentRemoval::archiveNext(std::shared_ptr<Run> run) {
    if (run->stopped || run->next >= run->total()) return archiveEnd(run);
    view_.runProgress(run->next, run->total());
    // Download: any failure ends the run with this item untouched.
    view_.task().fetch(
        [server = run->server, handle = handleOfRow(run->rows[run->next].text), folder = run->dayFolder,
         day = run->day] { return downloadToArchive(*server, handle, folder, day); },
        [this, run](const ui::PeerTask::Outcome& failed, const Archived& a) {
            if (failed) {
                view_.tell(runFailed(*failed));
                return;
            }
            dsSession(s_).DSLogonResult = QString::number(a.code);
            // The download as it lies in the day folder, checked and fitted
            // on what was opened there.
            const int got = FileAt(run->day, QFileInfo(a.local).fileName()).open(O_RDONLY);
            struct stat st {};
            const bool whole =
                got >= 0 && ::fstat(got, &st) == 0 && (a.item.size < 0 || st.st_size == a.item.size);
            if (whole) filemodes::fitNewFile(got, a.local);
            if (got >= 0) ::close(got);
            // A failed download or a wrong size ends the run here, and the item stays on the
            // server.
            if (a.code != result::Ok || !whole) {
                view_.runProgress(run->total(), run->total());
                view_.tell(core::Outcome::stopped({QStringLiteral("Archive failed."), ui::vbExclamation}));
                return;
            }
            // The log line: without it the item is not deleted.
            const FoundRow& row = run->rows[run->next];
            const QDateTime moment = archiveNow();
            // One log per day, "Arc" plus the day tag, inside the day folder; each line ends with
            // CR LF.
            const FileAt log(run->day, QStringLiteral("Arc") + dayTag(moment) + QStringLiteral(".log"));
            const QByteArray line = archiveLogLine(a.item, moment, a.local, a.original).toUtf8() + "\r\n";
            const QString unwritten = appendToLog(log, line);
            // If the line cannot be logged, the item is not deleted. Its row counts as refused,
            // and the run ends after the box.
            if (!unwritten.isEmpty()) {
                run->refused << row.text;
                view_.tell(core::Outcome::stopped({QStringLiteral("The archive log ") + run->dayFolder + log.name() +
                                                       QStringLiteral(" could not be written: ") + unwritten +
                                                       QStringLiteral(" The item stays on the server."),
                                                   ui::vbExclamation})
                               .thenShown([this, run] { return archiveEnd(run); }));
                return;
            }
            // The deletion's completion calls archiveNext, so the next row starts only after this
            // item is gone.
            view_.tell(deleteItem(run, [this, run] { return archiveNext(run); }));
        });
    return {};
}

core::Outcome ContentRemoval::archiveEnd(const std::shared_ptr<Run>& run) {
    view_.runProgress(run->total(), run->total());
    // What was not removed from the server stays listed.
    return completed(run->refused).thenShown([this, run] {
        view_.runEnded({run->deleted, run->refused.isEmpty() && !run->stopped});
        return core::Outcome();
    });
}

// ---------------------------------------------------------------------------
// The workspace's command

core::Outcome archiveAllowed(const core::Session& s) {
    // Compares the program title without regard to case.
    if (ui::programTitle().toUpper() != QLatin1String("MIRL 2004"))
        return core::Outcome::stopped({QStringLiteral("DocuShare Archive has been disabled for this version."),
                                       ui::vbExclamation, QStringLiteral("DocuShare Archive")});
    // Deleting server content needs the DocuShare right and a right to
    // delete or archive.
    if (!(s.rights.PermAdmin || (s.rights.PermDS && (s.rights.PermDel || s.rights.PermArch))))
        return core::Outcome::stopped(
            {QStringLiteral("Access is denied. You do not have permission to perform the requested operation."),
             ui::vbOKOnly | ui::vbExclamation, QStringLiteral("DocuShare Archive")});
    return {};
}

} // namespace mirl::docushare
