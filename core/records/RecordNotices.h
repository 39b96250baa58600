#pragma once
// What this program changed among folders and documents, for the windows
// that list them (the workspace's document list, the folder tree): the
// writers say which folder changed, and the windows bring their lists up to
// date without the user's Refresh. A notice reaches the windows on the next
// turn of the event loop, once the writer's transaction has ended, and
// several notices about one folder arrive as one. Changes made by other
// stations still wait for Refresh.

#include <QObject>
#include <QSet>

namespace mirl::core {

class RecordNotices : public QObject {
    Q_OBJECT
public:
    static RecordNotices& global();

    // A folder row was added, changed or deleted.
    static void folderChanged(qint32 mainID);
    // A document of the folder was added, changed, moved in or out, or deleted.
    static void documentsChanged(qint32 mainID);

signals:
    void folderRowChanged(qint32 mainID);
    void folderDocumentsChanged(qint32 mainID);

private:
    void schedule();
    void deliver();

    QSet<qint32> folders_;
    QSet<qint32> documents_;
    bool scheduled_ = false;
};

} // namespace mirl::core
