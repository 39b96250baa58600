/*
 * Collects changed folder IDs into two sets on one process-wide instance and emits them from a
 * zero-delay timer, so repeated notices about one folder within a turn of the event loop become
 * one signal.
 */
#include "core/records/RecordNotices.h"

#include <QTimer>

#include <algorithm>

namespace mirl::core {

RecordNotices& RecordNotices::global() {
    static RecordNotices notices;
    return notices;
}

void RecordNotices::folderChanged(qint32 mainID) {
    RecordNotices& n = global();
    n.folders_.insert(mainID);
    n.schedule();
}

void RecordNotices::documentsChanged(qint32 mainID) {
    RecordNotices& n = global();
    n.documents_.insert(mainID);
    n.schedule();
}

void RecordNotices::schedule() {
    // Keeps at most one timer pending, however many notices arrive first.
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &RecordNotices::deliver);
}

void RecordNotices::deliver() {
    scheduled_ = false;
    // Taken first: a window that writes while it listens schedules anew.
    QList<qint32> folders = folders_.values();
    QList<qint32> documents = documents_.values();
    folders_.clear();
    documents_.clear();
    // Signals go out in ascending ID order, folder rows before documents; e.g. documentsChanged(3)
    // twice and folderChanged(7) give folderRowChanged(7), then one folderDocumentsChanged(3).
    std::sort(folders.begin(), folders.end());
    std::sort(documents.begin(), documents.end());
    for (qint32 id : folders)
        emit folderRowChanged(id);
    for (qint32 id : documents)
        emit folderDocumentsChanged(id);
}

} // namespace mirl::core
