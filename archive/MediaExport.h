#pragma once
// Viewer media without a window (the portable database is MediaDatabase): the
// export run that fills a media folder with chosen folders, and the
// removable-disc export that appends one folder to an existing disc
// database.
//
// A medium below its root R:
//   R/db/Mirl.db    portable database (tables of the live one, the account
//                   rows, the exported folders renumbered from 1)
//   R/db/DSN.db     data-source store with one entry naming R/db/Mirl.db and
//                   R/Images (enciphered)
//   R/Images/<8 hex of the new folder number>/<file>
//   R/Mirl2004Viewer, R/lib/  the viewer edition and its own libraries, from
//                   the installation's Viewer folder (refused without them)
//   R/client, R/Help, the readme and autorun file, copied when installed.
// The run builds the whole medium in a hidden folder inside R and moves it
// into place only when everything is written, the database last, so a run
// that stops leaves R as it was and never a medium that looks complete.
//
// Its questions and boxes are an outcome for the window to settle
// (core/Outcome.h); the run goes on as each question is answered.

#include "archive/MediaDatabase.h"
#include "core/Outcome.h"
#include "platform/base/HeldFolder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace mirl::core {
class Session;
class Link;
}
namespace mirl::db {
class Connection;
}

namespace mirl::archive {

// A folder node of the export windows: the first folder field always
// ("NAME: value", "NAME: " when empty), then " ^ NAME: value" for every
// further field that is neither null nor empty.
QString folderNodeText(const QStringList& names, const QList<QVariant>& values);

// Which tree an output root would share folders with: the live database,
// the image store, an archive tree, a job's batch area or the installation's
// data-source store; "" when none. Clearing a medium's Images folder would
// otherwise delete live files.
QString mediaOutputClash(core::Session& s, const QString& root);

// The output path the export window offers: the installation's "Export"
// folder when this account may write there (a demo, or an installation of
// its own), else "Viewer Media" in the user's documents folder. Ends in "/".
QString defaultOutputPath();

// The output path as the path box keeps it: trimmed, with one trailing "/".
QString outputPathText(const QString& typed);

// What the installation lacks of the viewer edition a medium carries
// (<program folder>/Viewer/Mirl2004Viewer and its libraries in
// Viewer/lib/), as paths; empty when it is all there. The export refuses
// without it.
QStringList missingViewerFiles();

class MediaExport {
public:
    // `outputPath` is the path box's text ({P}, ending in "/"); `media` the
    // connection to write the new database through (one of its own when
    // null), closed again when the run ends.
    MediaExport(core::Session& s, const QString& outputPath, db::Connection* media = nullptr);

    // How a run ended.
    enum class Ended {
        Done,      // the medium is in place
        Declined,  // a question was answered No, or the target was refused
        BadSyntax, // the root cannot be made: the path box gets the focus
        Failed,    // a step failed after its message; nothing was left behind
    };
    // One entry per tree node in the order they were added: the folder
    // number, 0 for a node that is not checked. `busy` runs once the
    // questions are answered and the boxes before the writing are shown,
    // when the writing starts; `progress(n)` after each node (checked or not)
    // and `pump()` after each document. The refusals, questions and boxes
    // are the outcome's; the run goes on as it is settled, so this object
    // and what the callbacks reach outlive the settling. Then ended() says
    // how it ended.
    core::Outcome run(const QList<qint32>& nodes, const std::function<void()>& busy = {},
                      const std::function<void(int)>& progress = {}, const std::function<void()>& pump = {});
    Ended ended() const { return ended_; }

    // The error of a Failed run, for the caller's box.
    const QString& failure() const { return failure_; }
    // The medium's folder numbers, in the order written (after Done).
    const QList<qint32>& written() const { return written_; }

private:
    // What run() was handed, for the steps after its questions.
    struct Work {
        QList<qint32> nodes;
        std::function<void()> busy;
        std::function<void(int)> progress;
        std::function<void()> pump;
    };
    // The questions about what the medium replaces, then write().
    core::Outcome askFirst(bool madeRoot, const Work& work);
    // The medium, built in a hidden folder of the root and moved into place.
    core::Outcome write(bool madeRoot, const Work& work);
    // Fills the held folder `staging` (the database written at `database`
    // first, copied in at the end).
    void build(const HeldFolderPtr& staging, const QString& database, const QList<qint32>& nodes,
               const std::function<void(int)>& progress, const std::function<void()>& pump);
    void exportFolder(db::Connection& media, const HeldFolderPtr& images, qint32 mainID,
                      const std::function<void()>& pump);
    // Moves what `staging` holds into `root`, both held.
    void install(const HeldFolderPtr& root, const HeldFolderPtr& staging);

    core::Session& s_;
    db::Connection* media_;
    QString path_; // {P}
    QString root_; // {R}
    QString failure_;
    Ended ended_ = Ended::Declined;
    QList<qint32> written_;
};

// The removable disc below an output path: the disc database
// "<path>MirlXP AD/DB/MirlXP.db" and its image tree.
QString discDatabasePath(const QString& outputPath);

// Appends the folders to the disc database below `outputPath`, each with
// every document row (each version its own row) and its first file, in one
// transaction: a failure rolls every row back and removes the files copied.
// Files never replace one on the disc (a clash gets a fresh name). Throws
// MirlError.
void exportToDisc(core::Session& s, const QString& outputPath, const QList<qint32>& nodes,
                  const std::function<void(int)>& progress = {});

} // namespace mirl::archive
