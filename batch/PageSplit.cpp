#include "batch/PageSplit.h"

#include "core/store/Counters.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

namespace mirl::batch {

namespace {
// Names stepped over for one page before the run gives up: more would mean
// the counter was set far back below a folder full of pages.
constexpr int kMaxNameSteps = 1000;
} // namespace

QString pageName(qint64 number) {
    return core::pageFileName(number).chopped(4);
}

SplitPlan planSplit(const QList<SplitPage>& pages, const SplitRules& rules, const TreeState& tree) {
    SplitPlan plan;
    plan.nextDocNum = tree.nextDocNum;
    bool justStarted = false;
    const auto startDocument = [&] {
        plan.documents.append(PlannedDocument{plan.nextDocNum++, true, {}});
        justStarted = true;
    };
    if (rules.separate || tree.nextDocNum <= 1 || !tree.lastDocPresent)
        startDocument();
    else
        plan.documents.append(PlannedDocument{tree.nextDocNum - 1, false, {}});

    for (const SplitPage& page : pages) {
        if (page.size > rules.threshold) {
            plan.documents.last().pages.append(page.number);
            justStarted = false;
        } else {
            plan.blanks.append(page.number);
            if (rules.separate && !justStarted) startDocument();
        }
    }
    // Only the last document can be empty: one started by the run (or by a
    // blank page) that never got a page. A continued document is simply not
    // listed when it got nothing.
    if (plan.documents.last().pages.isEmpty()) {
        if (plan.documents.last().isNew) --plan.nextDocNum;
        plan.documents.removeLast();
    }
    return plan;
}

namespace {

// Into the folder of `in`: a name in a held folder, or a path in a folder.
void writeInto(db::Connection& conn, const imaging::TiffFile& input, const FileAt& in, QList<SplitPage>& written) {
    const int count = input.pageCount();
    if (count == 0) return;
    const qint64 first = core::reserveSeq(conn, count);
    for (int page = 1; page <= count; ++page) {
        qint64 number = first + page - 1;
        for (int step = 0;; ++step) {
            try {
                const qint64 size =
                    input.writePageFile(page, in.sibling(core::pageFileName(number)));
                written.append(SplitPage{number, size});
                break;
            } catch (const MirlError& e) {
                if (e.number() != err::FileAlreadyExists || step == kMaxNameSteps) throw;
            }
            number = core::reserveSeq(conn, 1);
        }
    }
}

} // namespace

void writePageFiles(db::Connection& conn, const imaging::TiffFile& input, const QString& folder,
                    QList<SplitPage>& written) {
    writeInto(conn, input, FileAt(folder + QLatin1Char('/')), written);
}

void writePageFiles(db::Connection& conn, const imaging::TiffFile& input, const HeldFolderPtr& folder,
                    QList<SplitPage>& written) {
    writeInto(conn, input, FileAt(folder, QString()), written);
}

} // namespace mirl::batch
