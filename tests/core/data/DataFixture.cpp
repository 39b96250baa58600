/*
 * Gives each test a session on a freshly built database, plus helpers that put rows and store
 * files in place. SetUp runs only if the base fixture neither skipped nor failed. It then builds
 * the schema, opens the session's shared connection, labels the database kind, makes an empty
 * store folder and fills in user and station values. TearDown closes that connection before the
 * base fixture tears down. The helpers write rows with plain SQL through conn(), so tests can set
 * up data without going through the core writers.
 */
#include "tests/core/data/DataFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "tests/support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::test {

void DataTest::SetUp() {
    DbTest::SetUp();
    // With a skip or fatal failure there is no database to build on, so the rest of the setup is
    // left out.
    if (IsSkipped() || HasFatalFailure()) return;
    buildSchema();
    // The connection is opened after buildSchema so that the session sees every table.
    s.link.sharedConn().open(connectionString());
    s.link.DBKind = isPostgres() ? QStringLiteral("SQL") : QStringLiteral("ACCESS");
    // The trailing slash is needed because storeFile joins the relative path straight onto this
    // root.
    s.link.ImageStoragePath = freshDir(QStringLiteral("store")) + QLatin1Char('/');
    s.settings.LoginUserName = QStringLiteral("O'Brien");
    s.rights.StationID = QStringLiteral("10.0.0.7");
}

void DataTest::TearDown() {
    // SetUp may have returned before opening the connection, so SharedConn can be null here.
    if (s.link.SharedConn) s.link.SharedConn->close();
    DbTest::TearDown();
}

int DataTest::count(const QString& table, const QString& where, const QVariantList& values) {
    return conn()
        .scalar(QStringLiteral("select count(*) from ") + table +
                    (where.isEmpty() ? QString() : QStringLiteral(" where ") + where),
                values)
        .toInt();
}

qint32 DataTest::addFolder() {
    return qint32(conn().insertReturningId(QStringLiteral("insert into tblMain default values"), {},
                                           QStringLiteral("MainID")));
}

qint32 DataTest::addDoc(qint32 mainID, const QString& file) {
    const auto docID = qint32(conn().insertReturningId(
        QStringLiteral("insert into tblDocuments (MainID) values (?)"), {mainID}, QStringLiteral("DocID")));
    // With no file only the document row is written, and tblDocPath gets nothing.
    if (!file.isEmpty()) {
        conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)"),
                    {docID, file, mainID});
        // Only the disk path swaps backslashes for slashes; the tblDocPath row keeps the spelling
        // it was given, so "a\b.tif" is stored as written but the file lands at root/a/b.tif.
        touch(storeFile(QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    }
    return docID;
}

void DataTest::addVersion(qint32 mainID, qint32 docID, int verNum, qint32 chain, bool latest) {
    // One timestamp is used for both rows, so the version row and the latest row carry the same
    // DateCreated.
    const QVariant now = conn().dialect().dateValue(QDateTime::currentDateTime());
    conn().exec(QStringLiteral(
                    "insert into tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) values (?,?,?,?,?)"),
                {mainID, docID, verNum, chain, now});
    // A latest row is written only when asked for, so the test decides which version of a chain
    // counts as current.
    if (latest)
        conn().exec(QStringLiteral(
                        "insert into tblVerLatest (MainID, DocID, VerDocID, DateCreated) values (?,?,?,?)"),
                    {mainID, docID, chain, now});
}

void DataTest::touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT_TRUE inside this void helper returns from touch only; the calling test goes on
    // running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("II*\0", 4);
}

} // namespace mirl::test
