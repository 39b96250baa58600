/*
 * Checks and saves the job window's entries for the session's user and station. check stops at the
 * first box that fails, in the window's order, and returns a JobCheck naming that box, its text
 * and whether to select it. A missing folder is not refused but asked about; the caller runs check
 * again with makeFolder set once the user agrees. add, update and remove pass straight to the
 * tblJobs functions on the session's shared connection, stamped with the login user and station.
 */
#include "batch/JobSetup.h"

#include "core/Session.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"

#include <QFileInfo>

namespace mirl::batch {

namespace {

// Builds a refusal of one box with ask left empty; select stays false for the plain required-field
// refusals.
JobCheck refusal(JobCheck::Box box, const QString& text, bool select = false) {
    JobCheck c;
    c.refused = box;
    c.text = text;
    c.select = select;
    return c;
}

// Makes a job folder, shared as the store is; false when it cannot be made.
bool makeJobFolder(const QString& folder) {
    // The tree is marked shared before the path is made. A MirlError from either step counts as a
    // folder that cannot be made, which check turns into a Folder refusal.
    try {
        filemodes::addSharedTree(core::jobFolderTree(folder));
        return core::CreateFolderPath(folder);
    } catch (const MirlError&) {
        return false;
    }
}

} // namespace

JobSetup::JobSetup(core::Session& s) : s_(s) {}

QList<JobRow> JobSetup::jobs() {
    return listJobs(s_.link.sharedConn());
}

JobCheck JobSetup::check(const JobEntry& job, const QString& thresholdText, bool adding, bool makeFolder) {
    using Box = JobCheck::Box;
    const QString& folder = job.folder;
    if (job.name.isEmpty()) return refusal(Box::Name, QStringLiteral("Job Name is required."));
    if (folder.isEmpty()) return refusal(Box::Folder, QStringLiteral("Job Folder is required."));
    // The batch folders are made below the job folder wherever the program
    // runs, so it must be a full path.
    if (!QFileInfo(folder).isAbsolute())
        return refusal(Box::Folder,
                       folder + QStringLiteral(" is not a full path. Please enter or select a different path."), true);
    // Checked before the folder is made: a new folder may lie inside the store too.
    switch (jobFolderClash(folder, s_.link.ImageStoragePath,
                           core::siteArchiveRoots(s_.link.sharedConn(), s_.settings.ArchiveLocation))) {
    case FolderClash::ImageStore:
        return refusal(Box::Folder,
                       QStringLiteral("The Job Setup image location cannot be the as the ") + ui::programTitle() +
                           QStringLiteral(" image location. Please select a different location."),
                       true);
    case FolderClash::Archive:
        return refusal(Box::Folder,
                       QStringLiteral("The Job Setup image location cannot lie inside the archive location or "
                                      "contain it. Please select a different location."),
                       true);
    case FolderClash::None:
        break;
    }
    // Only a folder the installation allows batches in, reached without a link.
    if (const QString why = core::SiteTrees::of(s_.link).jobFolderRefusal(folder); !why.isEmpty())
        return refusal(Box::Folder, why + QStringLiteral(" Please select a different location."), true);
    // A missing folder comes back as a question with refused still None, so accepted() stays false
    // until check runs again with makeFolder true. The threshold and name checks below run only
    // once the folder exists or has been made.
    if (!QFileInfo(folder).isDir()) {
        if (!makeFolder) {
            JobCheck ask;
            ask.ask = folder + QStringLiteral(" does not exists. Create it?");
            return ask;
        }
        if (!makeJobFolder(folder))
            return refusal(Box::Folder,
                           QStringLiteral("Unable to create ") + folder +
                               QStringLiteral(". Please enter or select a different path."),
                           true);
    }
    // An empty threshold is refused even when the folder was just made above, and that folder is
    // left in place.
    if (thresholdText.isEmpty()) return refusal(Box::Threshold, QStringLiteral("Document Separation Threshold is required."));
    // Only a new job's name is looked up, in any letter case; an update keeps whatever name it is
    // given.
    if (adding && jobNameTaken(s_.link.sharedConn(), job.name))
        return refusal(Box::Name, QStringLiteral("Job Name already exists. Please enter a different name."), true);
    return {};
}

void JobSetup::add(const JobEntry& job) {
    // The stamp's time is taken here, when the Stamp is built, next to the login user and station.
    addJob(s_.link.sharedConn(), job, Stamp{s_.settings.LoginUserName, s_.rights.StationID});
}

bool JobSetup::update(qint32 jobID, const JobEntry& job) {
    return updateJob(s_.link.sharedConn(), jobID, job, Stamp{s_.settings.LoginUserName, s_.rights.StationID});
}

void JobSetup::remove(qint32 jobID) {
    deleteJob(s_.link.sharedConn(), jobID);
}

} // namespace mirl::batch
