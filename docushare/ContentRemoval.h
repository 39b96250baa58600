#pragma once
// The work of the DocuShare delete and archive window without the window:
// the window's mode, the search for items by their properties, and the runs
// that delete the selected items on the server, or first download each into
// a day folder below the archive location with one log line and then
// delete it. The window (DSDelete) reads its criteria and its selection,
// hands them here and shows what RemovalView is told; the boxes and
// questions come as outcomes, the run's later ones through
// RemovalView::tell.
//
// The server is asked on the window's task, on a worker thread, one item
// at a time. A run cancelled with the task (the window closes) stops after
// the item in hand and tells nothing more.

#include "core/Outcome.h"
#include "docushare/SearchRules.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace mirl::core {
class Session;
}
namespace mirl::ui {
class PeerTask;
}

namespace mirl::docushare {

// A row of the result list: "<title> (<handle>)" and the server's number
// of its item.
struct FoundRow {
    QString text;
    qint64 number = 0;
};

// How a run ended, for the window's list.
struct RunEnd {
    // The run's rows (indexes into the rows it was given) that the server
    // deleted: they leave the list.
    QList<int> deleted;
    // A completed archive run: the results and the criteria are emptied.
    bool clear = false;
};

// What the search and the runs need of the window.
class RemovalView {
public:
    // The window's task for the server: one search or run at a time.
    virtual ui::PeerTask& task() = 0;
    // A search listed its rows, in the server's order.
    virtual void listed(const QList<FoundRow>& rows) = 0;
    // A run is at row `done` of `total`; done >= total: its bar goes.
    virtual void runProgress(int done, int total) = 0;
    virtual void runEnded(const RunEnd& end) = 0;
    // Archive was asked for without an archive location: the window closes
    // and the settings dialog comes next.
    virtual void settingsWanted() = 0;
    // The boxes a later step left: the window settles them.
    virtual void tell(core::Outcome o) = 0;

protected:
    ~RemovalView() = default;
};

// What the window offers, from ArchiveFunction and ArchiveDate.
struct RemovalMode {
    bool deleteOn = true;
    bool archiveOn = true;
    QString tip; // the result list's tool tip ("" for none)
    // The created-date window an archive window opens with.
    std::optional<QDate> from;
    std::optional<QDate> to;
};

class ContentRemoval {
public:
    // Takes the archive location of the session's settings, as the window
    // loads.
    ContentRemoval(core::Session& s, RemovalView& view);
    ~ContentRemoval();

    RemovalMode mode() const;

    // The search: logs on first when the server is not logged on, then
    // lists the items found that have a number. Every box of its end
    // comes to the view; none before it asks the server.
    core::Outcome DSSearch(const SearchForm& form);

    // Deletes `rows` (the selected ones, text and number) on the server
    // after the user confirms, one after the other: a row the server
    // refuses stays, a failed completion stops the run.
    core::Outcome deleteRun(const QList<FoundRow>& rows);
    // Archives `rows` after the user confirms (and says to make a missing
    // location): each is downloaded into the run's day folder, logged, and
    // only then deleted on the server. A failed download or log stops the
    // run with that item untouched.
    core::Outcome archiveRun(const QList<FoundRow>& rows);

private:
    struct Run;
    core::Outcome runFailed(const MirlError& e);
    core::Outcome guardedRun(const std::function<core::Outcome()>& body);
    std::shared_ptr<Run> newRun(const QList<FoundRow>& rows);
    // Deletes the run's row `next` on the server, notes the judgement in
    // the run and moves it on, then `then`.
    core::Outcome deleteItem(const std::shared_ptr<Run>& run, std::function<core::Outcome()> then);
    core::Outcome judgeDelete(const std::shared_ptr<Run>& run, int initiate, int completion);
    core::Outcome deleteNext(std::shared_ptr<Run> run);
    core::Outcome deleteEnd(const std::shared_ptr<Run>& run);
    // The run's folders (the location when the user said to make it, then
    // the day folder), then its first item.
    core::Outcome archiveStart(const QList<FoundRow>& rows, bool makeLocation);
    core::Outcome archiveNext(std::shared_ptr<Run> run);
    core::Outcome archiveEnd(const std::shared_ptr<Run>& run);

    core::Session& s_;
    RemovalView& view_;
    QString archloc_;
};

// The workspace's DocuShare archive command before its window: the full
// edition only, for a user with the DocuShare right and a right to delete
// or archive. Done when the window may open.
core::Outcome archiveAllowed(const core::Session& s);

} // namespace mirl::docushare
