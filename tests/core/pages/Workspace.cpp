/*
 * Implements the page-test fixtures. TestWorkspace lays the real viewer, thumbnail strip and file
 * pane side by side on a shown window, and serves a document result set as its grid. PagesTest and
 * OneDocTest provide setup and database helpers. PagesTest::SetUp builds the schema and points the
 * session at the fixture's connection and a fresh image store; the helpers then insert folders,
 * documents and file rows. show() loads one folder's documents into the workspace with a chosen
 * document current, and each call to setDocs drops the values written through setDocValue, so a
 * new grid starts without overrides.
 */
#include "tests/core/pages/Workspace.h"

#include "core/store/ImageStore.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/TestEnv.h"

#include <QHBoxLayout>

namespace mirl::test {

// Each field carries only its name. With columns {DocID, MainID} and count 2 the rows are (101, 1)
// and (102, 1); a count of 0 or less gives an empty set with the fields still declared.
db::Recordset rowsOf(const QStringList& columns, int count) {
    QList<db::FieldInfo> fields;
    for (const QString& c : columns)
        fields.append({c, 0, 0});
    QList<QVariantList> rows;
    for (int i = 1; i <= count; ++i) {
        QVariantList row;
        for (int c = 0; c < columns.size(); ++c)
            row << QVariant(c == 0 ? 100 + i : 1);
        rows << row;
    }
    return db::Recordset(fields, rows);
}

// viewer, strip and pane use document and window, so those two members must stay declared before
// them in the header. The widgets are parented to window, which owns them, and the pane reads
// through external.
TestWorkspace::TestWorkspace()
    : viewer(new imageview::PageView(document, &window)), strip(new imageview::ThumbnailStrip(&window)),
      pane(new imageview::FileViewPane(&external, &window)), scan(&window) {
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(strip);
    // Stretch factor 1 gives the viewer all spare width; strip and pane keep their own size.
    layout->addWidget(viewer, 1);
    layout->addWidget(pane);
    viewer->setViewVisible(false);
    strip->setViewVisible(false);
    pane->setViewVisible(false);
    window.resize(900, 700);
    window.show();
}

void TestWorkspace::setDocs(db::Recordset rows, int position) {
    docs = std::move(rows);
    shownValues.clear();
    // Positions are 1-based; an empty set is left unpositioned, so docValue then sees bof or eof
    // and returns an invalid value.
    if (docs.recordCount() > 0) docs.setAbsolutePosition(position);
}

// Scans every row and compares its first column with docID; the last match becomes current. With
// no match, including the default docID 0, the first row stays current.
void TestWorkspace::loadDocs(db::Connection& conn, qint32 mainID, qint32 docID) {
    db::Recordset rows =
        conn.query(QStringLiteral("select * from tblDocuments where MainID = ? order by DocID"), {mainID});
    int position = 1;
    for (int i = 1; i <= rows.recordCount(); ++i) {
        rows.setAbsolutePosition(i);
        if (rows.value(0).toInt() == docID) position = i;
    }
    setDocs(std::move(rows), position);
}

QStringList TestWorkspace::docColumnNames() {
    QStringList names;
    for (const auto& f : docs.fields())
        names << f.name;
    return names;
}

// Values stored by setDocValue win over the result set. Off any row (closed, before the first,
// after the last) the result is an invalid QVariant.
QVariant TestWorkspace::docValue(int column) {
    if (shownValues.contains(column)) return shownValues.value(column);
    if (!docs.isOpen() || docs.bof() || docs.eof()) return {};
    return docs.value(column);
}

QString TestWorkspace::states(const QStringList& names) const {
    QStringList out;
    for (const QString& n : names)
        out << (enabled.contains(n) ? (enabled.value(n) ? QStringLiteral("on") : QStringLiteral("off"))
                                    : QStringLiteral("-"));
    return out.join(QLatin1Char(' '));
}

// When the base setup skipped or failed, folder and doc stay 0 and nothing is inserted.
void OneDocTest::SetUp() {
    PagesTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    folder = addFolder();
    doc = addDoc(folder);
    // docFolder is the folder's name inside the image store, the same prefix storePages puts
    // before a file name.
    docFolder = core::GetDocFolder(s.link, folder);
    outside = freshDir(QStringLiteral("outside"));
}

// Returns the counter as text from tblBates, for example "41" right after stampingOn.
QString OneDocTest::counter() {
    return conn().scalar(QStringLiteral("SELECT batesnumber FROM tblBates")).toString();
}

void PagesTest::SetUp() {
    DbTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    // The schema must exist before the session is pointed at the connection and the helpers insert
    // rows.
    buildSchema();
    // The session borrows the fixture's connection.
    s.link.SharedConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
    s.link.DBKind = conn().kind();
    // The trailing slash matters because storePages appends the folder name straight onto store.
    store = freshDir(QStringLiteral("store")) + QLatin1Char('/');
    s.link.ImageStoragePath = store;
    s.link.SystemTempPath = folders::privateTemp();
    // Admin rights let the procedures under test run without permission refusals.
    s.rights.PermAdmin = true;
}

// Returns the MainID generated for the new tblMain row.
qint32 PagesTest::addFolder() {
    return qint32(conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                           QStringLiteral("MainID")));
}

qint32 PagesTest::addDoc(qint32 mainID) {
    return qint32(conn().insertReturningId(QStringLiteral("INSERT INTO tblDocuments (MainID) VALUES (?)"),
                                           {mainID}, QStringLiteral("DocID")));
}

void PagesTest::addFileRow(qint32 docID, const QVariant& imagePath, const QVariant& archPath,
                           const QVariant& archDate, const QVariant& objectPath) {
    conn().exec(QStringLiteral("INSERT INTO tblDocPath (DocID, ImagePath, ArchPath, ArchDate, ObjectPath) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {docID, imagePath, archPath, archDate, objectPath});
}

// Writes to the absolute path under store but returns the store-relative path, the form kept in
// tblDocPath.ImagePath.
QString PagesTest::storePages(qint32 mainID, const QString& name, const QList<int>& ids) {
    const QString folder = core::GetDocFolder(s.link, mainID);
    writePages(store + folder + QLatin1Char('/') + name, ids);
    return folder + QLatin1Char('/') + name;
}

// folderText is what folderNumberText reports to the procedures.
void PagesTest::show(qint32 mainID, qint32 docID) {
    ws.folderText = QString::number(mainID);
    ws.loadDocs(conn(), mainID, docID);
}

QStringList PagesTest::fileRows(qint32 docID) {
    QStringList out;
    db::Recordset rows = conn().query(
        QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE DocID = ? ORDER BY DocPathID"), {docID});
    for (int i = 1; i <= rows.recordCount(); ++i) {
        rows.setAbsolutePosition(i);
        out << rows.text(QStringLiteral("ImagePath"));
    }
    return out;
}

// Call this before show. The ALTER adds a BATES column to tblDocuments, and only a later "select
// *" in loadDocs picks that column up.
void PagesTest::stampingOn() {
    conn().exec(
        QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '41', numberofdigits = 5, "
                       "location = 1, assignfield = 'AB', includedatetime = 0"));
    conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN \"BATES\" VARCHAR(50)"));
}

} // namespace mirl::test
