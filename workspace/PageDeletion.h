#pragma once
// What Delete Page does to the stored file and its row, without the viewer:
// which pages the user's answer deletes, the pages cut from the file as the
// user saw it, and the whole file removed with the document's file row. The
// viewer commands (ViewerCommands) ask which pages, clear and redisplay the
// viewer around these steps, and settle their boxes.

#include "core/Outcome.h"
#include "platform/db/CommandLock.h"
#include "platform/imaging/TiffSnapshot.h"

#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <optional>

namespace mirl::core {
class Session;
}
namespace mirl::db {
class Recordset;
}

namespace mirl::workspace {

// The pages the Delete Page dialog chose.
struct PageRange {
    enum Choice { Cancel, Current, All, Range };
    Choice choice = Cancel;
    // The pages of a Range, from 1.
    qint32 from = 0;
    qint32 to = 0;
};

// What an answer deletes.
struct PageCut {
    enum Kind {
        Nothing,          // Cancel
        WholeFile,        // the file goes with its row
        Pages,            // pages `from` .. from + pages - 1 go
        InvalidRange,     // a range outside the file: refused (invalidRange())
        ChangedElsewhere, // the whole file, which was saved elsewhere since it was seen: refused
    };
    Kind kind = Nothing;
    int from = 0;
    int pages = 0;
};

class PageDeletion {
public:
    // Whether the session may delete pages (core::mayDelete,
    // core::Deletion::Pages): done, or the refusal's box.
    static core::Outcome allowed(core::Session& s);

    // The deletion of pages of the stored file of the document as the user
    // saw it (`count` pages, on page `page`), made only when the session may
    // (allowed): none and the refusal otherwise.
    static core::Result<std::optional<PageDeletion>> open(core::Session& s, imaging::TiffSnapshot seen,
                                                          int page, int count);

    // What `answer` deletes: the current page, the range, or the whole file
    // (All, the range of every page, or the only page). The whole file goes
    // only as the user saw it: pages another window added meanwhile are not
    // the user's to delete unseen.
    PageCut cut(const PageRange& answer) const;

    // Cuts the pages from the file as the user saw it and saves it; pages
    // added elsewhere since stay. False when a page to cut was changed
    // elsewhere since (nothing is deleted then). Throws other failures.
    bool deletePages(int from, int pages);

    // The whole file goes with the document's file row `docPathID`: the row
    // first, so no row is left naming a file that is gone. Returns a line for
    // the file when it stays (core::removeFilesOfRows). Throws MirlError;
    // nothing goes then. It takes `removalLock` before its first statement
    // (db::runLocked), the window under `owner` showing the wait.
    QStringList removeFile(const QVariant& docPathID);
    static db::CommandLock removalLock(QObject* owner);

    // The file rows of document `docID` as they are now.
    static db::Recordset fileRows(core::Session& s, qint32 docID);

    // The boxes of the refusals.
    static core::Outcome changedElsewhere();
    static core::Outcome invalidRange();

private:
    PageDeletion(core::Session& s, imaging::TiffSnapshot seen, int page, int count);

    core::Session& s_;
    imaging::TiffSnapshot seen_;
    int page_;
    int count_;
};

} // namespace mirl::workspace
