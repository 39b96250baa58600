// Committing indexed documents: 100 batch documents of 5 typed A4 pages
// each, per document, with the Bates stamp on, on each database kind; and
// the two halves apart (the stamp alone, the store and rows alone) to show
// where the time goes. Every commit is checked: the document's row with its
// title, its file in the store with its five pages, each the batch page but
// for its stamp, the stamp text the next numbers, and the counter moved on.

#include "bench/support/BenchMain.h"
#include "batch/BatchRecords.h"
#include "batch/IndexCommit.h"
#include "bench/support/BenchDatabase.h"
#include "bench/support/BenchPages.h"
#include "core/Outcome.h"
#include "core/store/Bates.h"
#include "core/store/SiteTrees.h"
#include "core/records/DocumentWriter.h"
#include "core/fields/FieldLists.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>

#include <cstring>

using namespace mirl;

namespace {

constexpr int kDocs = 100;
constexpr int kPages = 5;

struct BenchDb : bench::BenchDatabase {
    qint32 folder = 0;
    qint32 job = 0;
    int batches = 0;
    QList<core::BatchSource> left; // batch documents waiting, claimed by this station

    // A claimed batch of kDocs documents of kPages pages.
    void fillBatch() {
        const QString name = QStringLiteral("bench%1").arg(++batches);
        batch::NewBatch nb;
        nb.jobID = job;
        nb.mainID = folder;
        nb.name = name;
        nb.userID = QStringLiteral("bench");
        nb.stationID = QStringLiteral("st");
        const qint32 id = batch::insertBatch(conn(), nb);
        const QString folderPath = batch::readBatch(conn(), id)->folder();
        QDir().mkpath(folderPath);
        QList<batch::NewBatchDoc> docs;
        for (int d = 1; d <= kDocs; ++d) {
            const QString path = folderPath + QStringLiteral("/doc%1.tif").arg(d);
            QFile::copy(bench::document(kPages), path);
            docs.append({d, kPages, path});
        }
        batch::closeScan(conn(), id, docs);
        batch::claimForIndexing(conn(), id, QStringLiteral("bench"), QStringLiteral("st"));
        // The batch folder as the claim holds it.
        const core::BatchArea area = batch::readBatch(conn(), id)->area(core::SiteTrees::of(s.link));
        for (const batch::BatchDocRow& d : batch::batchDocs(conn(), id))
            left.append({id, d.batchDocID, QStringLiteral("bench"), QStringLiteral("st"), d.docPath, {}, area, {}});
    }
    core::BatchSource next() {
        if (left.isEmpty()) fillBatch();
        return left.takeFirst();
    }
    void stamping(bool on) {
        conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?, numberofdigits = 7, includedatetime = 1, "
                                   "location = 4, assignfield = 'AB', batesnumber = '0'"),
                    {on ? QStringLiteral("1") : QStringLiteral("0")});
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

batch::IndexedDocument documentFrom(BenchDb* b, const core::BatchSource& source, int n) {
    batch::IndexedDocument doc;
    doc.mainID = b->folder;
    doc.fields = {{QStringLiteral("TITLE"), QStringLiteral("Lease %1").arg(n)},
                  {QStringLiteral("DATED"), b->conn().dialect().dateValue(QDateTime(QDate(2004, 3, 1), QTime()))}};
    doc.source = source;
    return doc;
}

// The batch document's pages, read once: every check compares with them.
const QList<QImage>& batchPages() {
    static const QList<QImage> pages = [] {
        const imaging::TiffFile f(bench::document(kPages));
        QList<QImage> read;
        for (int p = 1; p <= kPages; ++p)
            read << f.readPage(p);
        return read;
    }();
    return pages;
}

// `page` as it compares with `other`: as it is when both are stored alike
// (bilevel pages stay bilevel through the stamp), else as gray. Converting
// and comparing 300 dpi pages pixel by pixel took far longer than the
// commit they checked, and made a run of minutes.
QImage comparable(const QImage& page, const QImage& other) {
    if (page.format() == other.format() && page.colorTable() == other.colorTable()) return page;
    return page.convertToFormat(QImage::Format_Grayscale8);
}

// Whether the first `rows` rows of two pages hold the same pixels, compared
// as bytes: QImage's own comparison goes pixel by pixel on bilevel pages.
bool sameRows(const QImage& a, const QImage& b, int rows) {
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable()) return false;
    const qsizetype bits = qsizetype(a.width()) * a.depth();
    const size_t whole = size_t(bits / 8);
    const int rest = int(bits % 8);
    // The bits of the last byte that are pixels.
    const uchar mask = a.format() == QImage::Format_MonoLSB ? uchar((1 << rest) - 1) : uchar(0xFF00 >> rest);
    for (int y = 0; y < rows; ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        if (std::memcmp(p, q, whole) != 0) return false;
        if (rest && ((p[whole] ^ q[whole]) & mask)) return false;
    }
    return true;
}

// "" when document `n` went in whole: its row, its stored pages (each the
// batch page, stamped in its bottom right corner when `stamped`), and with
// the stamp, the numbers after `counter`.
QString checkCommit(BenchDb* b, const batch::CommitResult& r, int n, bool stamped, qint64 counter) {
    if (r.outcome != batch::CommitOutcome::Committed) return QStringLiteral("not committed");
    db::Connection& c = b->conn();
    if (c.scalar(QStringLiteral("select \"TITLE\" from tblDocuments where DocID = ?"), {r.written.docID}).toString() !=
        QStringLiteral("Lease %1").arg(n))
        return QStringLiteral("the document's row is not there");
    const imaging::TiffFile stored(b->s.link.ImageStoragePath + r.written.imagePath);
    if (stored.pageCount() != kPages) return QStringLiteral("the stored file has %1 pages").arg(stored.pageCount());
    for (int p = 1; p <= kPages; ++p) {
        const QImage read = stored.readPage(p);
        const QImage& batch = batchPages()[p - 1];
        const QImage now = comparable(read, batch);
        const QImage was = comparable(batch, read);
        const int top = was.height() - 90; // the stamp's box, 25 at 96 dpi, from the bottom
        if (now.size() != was.size() || !sameRows(now, was, top))
            return QStringLiteral("stored page %1 is not the batch page").arg(p);
        if (stamped == sameRows(now, was, now.height())) return QStringLiteral("stored page %1 is %2stamped").arg(p).arg(stamped ? "not " : "");
    }
    if (!stamped) return r.stamp == QLatin1String("OFF") ? QString() : QStringLiteral("stamped with stamping off");
    const QString number = QStringLiteral("AB%1").arg(counter + 1, 7, 10, QLatin1Char('0'));
    if (!r.stamp.startsWith(number + QLatin1Char(' ')))
        return QStringLiteral("the stamp says %1, not %2").arg(r.stamp, number);
    if (c.scalar(QStringLiteral("select batesnumber from tblBates")).toLongLong() != counter + kPages)
        return QStringLiteral("the counter did not move on by the pages");
    return {};
}

void BM_Commit(benchmark::State& state, BenchDb* b, bool stamp) {
    b->stamping(stamp);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const core::BatchSource source = b->next();
        const qint64 counter = b->conn().scalar(QStringLiteral("select batesnumber from tblBates")).toLongLong();
        state.ResumeTiming();
        bool told = false;
        const batch::CommitResult r = batch::commitIndexedDocument(
            b->s.link, documentFrom(b, source, ++n), [&](core::Outcome o) { told = told || !o.reports().empty(); });
        if (told) {
            state.SkipWithError("the stamper told of a failure");
            break;
        }
        if (!bench::untimedCheck(state, [&] { return checkCommit(b, r, n, stamp, counter).toStdString(); }))
            break;
    }
    state.counters["pages/s"] = benchmark::Counter(double(n * kPages), benchmark::Counter::kIsRate);
}

// The stamp alone, on a copy of a document.
void BM_StampOnly(benchmark::State& state, BenchDb* b) {
    b->stamping(true);
    const QString copy = b->dir.filePath(QStringLiteral("stamp.tif"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        QFile::copy(bench::document(kPages), copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
        state.ResumeTiming();
        const QString text = core::StampBates(b->s.link, copy).value;
        const bool ok = bench::untimedCheck(state, [&] {
            const imaging::TiffFile stamped(copy);
            if (!text.startsWith(QLatin1String("AB")) || stamped.pageCount() != kPages) return std::string("the stamp failed");
            const QImage last = stamped.readPage(kPages);
            const QImage& batch = batchPages()[kPages - 1];
            const QImage now = comparable(last, batch);
            return std::string(sameRows(now, comparable(batch, last), now.height()) ? "the stamp failed" : "");
        });
        if (!ok) break;
    }
}

void registerFor(BenchDb* b) {
    b->addField(false, QStringLiteral("TITLE"), db::type::VarWChar);
    b->addField(false, QStringLiteral("DATED"), db::type::Date);
    b->folder = qint32(b->conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                                   QStringLiteral("MainID")));
    b->job = qint32(b->conn().insertReturningId(
        QStringLiteral("INSERT INTO tblJobs (JobName, JobDesc, JobFolder, Threshold, DocSep) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("Bench"), QStringLiteral("Bench"), b->dir.filePath(QStringLiteral("job")), 2000, 1},
        QStringLiteral("JobID")));
    const std::string k = b->kind.toStdString();
    benchmark::RegisterBenchmark(("CommitStamped5Pages/" + k).c_str(), BM_Commit, b, true)
        ->Iterations(kDocs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("CommitUnstamped5Pages/" + k).c_str(), BM_Commit, b, false)
        ->Iterations(kDocs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("StampOnly5Pages/" + k).c_str(), BM_StampOnly, b)
        ->Iterations(kDocs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::initialize(&argc, argv);
    QGuiApplication app(argc, argv); // the pages and the stamps are drawn with fonts
    bench::BenchPrompt prompt;
    ui::setPromptService(&prompt);
    const int code = bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) { registerFor(&b); });
    ui::setPromptService(nullptr);
    return code;
}
