#pragma once
// Capture jobs (tblJobs): the folder under which a job's batches keep their
// page files, the blank-page threshold in bytes and whether the scanning
// station separates documents. Jobs are addressed by JobID.
//
// All functions throw MirlError for database failures; none shows a box.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QObject;

namespace mirl::db {
class Connection;
struct CommandLock;
}

namespace mirl::batch {

struct JobRow {
    qint32 jobID = 0;
    QString name;
    QString description;
    QString folder;
    qint32 threshold = 0; // bytes: a page file no larger is a blank separator
    QString userID;
    QString stationID;
    QDateTime createDate; // the last add or update
    bool docSep = true;   // the station separates documents at blank pages
};

// Every job, by name.
QList<JobRow> listJobs(db::Connection& conn);
// One job; none when it no longer exists.
std::optional<JobRow> readJob(db::Connection& conn, qint32 jobID);
// Whether a job of this name exists, in any letter case.
bool jobNameTaken(db::Connection& conn, const QString& name);

// What the job window saves.
struct JobEntry {
    QString name;
    QString description;
    QString folder;
    qint32 threshold = 0;
    bool docSep = true;
};
// Every save stamps the user, the station and the time.
struct Stamp {
    QString userID;
    QString stationID;
    QDateTime when = QDateTime::currentDateTime();
};

// Adds a job and returns its JobID.
qint32 addJob(db::Connection& conn, const JobEntry& job, const Stamp& stamp);
// Rewrites a job; false when it no longer exists.
bool updateJob(db::Connection& conn, qint32 jobID, const JobEntry& job, const Stamp& stamp);
// Deletes a job; its batches are left as they are. False when it was gone.
bool deleteJob(db::Connection& conn, qint32 jobID);

// The lock a job's save or deletion takes before its first statement
// (db::runLocked), the window under `owner` showing the wait.
db::CommandLock jobsLock(QObject* owner);

// The largest threshold the job window takes.
constexpr qint32 kMaxThreshold = 99999;

// Where a job folder may not lie: the image store and the archive tree
// (either one inside the other, or the same folder), because emptying a
// batch folder would then delete the files of stored or archived documents.
// The archive roots are the archive location set now and every root the
// site recorded (core::siteArchiveRoots).
enum class FolderClash { None, ImageStore, Archive };
FolderClash jobFolderClash(const QString& folder, const QString& storeRoot, const QStringList& archiveRoots);

} // namespace mirl::batch
