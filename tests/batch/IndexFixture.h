#pragma once
// The indexing station on a fresh database of either kind: a job, a target
// folder, document fields, Index Ready batches whose documents are real
// TIFF files, and a second station on a connection of its own.

#include "BatchFixture.h"

#include "batch/frmIndex.h"
#include "platform/db/FieldTypes.h"
#include "platform/imaging/TiffFile.h"

#include <QComboBox>
#include <QImage>

#include <memory>

namespace mirl::test {

class IndexTest : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        job = addJob(QStringLiteral("Index"), jobs + QStringLiteral("/job"));
        folder = addFolder();
    }
    void TearDown() override {
        a.reset();
        b.reset();
        BatchTest::TearDown();
    }
    // Pages told apart by their width (110, 120, ...), white but for one dot.
    static void writeTiff(const QString& path, int pages) {
        imaging::TiffFile f;
        for (int p = 1; p <= pages; ++p) {
            QImage img(100 + 10 * p, 60, QImage::Format_Mono);
            img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
            img.fill(0);
            img.setPixel(p, 50, 1);
            f.appendImage(img);
        }
        f.saveAs(path);
    }
    void addDocField(const QString& name, int type, int size, const QStringList& values = {}) {
        conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") +
                    conn().dialect().fieldColumn(name, type, size));
        const QString word = type == db::type::Integer ? QStringLiteral("Integer")
                             : type == db::type::Date  ? QStringLiteral("Date")
                                                       : QStringLiteral("Text");
        conn().exec(QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
                    {name, word, size});
        for (const QString& v : values)
            conn().exec(QStringLiteral("INSERT INTO tblType (FieldName, FieldValue) VALUES (?, ?)"), {name, v});
    }
    // An Index Ready batch of `folder` whose documents have these page counts.
    qint32 readyBatch(const QString& name, const QList<int>& pages, int priority = 3) {
        const qint32 id = addBatch(job, name, batch::status::IndexReady, int(pages.size()));
        conn().exec(QStringLiteral("UPDATE tblBatch SET MainID = ?, Priority = ? WHERE BatchID = ?"),
                    {QString::number(folder), priority, id});
        const QList<batch::BatchDocRow> docs = batch::batchDocs(conn(), id);
        for (int i = 0; i < docs.size(); ++i)
            writeTiff(docs.at(i).docPath, pages.at(i));
        return id;
    }
    QString folderOf(qint32 batchID) { return batch::readBatch(conn(), batchID)->folder(); }
    batch::frmIndex& openA() {
        a = std::make_unique<batch::frmIndex>(s);
        a->show();
        return *a;
    }
    // A second station on a connection of its own.
    batch::frmIndex& openB() {
        b = std::make_unique<batch::frmIndex>(secondSession());
        b->show();
        return *b;
    }
    // The user picks the batch from the station's list.
    static void choose(batch::frmIndex& w, const QString& name) { ASSERT_TRUE(pick(w.cboBatches, name)); }
    // A session of a second station on a connection of its own.
    core::Session& secondSession() {
        conn2 = std::make_shared<db::Connection>();
        conn2->open(connectionString());
        s2.link.SharedConn = conn2;
        s2.link.DBKind = s.link.DBKind;
        s2.link.ImageStoragePath = s.link.ImageStoragePath;
        s2.settings.LoginUserName = QStringLiteral("bea");
        s2.rights.StationID = QStringLiteral("10.0.0.8");
        return s2;
    }

    qint32 job = 0;
    qint32 folder = 0;
    std::unique_ptr<batch::frmIndex> a;
    std::unique_ptr<batch::frmIndex> b;
    core::Session s2;
    std::shared_ptr<db::Connection> conn2;
};

} // namespace mirl::test
