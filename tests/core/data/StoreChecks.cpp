#include "tests/core/data/StoreChecks.h"

#include "core/store/ArchiveRoots.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace mirl::test {

namespace {

// Each row of `sql` as "label: cells".
QStringList offending(db::Connection& conn, const QString& label, const QString& sql) {
    QStringList out;
    const db::Recordset rs = conn.query(sql);
    for (int r = 0; r < rs.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rs.fieldCount(); ++c)
            cells << rs.valueAt(r, c).toString();
        out << label + QStringLiteral(": ") + cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

QStringList chainViolations(db::Connection& conn) {
    static const char* const checks[][2] = {
        {"document without one version row",
         "SELECT d.DocID, count(v.DocID) FROM tblDocuments d LEFT JOIN tblVer v ON v.DocID = d.DocID "
         "GROUP BY d.DocID HAVING count(v.DocID) <> 1"},
        {"version row without document",
         "SELECT v.DocID FROM tblVer v WHERE NOT EXISTS (SELECT 1 FROM tblDocuments d WHERE d.DocID = v.DocID)"},
        {"version number twice",
         "SELECT VerDocID, VerNum FROM tblVer GROUP BY VerDocID, VerNum HAVING count(*) > 1"},
        {"chain without one latest row",
         "SELECT c.VerDocID, count(l.VerDocID) FROM (SELECT DISTINCT VerDocID FROM tblVer) c "
         "LEFT JOIN tblVerLatest l ON l.VerDocID = c.VerDocID GROUP BY c.VerDocID HAVING count(l.VerDocID) <> 1"},
        {"latest row of no chain",
         "SELECT l.VerDocID FROM tblVerLatest l WHERE NOT EXISTS (SELECT 1 FROM tblVer v WHERE v.VerDocID = "
         "l.VerDocID)"},
        {"latest row not the highest version",
         "SELECT l.VerDocID, l.DocID FROM tblVerLatest l JOIN tblVer v ON v.DocID = l.DocID "
         "WHERE v.VerDocID <> l.VerDocID OR v.VerNum <> "
         "(SELECT max(w.VerNum) FROM tblVer w WHERE w.VerDocID = l.VerDocID)"},
        {"chain over several folders",
         "SELECT v.VerDocID FROM tblVer v JOIN tblDocuments d ON d.DocID = v.DocID "
         "LEFT JOIN tblVerLatest l ON l.VerDocID = v.VerDocID WHERE d.MainID <> v.MainID OR l.MainID <> "
         "v.MainID OR v.MainID <> (SELECT min(w.MainID) FROM tblVer w WHERE w.VerDocID = v.VerDocID)"},
    };
    QStringList v;
    for (const auto& [label, sql] : checks)
        v += offending(conn, QString::fromLatin1(label), QString::fromLatin1(sql));
    return v;
}

QString modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("?");
    return QString::number(st.st_mode & 07777, 8);
}

QString storeMode() {
    // A new file of the store is made for everyone the umask lets read it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return QString::number(0666 & ~mask, 8);
}

QStringList fileViolations(db::Connection& conn, const QString& storeRoot) {
    QStringList v;
    const core::FileTrees trees{storeRoot, core::recordedArchiveRoots(conn)};
    const db::Recordset rs = conn.query(QStringLiteral("SELECT ImagePath, ArchPath, ArchDate FROM tblDocPath"));
    for (int r = 0; r < rs.recordCount(); ++r) {
        const core::StoredFileRow row{rs.valueAt(r, 0).toString(), rs.valueAt(r, 1).toString(),
                                      !rs.valueAt(r, 2).isNull()};
        if (row.imagePath.trimmed().isEmpty()) continue;
        const core::DocumentFile f = core::resolveDocumentFile(trees, row);
        const QString tree = f.where == core::DocumentFile::Where::Archived
                                 ? row.archPath + QLatin1Char('/') + core::kImagesFolder
                                 : storeRoot;
        if (f.where == core::DocumentFile::Where::Missing)
            v << QStringLiteral("row without its file: ") + row.imagePath;
        else if (core::insideTree(tree, f.path).isEmpty())
            v << QStringLiteral("file outside its tree: ") + f.path;
        else if (const QString mode = modeOf(f.path); mode != storeMode())
            v << QStringLiteral("file with mode %1, not %2: ").arg(mode, storeMode()) + f.path;
    }
    return v;
}

QStringList unnamedFiles(db::Connection& conn, const QString& storeRoot) {
    QSet<QString> named;
    const db::Recordset rs = conn.query(QStringLiteral("SELECT ImagePath FROM tblDocPath"));
    for (int r = 0; r < rs.recordCount(); ++r)
        named << rs.valueAt(r, 0).toString().replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList v;
    const QDir root(storeRoot);
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : QDir(root.filePath(folder)).entryList(QDir::Files))
            if (!named.contains(folder + QLatin1Char('/') + file)) v << folder + QLatin1Char('/') + file;
    return v;
}

} // namespace mirl::test
