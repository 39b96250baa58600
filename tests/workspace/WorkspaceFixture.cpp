/*
 * Builds a database-backed session for workspace tests and seeds it with folders, documents,
 * version chains, file rows and stored files. WorkspaceRowsTest::SetUp runs on top of DbTest: it
 * builds the schema, creates a session that shares the fixture's connection without owning it, and
 * points image storage at a fresh directory. WorkspaceTest then registers windows and shows a main
 * window over that session. The row helpers build INSERT statements from column maps, and
 * addDocument passes through addDocumentNumbered so it gets tblVer and tblVerLatest rows. TearDown
 * runs in reverse: the main window is unloaded, then the session and prompt are released, then the
 * base fixture tears down.
 */
#include "tests/workspace/WorkspaceFixture.h"

#include "core/settings/AppSettings.h"
#include "core/store/ImageStore.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "windowhost/Edition.h"
#include "windowhost/Services.h"
#include "tests/platform/imageview/TestPages.h"

#include <QProcess>
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "platform/imageview/PageView.h"
#include "workspace/RegisterWindows.h"
#include "workspace/frmMainQV.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

namespace mirl::test {

namespace {

// Maps the type words taken by addFolderField and addDocField to db type codes; any word other
// than "Integer" or "Date", including an empty one, falls to VarWChar.
int typeCode(const QString& word) {
    if (word == QLatin1String("Integer")) return db::type::Integer;
    if (word == QLatin1String("Date")) return db::type::Date;
    return db::type::VarWChar;
}

} // namespace

void WorkspaceRowsTest::SetUp() {
    DbTest::SetUp();
    // When the base fixture skipped or failed, the rest of setup is skipped, so no session exists.
    if (IsSkipped() || HasFailure()) return;
    buildSchema();
    windowhost::setEdition(windowhost::Edition::Full);
    session_ = std::make_unique<core::Session>();
    core::GetSettings(session_->settings);
    // The session borrows the fixture's connection.
    s().link.SharedConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
    s().link.DBKind = conn().kind();
    // The store path ends in '/' so storeTiff and storeFile can append the relative doc folder
    // directly.
    store = freshDir(QStringLiteral("store")) + QLatin1Char('/');
    s().link.ImageStoragePath = store;
    s().link.SystemTempPath = folders::privateTemp();
    s().rights.PermAdmin = true;
    prompt = std::make_unique<ScriptedPrompt>();
}

void WorkspaceRowsTest::TearDown() {
    // Deletes objects queued with deleteLater before the session and services they may use are
    // released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Reset before DbTest::TearDown, because SharedConn points at the fixture's connection through
    // a no-op deleter.
    session_.reset();
    prompt.reset();
    windowhost::resetServices();
    // The edition goes back to Full so that a test which changed it does not carry the change into
    // the next test.
    windowhost::setEdition(windowhost::Edition::Full);
    DbTest::TearDown();
}

void WorkspaceTest::SetUp() {
    WorkspaceRowsTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    workspace::registerWindows(registry);
    main_ = std::make_unique<shell::mdiMain>(s(), registry);
    main_->setCommandArguments({});
    main_->resize(1200, 800);
    main_->show();
}

void WorkspaceTest::TearDown() {
    if (main_) {
        // Marks a test left unsaved are let go, as a user's No would.
        if (auto* w = qobject_cast<workspace::frmMainQV*>(main_->loadedWindow(QStringLiteral("frmMainQV")));
            w && prompt && w->pageDocument().isModified())
            prompt->answer(ui::vbNo, QStringLiteral("Save changes?"));
        main_->UnloadWindow(QStringLiteral("frmMainQV"));
        main_.reset();
    }
    WorkspaceRowsTest::TearDown();
}

void WorkspaceRowsTest::addFolderField(const QString& name, const QString& type, int size, const QStringList& values) {
    // Adds the column to tblMain and records its definition; any values become choice rows in
    // tblType, keyed by field name.
    conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") +
                conn().dialect().fieldColumn(name, typeCode(type), size));
    conn().exec(QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
                {name, type, size});
    for (const QString& v : values)
        conn().exec(QStringLiteral("INSERT INTO tblType (FieldName, FieldValue) VALUES (?, ?)"), {name, v});
}

// Same steps as addFolderField, but for tblDocuments and tblDocDefinitions.
void WorkspaceRowsTest::addDocField(const QString& name, const QString& type, int size, const QStringList& values) {
    conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") +
                conn().dialect().fieldColumn(name, typeCode(type), size));
    conn().exec(QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
                {name, type, size});
    for (const QString& v : values)
        conn().exec(QStringLiteral("INSERT INTO tblType (FieldName, FieldValue) VALUES (?, ?)"), {name, v});
}

namespace {

// "insert into <table> (MainID, "A", "B") values (?, ?, ?)" with the values.
QPair<QString, QVariantList> insertOf(db::Connection& c, const QString& table, const QStringList& fixed,
                                      const QVariantList& fixedValues, const QVariantMap& values) {
    // Fixed columns come first, as given; map keys are quoted by the dialect and follow in
    // QVariantMap key order. For example, fixed {MainID} with values {B:2, A:1} gives columns
    // MainID, A, B bound to mainID, 1, 2.
    QStringList columns = fixed;
    QVariantList bound = fixedValues;
    for (auto it = values.begin(); it != values.end(); ++it) {
        columns << c.dialect().quoteField(it.key());
        bound << it.value();
    }
    // With no columns at all, as in addFolder with an empty map, DEFAULT VALUES still makes a row
    // and its generated ID.
    if (columns.isEmpty()) return {QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table), {}};
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return {QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QLatin1Char(',')),
                                                                  marks.join(QLatin1Char(','))),
            bound};
}

} // namespace

qint32 WorkspaceRowsTest::addFolder(const QVariantMap& values) {
    const auto [sql, bound] = insertOf(conn(), QStringLiteral("tblMain"), {}, {}, values);
    return qint32(conn().insertReturningId(sql, bound, QStringLiteral("MainID")));
}

qint32 WorkspaceRowsTest::addDocument(qint32 mainID, const QVariantMap& values, qint32 chain) {
    const auto [sql, bound] = insertOf(conn(), QStringLiteral("tblDocuments"), {QStringLiteral("MainID")}, {mainID}, values);
    const auto docID = qint32(conn().insertReturningId(sql, bound, QStringLiteral("DocID")));
    // The row is inserted first to get its DocID; addDocumentNumbered then finds it present and
    // only adds version rows.
    return addDocumentNumbered(docID, mainID, {}, chain);
}

qint32 WorkspaceRowsTest::addDocumentNumbered(qint32 docID, qint32 mainID, const QVariantMap& values, qint32 chain) {
    // Inserts only when DocID is absent, so a row already made by addDocument is not duplicated.
    if (conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments WHERE DocID = ?"), {docID}).toInt() == 0) {
        const auto [sql, bound] = insertOf(conn(), QStringLiteral("tblDocuments"),
                                           {QStringLiteral("DocID"), QStringLiteral("MainID")}, {docID, mainID},
                                           values);
        conn().exec(sql, bound);
    }
    const QVariant now = conn().dialect().dateValue(QDateTime::currentDateTime());
    // When chain is 0, a new chain starts with VerDocID equal to the document itself and VerNum 1.
    // Otherwise the document becomes the next version of the chain whose VerDocID is chain, and
    // that chain's tblVerLatest row is repointed to it. For example, a chain holding versions 1
    // and 2 gives VerNum 3.
    if (chain == 0) {
        conn().exec(QStringLiteral("INSERT INTO tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) VALUES (?,?,1,?,?)"),
                    {mainID, docID, docID, now});
        conn().exec(QStringLiteral("INSERT INTO tblVerLatest (MainID, DocID, VerDocID, DateCreated) VALUES (?,?,?,?)"),
                    {mainID, docID, docID, now});
    } else {
        // With no tblVer rows for chain, max returns NULL, toInt gives 0, next is 1, and the
        // UPDATE below matches nothing.
        const int next =
            conn().scalar(QStringLiteral("SELECT max(VerNum) FROM tblVer WHERE VerDocID = ?"), {chain}).toInt() + 1;
        conn().exec(QStringLiteral("INSERT INTO tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) VALUES (?,?,?,?,?)"),
                    {mainID, docID, next, chain, now});
        conn().exec(QStringLiteral("UPDATE tblVerLatest SET DocID = ? WHERE VerDocID = ?"), {docID, chain});
    }
    return docID;
}

void WorkspaceRowsTest::addFileRow(qint32 docID, const QString& imagePath, const QVariant& archPath,
                               const QVariant& archDate) {
    conn().exec(QStringLiteral("INSERT INTO tblDocPath (DocID, ImagePath, ArchPath, ArchDate) VALUES (?, ?, ?, ?)"),
                {docID, imagePath, archPath, archDate});
}

// Writes pages numbered 1..pages into store/<doc folder>/name and returns the path relative to the
// store root; for example, 3 pages gives ids {1,2,3}, and 0 pages gives an empty list.
QString WorkspaceRowsTest::storeTiff(qint32 mainID, const QString& name, int pages) {
    const QString folder = core::GetDocFolder(s().link, mainID);
    QDir().mkpath(store + folder);
    QList<int> ids;
    for (int p = 1; p <= pages; ++p)
        ids << p;
    writePages(store + folder + QLatin1Char('/') + name, ids);
    return folder + QLatin1Char('/') + name;
}

// Writes content under the same doc folder as storeTiff and returns the same kind of relative
// path.
QString WorkspaceRowsTest::storeFile(qint32 mainID, const QString& name, const QByteArray& content) {
    const QString folder = core::GetDocFolder(s().link, mainID);
    QDir().mkpath(store + folder);
    QFile f(store + folder + QLatin1Char('/') + name);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return folder + QLatin1Char('/') + name;
}

// Sets the folder in the session handover, loads the window, and attaches the fixture's external
// viewer to the viewer pane before LoadData shows docID.
workspace::frmMainQV& WorkspaceTest::open(qint32 mainID, qint32 docID) {
    s().handover.CurrentMainID = mainID;
    QWidget* w = main().LoadWindow(QStringLiteral("frmMainQV"));
    auto* ws = qobject_cast<workspace::frmMainQV*>(w);
    EXPECT_NE(ws, nullptr);
    child<imageview::FileViewPane>(ws, "WebBrowser1")->setExternalViewer(&external);
    workspaceView(*ws).LoadData(docID);
    main().showChild(ws);
    return *ws;
}

workspace::frmMainQV* WorkspaceTest::loaded() {
    return qobject_cast<workspace::frmMainQV*>(main().loadedWindow(QStringLiteral("frmMainQV")));
}

// Installs the hook only if frmMainQV is already loaded, so call it after open. The hook appends
// each command name and returns true, and the returned reference keeps filling.
QStringList& WorkspaceTest::recordCommands() {
    if (auto* ws = loaded())
        ws->commandHook = [this](const QString& name) {
            commands << name;
            return true;
        };
    return commands;
}

// Returns -1 when the process does not finish within test::msLeft(), which includes failing to
// start; otherwise it returns the exit code and, if requested, stdout.
int runTool(const QString& program, const QStringList& args, QByteArray* out) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(test::msLeft())) return -1;
    if (out) *out = p.readAllStandardOutput();
    return p.exitCode();
}

int pdfPages(const QString& pdf) {
    QByteArray out;
    // qpdf --show-npages prints the page count; a nonzero exit or a timeout gives -1.
    if (runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf}, &out) != 0) return -1;
    return out.trimmed().toInt();
}

} // namespace mirl::test
