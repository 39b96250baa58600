/*
 * Checks, for each database the suite is instantiated for, the folder-level record helpers. These
 * cover reading, setting and clearing a folder's expiry in tblArch, choosing a retention type by
 * name, listing a folder's or a version chain's documents, building empty recordsets of a given
 * shape and inserting a folder row. Each test seeds rows through the fixture's helpers and the two
 * local ones, calls the helpers on the fixture's connection, then checks their results or counts
 * raw table rows.
 */
#include "core/records/FolderRecords.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "tests/core/data/DataFixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::core;

namespace {

class FolderRecordsTest : public test::DataTest {
protected:
    // Inserts one unarchived tblArch row dated 2 January 2030; the date goes through the dialect's
    // dateValue so it is written in the form the tested backend takes.
    void addExpiry(qint32 mainID, qint32 docID) {
        conn().exec(QStringLiteral("insert into tblArch (MainID, DocID, ExpDate, Arch) values (?, ?, ?, 0)"),
                    {mainID, docID, conn().dialect().dateValue(QDate(2030, 1, 2))});
    }
    // Adds a retention type with fixed period, event and flag values and returns the FolTypeID the
    // insert generated.
    qint32 addType(const QString& name) {
        return qint32(conn().insertReturningId(
            QStringLiteral("insert into tblRetLookup (FolType, RetPeriod, EventID, UseRet) values (?, 30, 2, 1)"),
            {name}, QStringLiteral("FolTypeID")));
    }
};

// A document's row makes the folder governed without an own date; after setting the folder date
// only one tblArch row remains for that folder, so the document's row is replaced rather than kept
// beside it.
TEST_P(FolderRecordsTest, TheFolderDateReplacesItsDocumentsRowsAndClearingKeepsThem) {
    const qint32 folder = addFolder(), other = addFolder();
    const qint32 doc = addDoc(folder);
    addExpiry(folder, doc);
    addExpiry(other, 0);

    FolderExpiry e = readFolderExpiry(conn(), folder);
    EXPECT_TRUE(e.governed);
    EXPECT_FALSE(e.own);

    setFolderExpiry(conn(), folder, QDate(2031, 5, 6));
    e = readFolderExpiry(conn(), folder);
    EXPECT_TRUE(e.own);
    EXPECT_EQ(e.date.toDate(), QDate(2031, 5, 6));
    EXPECT_EQ(count(QStringLiteral("tblArch"), QStringLiteral("MainID=?"), {folder}), 1);

    // Re-adding the document row shows that clearing drops only the folder's own date: the folder
    // is still governed through that row, and the other folder's row survives.
    addExpiry(folder, doc);
    clearFolderExpiry(conn(), folder);
    e = readFolderExpiry(conn(), folder);
    EXPECT_TRUE(e.governed);
    EXPECT_FALSE(e.own);
    EXPECT_EQ(count(QStringLiteral("tblArch"), QStringLiteral("MainID=?"), {other}), 1) << "another folder's row";
}

TEST_P(FolderRecordsTest, RetentionTypeIsSetByNameAndReplaced) {
    const qint32 folder = addFolder();
    addType(QStringLiteral("Contracts"));
    addType(QStringLiteral("Invoices"));
    // With no tblRet row yet, the type reads back as a null variant.
    EXPECT_TRUE(folderRetentionType(conn(), folder).isNull());

    // An unknown type name writes nothing; a second known name replaces the first, leaving one
    // tblRet row that names Invoices.
    setFolderRetention(conn(), folder, QStringLiteral("No such type"), QDateTime::currentDateTime());
    EXPECT_EQ(count(QStringLiteral("tblRet")), 0);
    setFolderRetention(conn(), folder, QStringLiteral("Contracts"), QDateTime::currentDateTime());
    setFolderRetention(conn(), folder, QStringLiteral("Invoices"), QDateTime::currentDateTime());
    EXPECT_EQ(folderRetentionType(conn(), folder).toString(), QStringLiteral("Invoices"));
    EXPECT_EQ(count(QStringLiteral("tblRet")), 1);
}

TEST_P(FolderRecordsTest, DocumentListsOfTheFolderAndOfAChain) {
    const qint32 folder = addFolder();
    const qint32 first = addDoc(folder), second = addDoc(folder), third = addDoc(folder);
    // first and second share the chain headed by first and third heads its own; the final flag is
    // set on second and third, the two the column-list query returns.
    addVersion(folder, first, 1, first, false);
    addVersion(folder, second, 2, first, true);
    addVersion(folder, third, 1, third, true);
    // A document in another folder must appear in none of the lists below.
    addDoc(addFolder());
    const QString list = QStringLiteral("d.DocID,d.MainID");

    const auto ids = [](const db::Recordset& rs) {
        QList<qint32> out;
        for (int r = 0; r < rs.recordCount(); ++r)
            out << rs.valueAt(r, 0).toInt();
        return out;
    };
    // With a column list only second and third come back, the same when ordered by the DOCID order
    // column; with an empty list all three do, while chainDocuments(first) yields just the chain's
    // two members.
    EXPECT_EQ(ids(folderDocuments(conn(), list, folder)), (QList<qint32>{second, third})) << "latest versions";
    EXPECT_EQ(ids(folderDocuments(conn(), QString(), folder)), (QList<qint32>{first, second, third}));
    EXPECT_EQ(ids(folderDocuments(conn(), list, folder, documentOrderColumn(conn(), QStringLiteral("DOCID")))),
              (QList<qint32>{second, third}));
    EXPECT_EQ(ids(chainDocuments(conn(), list, first)), (QList<qint32>{first, second}));

    // Every shape (no list, a d.-qualified list and an unqualified one) gives a recordset with no
    // rows and at least two fields.
    for (const QString& shape : {QString(), list, QStringLiteral("DocID,MainID")}) {
        const db::Recordset none = noDocuments(conn(), shape);
        EXPECT_EQ(none.recordCount(), 0);
        EXPECT_GE(none.fieldCount(), 2) << shape.toStdString();
    }
    EXPECT_EQ(noDocumentFiles(conn()).recordCount(), 0);
}

TEST_P(FolderRecordsTest, ANewFolderLeavesItsEmptyFieldsNull) {
    // CLIENT and MATTER are added at run time; the QVariant() passed for MATTER must come back as
    // NULL.
    conn().exec(QStringLiteral("alter table tblMain add column \"CLIENT\" varchar(50)"));
    conn().exec(QStringLiteral("alter table tblMain add column \"MATTER\" varchar(50)"));
    const qint32 id = insertFolderRow(conn(), {QStringLiteral("CLIENT"), QStringLiteral("MATTER")},
                                      {QStringLiteral("Acme"), QVariant()});
    // Group 7 is linked by exactly one tblOwner row; the folder row itself is read back through
    // s.link, not conn().
    addFolderOwner(conn(), 7, id);
    const db::Recordset row = readFolderRow(s.link, id);
    ASSERT_EQ(row.recordCount(), 1);
    EXPECT_EQ(row.value(QStringLiteral("CLIENT")).toString(), QStringLiteral("Acme"));
    EXPECT_TRUE(row.value(QStringLiteral("MATTER")).isNull());
    EXPECT_EQ(count(QStringLiteral("tblOwner"), QStringLiteral("MainID=? and GrpID=7"), {id}), 1);
}

} // namespace

MIRL_DB_TEST_SUITE(FolderRecordsTest);
