#pragma once
// The job window's work without its window: the jobs listed, the checks of
// an entry (the job folder judged and, once the user agrees, made and
// shared; a new job's name unique), and the save and deletion of a job,
// stamped with this user and station. The window (frmJobSetup) keeps the
// boxes of the entry and tells what the checks refuse.
//
// The functions throw MirlError for database failures.

#include "batch/Jobs.h"

#include <QList>
#include <QString>

namespace mirl::core {
class Session;
}

namespace mirl::batch {

// What the checks of an entry found.
struct JobCheck {
    enum class Box { None, Name, Folder, Threshold };
    Box refused = Box::None; // the box refused; None: accepted (or a question is open)
    bool select = false;     // its text is selected for the user to replace
    QString text;            // why it is refused
    // The folder does not exist: asked before it is made (check again with
    // makeFolder once the user said Yes).
    QString ask;
    bool accepted() const { return refused == Box::None && ask.isEmpty(); }
};

class JobSetup {
public:
    explicit JobSetup(core::Session& s);

    QList<JobRow> jobs();

    // Checks an entry in the order the window's boxes come: name, folder
    // (a full path, clear of the image store and the archive, in a place
    // the installation allows batches in, existing or made), threshold,
    // and for a new job a name no job has.
    JobCheck check(const JobEntry& job, const QString& thresholdText, bool adding, bool makeFolder = false);

    void add(const JobEntry& job);
    // Rewrites job `jobID`; false when it no longer exists.
    bool update(qint32 jobID, const JobEntry& job);
    void remove(qint32 jobID);

private:
    core::Session& s_;
};

} // namespace mirl::batch
