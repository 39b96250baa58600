#pragma once
// A session on a fresh database of either kind with the whole schema, an
// image store, a job folder and helpers that put jobs, folders and batches
// in place. Boxes are answered by script.

#include "batch/BatchRecords.h"
#include "core/Session.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/ui/Prompt.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <memory>

namespace mirl::test {

// Picks entry `row` of a drop-down list as a user does: a click opens the
// list, the arrow keys go to the entry and Enter takes it.
inline bool pickRow(QComboBox* box, int row) {
    if (row < 0 || row >= box->count()) {
        ADD_FAILURE() << "pick: " << box->objectName().toStdString() << " has no entry " << row;
        return false;
    }
    if (!user::click(box)) return false;
    const QAbstractItemView* list = box->view();
    if (!list->isVisible()) {
        ADD_FAILURE() << "pick: the list of " << box->objectName().toStdString() << " did not open";
        return false;
    }
    for (int step = 0; list->currentIndex().row() != row && step <= box->count(); ++step)
        user::pressHere(list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    if (list->currentIndex().row() != row) {
        ADD_FAILURE() << "pick: the keys do not reach entry " << row;
        return false;
    }
    user::pressHere(Qt::Key_Return);
    return true;
}
// A click on the box of a check box or a radio button, where a user aims:
// the widget may be wider than its box and caption.
inline bool tick(QAbstractButton* button) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    const QRect box = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, button);
    return user::click(button, box.center());
}
inline bool pick(QComboBox* box, const QString& text) {
    const int row = box->findText(text);
    if (row < 0)
        ADD_FAILURE() << "pick: " << box->objectName().toStdString() << " has no entry \""
                      << text.toStdString() << "\"";
    return row >= 0 && pickRow(box, row);
}

class BatchTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db::schema::BuildOptions o;
        o.setUpLogin = false;
        buildSchema(o);
        // The session shares the test's connection.
        s.link.SharedConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
        s.link.DBKind = isPostgres() ? QStringLiteral("SQL") : QStringLiteral("ACCESS");
        s.link.ImageStoragePath = freshDir(QStringLiteral("store")) + QLatin1Char('/');
        s.settings.LoginUserName = QStringLiteral("O'Brien");
        s.rights.StationID = QStringLiteral("10.0.0.7");
        jobs = freshDir(QStringLiteral("jobs"));
        ui::setProgramTitle(QStringLiteral("Mirl 2004"));
        prompt = std::make_unique<ScriptedPrompt>();
    }
    void TearDown() override {
        prompt.reset();
        DbTest::TearDown();
    }

    int count(const QString& table, const QString& where = {}, const QVariantList& values = {}) {
        return conn()
            .scalar(QStringLiteral("SELECT count(*) FROM ") + table +
                        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                    values)
            .toInt();
    }
    qint32 addJob(const QString& name, const QString& folder, int threshold = 2000, int docSep = 1) {
        return qint32(conn().insertReturningId(
            QStringLiteral("INSERT INTO tblJobs (JobName, JobDesc, JobFolder, Threshold, DocSep) VALUES (?, ?, ?, ?, ?)"),
            {name, name + QStringLiteral(" job"), folder, threshold, docSep}, QStringLiteral("JobID")));
    }
    qint32 addFolder() {
        return qint32(conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                               QStringLiteral("MainID")));
    }
    // A batch of `job` in state `status`, with `docs` documents whose files
    // are in its folder.
    qint32 addBatch(qint32 job, const QString& name, int status, int docs = 0) {
        const qint32 id = qint32(conn().insertReturningId(
            QStringLiteral("INSERT INTO tblBatch (JobID, MainID, BatchName, Status, Priority, UserID, StationID, "
                           "DocCount) VALUES (?, '1', ?, ?, 3, 'ann', 'st1', ?)"),
            {job, name, status, docs ? QVariant(docs) : QVariant(QMetaType::fromType<int>())},
            QStringLiteral("BatchID")));
        const QString folder = batch::readBatch(conn(), id)->folder();
        for (int d = 1; d <= docs; ++d) {
            const QString file = folder + QStringLiteral("/doc%1.tif").arg(d);
            touch(file);
            conn().exec(QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) "
                                       "VALUES (?, ?, 1, ?, '2')"),
                        {id, d, file});
        }
        return id;
    }
    int statusOf(qint32 batchID) {
        return conn().scalar(QStringLiteral("SELECT Status FROM tblBatch WHERE BatchID = ?"), {batchID}).toInt();
    }
    static void touch(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    // The folder's files, hidden ones too, but for its lock file, which
    // stays while the folder lives.
    static QStringList filesIn(const QString& folder) {
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        files.removeOne(FileLock::lockFileName());
        return files;
    }

    core::Session s;
    QString jobs; // a folder for job folders
    std::unique_ptr<ScriptedPrompt> prompt;
};

} // namespace mirl::test
