#pragma once
// Cutting an incoming multi-page file into one page file per page in the
// batch folder, and sorting those pages into documents by their file sizes.
//
// The sorting is a pure function of the page sizes, the job's blank-page
// threshold and its separation switch: a page whose file is not larger than
// the threshold is a blank separator sheet; it becomes no page of a
// document and, when documents are separated, starts a new one.

#include "platform/base/HeldFolder.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace mirl::db {
class Connection;
}
namespace mirl::imaging {
class TiffFile;
}

namespace mirl::batch {

// One page of a run, in the order of the incoming file.
struct SplitPage {
    qint64 number = 0; // the page counter value its file is named by
    qint64 size = 0;   // bytes of its page file
};

// "0000001A": the page name (tree text) of page number `number`; its file is
// core::pageFileName(number).
QString pageName(qint64 number);

struct SplitRules {
    qint64 threshold = 0;  // a page file of at most this many bytes is blank
    bool separate = false; // blank pages start a new document
};

// The documents of the tree as far as a run needs them.
struct TreeState {
    qint64 nextDocNum = 1;       // the number the next new document gets
    bool lastDocPresent = false; // "Doc" + (nextDocNum - 1) is still in the tree
};

struct PlannedDocument {
    qint64 number = 0;
    bool isNew = true;   // false: the pages go to the tree's last document
    QList<qint64> pages; // page numbers, in order
};

struct SplitPlan {
    // Documents that receive pages, in order. A document the run would
    // leave empty (one started by a trailing blank page) is not made and its
    // number is given back.
    QList<PlannedDocument> documents;
    QList<qint64> blanks; // separator pages: their files stay, without a node
    qint64 nextDocNum = 1;
};

// Every run starts a new document when documents are separated, and also
// when they are not but there is no last document to continue (the first
// run, or the user removed it). A blank page starts a new document only when
// separating and only after a page went into the current one, so leading or
// repeated blanks never make empty documents.
SplitPlan planSplit(const QList<SplitPage>& pages, const SplitRules& rules, const TreeState& tree);

// Writes every page of `input` as its own file into `folder` (which must
// exist), in order, each page's strips and tags as stored. The run's page
// numbers are reserved on `conn` in one step before the first file is
// written, so two stations never share one. A name that exists already is
// never overwritten: that page takes a newly reserved number instead. The
// pages written so far are in `written` also when a failure (MirlError)
// ends the run.
void writePageFiles(db::Connection& conn, const imaging::TiffFile& input, const QString& folder,
                    QList<SplitPage>& written);
// The same into a held folder (platform/base/HeldFolder.h), each file made
// through its descriptor.
void writePageFiles(db::Connection& conn, const imaging::TiffFile& input, const HeldFolderPtr& folder,
                    QList<SplitPage>& written);

} // namespace mirl::batch
