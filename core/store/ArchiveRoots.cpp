#include "core/store/ArchiveRoots.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/store/StoreFiles.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QDir>

namespace mirl::core {
namespace {

const QString kTable = QStringLiteral("tblArchRoot");

QString rootText(const QString& root) {
    QString r = QDir::cleanPath(QString(root.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    return r;
}

} // namespace

QStringList recordedArchiveRoots(db::Connection& conn) {
    QStringList roots;
    // Asked first: a failed statement would end the caller's transaction.
    if (!conn.hasTable(kTable)) return roots;
    const db::Recordset rs = conn.query(QStringLiteral("SELECT ArchPath FROM tblArchRoot ORDER BY ArchRootID"));
    for (int r = 0; r < rs.recordCount(); ++r) {
        const QString root = rs.valueAt(r, 0).toString();
        if (!root.trimmed().isEmpty()) roots << root;
    }
    return roots;
}

void recordArchiveRoot(db::Connection& conn, const QString& root) {
    if (!QDir::isAbsolutePath(root.trimmed()))
        throw MirlError(err::PathNotFound, QStringLiteral("ArchiveRoots"),
                        QStringLiteral("An archive root must be a full path: ") + root);
    const QString text = rootText(root);
    // The same folder however it was spelt (links resolved): the one row is enough.
    const QStringList known = recordedArchiveRoots(conn);
    for (const QString& k : known)
        if (!rootHolding({k}, text).isEmpty() && !rootHolding({text}, k).isEmpty()) return;
    const QVariantList values{text, conn.dialect().dateValue(QDateTime::currentDateTime())};
    const QString insert = QStringLiteral("INSERT INTO tblArchRoot (ArchPath, CreateDate) VALUES (?, ?)");
    if (conn.inTransaction()) {
        conn.exec(insert, values);
    } else {
        db::Transaction t(conn);
        conn.exec(insert, values);
        t.commit();
    }
    qCInfo(lcCore) << "archive root recorded:" << text;
}

QStringList siteArchiveRoots(db::Connection& conn, const QString& archiveLocation) {
    QStringList roots;
    if (!archiveLocation.trimmed().isEmpty()) roots << archiveLocation.trimmed();
    for (const QString& r : recordedArchiveRoots(conn))
        if (!roots.contains(r.trimmed())) roots << r.trimmed();
    return roots;
}

void shareStoreModes(Session& s) {
    QStringList trees;
    try {
        trees = recordedArchiveRoots(s.link.sharedConn());
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "archive roots not read:" << e.what();
    }
    try {
        db::Connection& conn = s.link.sharedConn();
        if (conn.hasTable(QStringLiteral("tblJobs"))) {
            const db::Recordset rs = conn.query(QStringLiteral("SELECT DISTINCT JobFolder FROM tblJobs"));
            for (int r = 0; r < rs.recordCount(); ++r) {
                const QString folder = jobFolderTree(rs.valueAt(r, 0).toString());
                if (!folder.isEmpty()) trees << folder;
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "job folders not read:" << e.what();
    }
    if (!s.settings.ArchiveLocation.trimmed().isEmpty()) trees << s.settings.ArchiveLocation.trimmed();
    filemodes::setSharedTrees(s.link.ImageStoragePath, trees);
}

void recordArchiveLocation(Session& s) {
    const QString location = s.settings.ArchiveLocation.trimmed();
    if (location.isEmpty() || !QDir::isAbsolutePath(location)) return;
    try {
        recordArchiveRoot(s.link.sharedConn(), location);
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "archive path not recorded:" << location << e.what();
    }
    filemodes::addSharedTree(location);
}

} // namespace mirl::core
