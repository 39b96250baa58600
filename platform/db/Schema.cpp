#include "platform/db/Schema.h"

#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/CaseFold.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/directory/AccountName.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace mirl::db::schema {

namespace {

const QString kSchemaSource = QStringLiteral("SchemaBuild");

Column id(const char* n) {
    return {QString::fromLatin1(n), ColType::AutoNumber, 0, true};
}
Column integer(const char* n, bool notNull = false) {
    return {QString::fromLatin1(n), ColType::Integer, 0, notNull};
}
Column text(const char* n, int size, bool notNull = false) {
    return {QString::fromLatin1(n), ColType::Text, size, notNull};
}
Column memo(const char* n, bool notNull = false) {
    return {QString::fromLatin1(n), ColType::Memo, 0, notNull};
}
Column dateTime(const char* n, bool notNull = false) {
    return {QString::fromLatin1(n), ColType::DateTime, 0, notNull};
}
Column smallDate(const char* n, bool notNull = false) {
    return {QString::fromLatin1(n), ColType::SmallDateTime, 0, notNull};
}

QList<Table> makeTables() {
    const bool NN = true;
    return {
        {"tblArch", {integer("MainID", NN), integer("DocID"), dateTime("ExpDate"), integer("Arch", NN)}},
        {"tblBatch",
         {id("BatchID"), integer("JobID"), text("MainID", 50), text("BatchName", 50), integer("Status"),
          integer("Priority"), dateTime("CreateDate"),
          // wide enough for every user name and for a station's address
          text("UserID", 50), text("StationID", 64), integer("DocCount"), text("BatchDesc", 50)}},
        {"tblBatchDoc",
         {id("BatchDocID"), integer("BatchID"), integer("DocNum"), integer("PageCount"), text("DocPath", 254),
          text("Status", 50)}},
        {"tblBates",
         {text("BatesEnable", 1), text("batesnumber", 50), integer("numberofdigits"),
          integer("includedatetime"), text("previouscounter", 50), integer("location"),
          integer("orientation"), text("assignfield", 50)}},
        {"tblDocDefinitions",
         {id("DocDefinitionsID"), text("FieldName", 18), text("FieldType", 20), integer("FieldSize")}},
        {"tblDocPath",
         {id("DocPathID"), integer("DocID"), text("ImagePath", 254), text("ObjectPath", 254),
          text("ArchPath", 100), dateTime("ArchDate"), integer("MainID"), text("Orig", 150),
          integer("FSize")}},
        {"tblDocuShare", {id("DSID"), text("FieldName", 25), text("DSProp", 1)}},
        {"tblDocuments", {id("DocID"), integer("MainID")}},
        {"tblDSN",
         {id("DSNID"), text("DSN", 20, NN), memo("DSNStr", NN), text("DSNDesc", 50), memo("ImagePath", NN)}},
        {"tblFolderDefinitions",
         {id("FolderDefinitionsID"), text("FieldName", 18), text("FieldType", 20), integer("FieldSize")}},
        {"tblGrp", {id("GrpID"), text("GrpName", 50), text("GrpDesc", 50), dateTime("CreateDate")}},
        {"tblJobs",
         {id("JobID"), text("JobName", 50), text("JobDesc", 100), text("JobFolder", 254),
          integer("Threshold"), text("UserID", 50), text("StationID", 64), dateTime("CreateDate"),
          integer("DocSep")}},
        {"tblMain", {id("MainID")}},
        {"tblSeq", {integer("NextNum")}},
        {"tblStatus", {integer("StatusNum"), text("StatusDesc", 50)}},
        {"tblType", {id("ID1"), text("TypeID", 30), text("FieldName", 30), text("FieldValue", 50)}},
        {"tblUser",
         {id("UserID"), text("UserName", 20, NN), text("FullName", 50), text("Pwd", 254, NN),
          text("UserDesc", 100), integer("GrpID"), integer("AcctStat"), dateTime("CreateDate"),
          // AuthSrc: the directory source an imported account came from.
          text("OS", 1), text("AuthSrc", 100),
          // The name as the rule of account names compares it
          // (directory::nameKeys): its form without case, unique, and its
          // two lookalike keys.
          memo("NameKey"), memo("LookKey"), memo("FoldKey")}},
        {"tblPerm",
         {integer("GrpID", NN), integer("DoAdmin", NN), integer("DoAdd", NN), integer("DoArch", NN),
          integer("DoDel", NN), integer("DoEdit", NN), integer("DoEmail", NN), integer("DoScan", NN),
          integer("DoIndex", NN), integer("DoExp", NN), integer("DoDS", NN), integer("DoIM", NN),
          integer("DoSP", NN), integer("DoWF", NN), integer("DoMV", NN)}},
        {"tblHistory",
         {id("HistID"), text("UserID", 20), text("StationID", 64), text("Funct", 50), integer("MainID"),
          integer("DocID"), dateTime("TS")}},
        {"tblLogging",
         {integer("Enabled"), integer("LogAdmin"), integer("LogAdd"), integer("LogArch"), integer("LogDel"),
          integer("LogUpdate"), integer("LogDS"), integer("LogIM"), integer("LogSP"), integer("LogWF"),
          integer("LogInOut"), integer("LogMV")}},
        {"tblOwner",
         {integer("GrpID"), integer("MainID"), integer("DocID"), smallDate("CreatedDate"),
          integer("UserID")}},
        {"tblVer",
         {integer("MainID"), integer("DocID"), integer("VerNum"), integer("VerDocID"),
          smallDate("DateCreated")}},
        {"tblVerLatest",
         {integer("MainID"), integer("DocID"), integer("VerDocID"), smallDate("DateCreated")}},
        {"tblRet", {integer("MainID"), integer("FolTypeID"), smallDate("DateCreated")}},
        {"tblRetLookup",
         {id("FolTypeID"), text("FolType", 50), integer("RetPeriod"), integer("EventID"), integer("UseRet")}},
        // AuthDom holds the enciphered domain: 32 hexadecimal digits per 16 characters.
        {"tblAuth", {integer("AuthMode"), text("AuthDom", 254), text("AuthUser", 20), smallDate("AuthDate")}},
        {"tblNotes", {id("NoteID"), integer("DocID", NN), text("NoteMsg", 150)}},
        {"tblGrpAccess", {integer("GrpID", NN), integer("MainID", NN)}},
        {"tblDocPerm",
         {integer("UserID", NN), integer("GrpID", NN), integer("DocID", NN), integer("DoView", NN),
          integer("DoDoEdit", NN), integer("DoDoDel", NN), integer("DoDoEmail", NN), integer("DoAddVer", NN),
          integer("DoScan", NN), integer("DoIndex", NN)}},
        {"tblFolPerm",
         {integer("UserID", NN), integer("GrpID", NN), integer("MainID", NN), integer("DoAddDoc", NN),
          integer("DoDel", NN), integer("DoEdit", NN), integer("DoExport", NN), integer("DoView", NN)}},
        {"tblFolOwner", {integer("UserID", NN), integer("MainID", NN), smallDate("CreatedDate", NN)}},
        {"tblDocOwner", {integer("UserID", NN), integer("DocID", NN), smallDate("CreatedDate", NN)}},
        // The archive roots of the site: a row's ArchPath counts only inside one.
        {"tblArchRoot", {id("ArchRootID"), text("ArchPath", 254, NN), dateTime("CreateDate")}},
    };
}

} // namespace

QString oddlySpeltPaths() {
    static const QString condition = [] {
        // The blanks a reader trims (QString::trimmed).
        QString blanks;
        for (char16_t c = 1; c < 0xFFFF; ++c)
            if (QChar(c).isSpace()) blanks += QChar(c);
        // Cheap tests, a few rows too many: a part that starts with a dot
        // ("." and ".." among them), an empty part, a separator at the end,
        // both separators. A path that names no file (absolute, or
        // climbing out) needs none.
        QStringList odd{QStringLiteral("trim(ImagePath, '%1') <> ImagePath").arg(blanks)};
        for (const char* part : {".%", "%/.%", "%\\.%", "%//%", "%\\\\%", "%/", "%\\"})
            odd << QStringLiteral("ImagePath LIKE '%1' ESCAPE '!'").arg(QLatin1String(part));
        odd << QStringLiteral("(ImagePath LIKE '%/%' AND ImagePath LIKE '%\\%' ESCAPE '!')")
            << QStringLiteral("(ObjectPath IS NOT NULL AND ObjectPath <> '')");
        return QLatin1Char('(') + odd.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }();
    return condition;
}

namespace {

struct IndexDef {
    const char* name;
    const char* table;
    const char* column;
    // A unique index that ignores the case of every letter; else it keys
    // the column as the column compares.
    bool folded = true;
    // The rows it holds, when not all.
    QString (*where)() = nullptr;
};

const IndexDef kIndexes[] = {
    {"ix_tbldocuments_mainid", "tblDocuments", "MainID"},
    {"ix_tbldocpath_docid", "tblDocPath", "DocID"},
    // Whether any row still names a file, before the file goes.
    {"ix_tbldocpath_imagepath", "tblDocPath", "ImagePath"},
    // And the few rows that name it otherwise than the program spells it.
    {"ix_tbldocpath_spelt", "tblDocPath", "DocPathID", true, oddlySpeltPaths},
    {"ix_tblver_docid", "tblVer", "DocID"},
    {"ix_tblver_verdocid", "tblVer", "VerDocID"},
    {"ix_tblver_mainid", "tblVer", "MainID"},
    {"ix_tblverlatest_verdocid", "tblVerLatest", "VerDocID"},
    {"ix_tblverlatest_mainid", "tblVerLatest", "MainID"},
    {"ix_tblowner_mainid", "tblOwner", "MainID"},
    {"ix_tblbatch_mainid", "tblBatch", "MainID"},
    {"ix_tblarch_mainid", "tblArch", "MainID"},
    {"ix_tblret_mainid", "tblRet", "MainID"},
    // The access history is listed page by page, ordered by any of its columns.
    {"ix_tblhistory_ts", "tblHistory", "TS, HistID"},
    {"ix_tblhistory_userid", "tblHistory", "UserID, HistID"},
    {"ix_tblhistory_stationid", "tblHistory", "StationID, HistID"},
    {"ix_tblhistory_funct", "tblHistory", "Funct, HistID"},
    {"ix_tblhistory_mainid", "tblHistory", "MainID, HistID"},
    {"ix_tblhistory_docid", "tblHistory", "DocID, HistID"},
    // A name is judged by look-ups of its keys, not by reading every account.
    {"ix_tbluser_username", "tblUser", "UserName"},
    {"ix_tbluser_lookkey", "tblUser", "LookKey"},
    // Named anew when the keys are taken otherwise: a database without the
    // index holds keys of the rule before (refreshLookalikeKeys).
    {"ix_tbluser_foldkey2", "tblUser", "FoldKey"},
};

// Names that must be unique. The index keys ignore the case of every letter,
// so it refuses a name that differs from another only in letter case. Each
// is made on its own after the tables: a database that already holds a
// duplicate keeps working without it.
const IndexDef kUniqueIndexes[] = {
    {"ux_tblbatch_batchname", "tblBatch", "BatchName"},
    // Two accounts whose names differ only in letter case: the key is
    // folded already, and looked up as the column compares.
    {"ux_tbluser_namekey", "tblUser", "NameKey", false},
};

// PBKDF2-HMAC-SHA256 with one output block, as SCRAM-SHA-256 uses it.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    mac.addData(QByteArray("\x00\x00\x00\x01", 4));
    QByteArray u = mac.result();
    QByteArray out = u;
    for (int i = 1; i < iterations; ++i) {
        u = QMessageAuthenticationCode::hash(u, password, QCryptographicHash::Sha256);
        for (int j = 0; j < out.size(); ++j)
            out[j] = char(out[j] ^ u[j]);
    }
    return out;
}

// The SCRAM-SHA-256 verifier PostgreSQL stores for a password, made here so
// the clear password never travels in a statement text.
QString scramVerifier(const QString& password) {
    const int iterations = 4096;
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    const QByteArray salted = pbkdf2Sha256(password.toUtf8(), salt, iterations);
    const QByteArray clientKey =
        QMessageAuthenticationCode::hash("Client Key", salted, QCryptographicHash::Sha256);
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256);
    const QByteArray serverKey =
        QMessageAuthenticationCode::hash("Server Key", salted, QCryptographicHash::Sha256);
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

// The name of an existing role whose name in upper case equals the login's, or "".
QString existingRole(Connection& conn, const QString& login) {
    return conn
        .scalar(
            QStringLiteral("SELECT rolname FROM pg_roles WHERE upper(rolname) = upper(?) ORDER BY rolname"),
            {login})
        .toString();
}

void seed(Connection& conn, BuildResult& result, const BuildOptions& options) {
    const QDateTime now = QDateTime::currentDateTime();
    auto isEmpty = [&](const QString& table) {
        return conn.scalar(QStringLiteral("SELECT 1 FROM %1%2").arg(table, conn.dialect().limit(1))).isNull();
    };
    if (isEmpty(QStringLiteral("tblBates"))) {
        conn.exec(QStringLiteral("INSERT INTO tblBates (BatesEnable) VALUES (?)"), {QStringLiteral("0")});
        result.seededTables << QStringLiteral("tblBates");
    }
    if (isEmpty(QStringLiteral("tblSeq"))) {
        conn.exec(QStringLiteral("INSERT INTO tblSeq (NextNum) VALUES (0)"));
        result.seededTables << QStringLiteral("tblSeq");
    }
    const QString admins = QStringLiteral("Administrators");
    const QString groupSql = QStringLiteral("SELECT min(GrpID) FROM tblGrp WHERE GrpName = ?");
    QVariant grp = conn.scalar(groupSql, {admins});
    if (grp.isNull()) {
        grp = conn.insertReturningId(
            QStringLiteral("INSERT INTO tblGrp (GrpName, GrpDesc, CreateDate) VALUES (?, ?, ?)"),
            {admins, QStringLiteral("Administrative Privileges"), now}, QStringLiteral("GrpID"));
        result.seededTables << QStringLiteral("tblGrp");
    }
    const int grpId = grp.toInt();
    // The first account of a new database only: an account there, whatever
    // its name (the first account renamed among them), is never joined by
    // another administrator.
    if (isEmpty(QStringLiteral("tblUser"))) {
        const QString name = QStringLiteral("mirluser");
        const directory::NameKeys keys = directory::nameKeys(name);
        conn.exec(QStringLiteral("INSERT INTO tblUser (UserName, FullName, Pwd, UserDesc, GrpID, AcctStat, "
                                 "CreateDate, OS, NameKey, "
                                 "LookKey, FoldKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {name, QStringLiteral("Mirl User"),
                   options.adminPasswordHash.isEmpty() ? kLockedPassword : options.adminPasswordHash,
                   QString(""), grpId, 1, now, QStringLiteral("M"), keys.same, keys.look, keys.foldedLook});
        result.seededTables << QStringLiteral("tblUser");
    }
    if (conn.scalar(QStringLiteral("SELECT 1 FROM tblPerm WHERE GrpID = ?"), {grpId}).isNull()) {
        conn.exec(QStringLiteral(
                      "INSERT INTO tblPerm (GrpID, DoAdmin, DoAdd, DoArch, DoDel, DoEdit, DoEmail, DoScan, "
                      "DoIndex, DoExp, DoDS, DoIM, DoSP, DoWF, DoMV) "
                      "VALUES (?, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)"),
                  {grpId});
        result.seededTables << QStringLiteral("tblPerm");
    }
    if (isEmpty(QStringLiteral("tblLogging"))) {
        conn.exec(QStringLiteral(
            "INSERT INTO tblLogging (Enabled, LogAdmin, LogAdd, LogArch, LogDel, LogUpdate, LogDS, "
            "LogIM, LogSP, LogWF, LogInOut, LogMV) VALUES (1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)"));
        result.seededTables << QStringLiteral("tblLogging");
    }
}

void setUpLogin(Connection& conn, const BuildOptions& options, bool existedBefore, BuildResult& result) {
    const QString login = SqlDialect::checkedIdentifier(options.loginName).toLower();
    QString role = existingRole(conn, login);
    if (role.isEmpty()) {
        const QString sql =
            conn.scalar(QStringLiteral("SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', ?::text, ?::text)"),
                        {login, scramVerifier(options.loginPassword)})
                .toString();
        try {
            conn.exec(sql);
            result.loginCreated = true;
        } catch (const MirlError&) {
            // Another installer may have made it in the meantime.
            if (existingRole(conn, login).isEmpty()) throw;
        }
        role = existingRole(conn, login);
    } else if (!existedBefore) {
        qCDebug(lcDb) << "login role appeared while the tables were made:" << role;
    }
    auto run = [&](const QString& formatText, const QVariantList& values) {
        conn.exec(conn.scalar(QStringLiteral("SELECT format(%1)").arg(formatText), values).toString());
    };
    run(QStringLiteral("'GRANT CONNECT ON DATABASE %I TO %I', current_database(), ?::text"), {role});
    run(QStringLiteral("'GRANT USAGE, CREATE ON SCHEMA %I TO %I', current_schema(), ?::text"), {role});
    // Owning the tables lets the program add the user-defined field columns.
    // tblDSN is given nothing: the program never reads data sources from
    // the main database.
    for (const Table& t : tables())
        if (t.name.compare(QLatin1String("tblDSN"), Qt::CaseInsensitive) != 0)
            run(QStringLiteral("'ALTER TABLE %I OWNER TO %I', ?::text, ?::text"), {t.name.toLower(), role});
}

} // namespace

const Column* Table::column(const QString& n) const {
    for (const Column& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

const QList<Table>& tables() {
    static const QList<Table> all = makeTables();
    return all;
}

const Table* table(const QString& name) {
    for (const Table& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QString columnSql(const Column& c, const SqlDialect& d) {
    const QString nn = c.notNull ? QStringLiteral(" NOT NULL") : QString();
    switch (c.type) {
    case ColType::AutoNumber:
        return d.autoNumberColumn(c.name);
    case ColType::Integer:
        return c.name + QLatin1Char(' ') + d.integerType() + nn;
    case ColType::Text:
        return c.name + QLatin1Char(' ') + d.textType(c.size) + nn + d.textCheck(c.name, c.size);
    case ColType::Memo:
        return c.name + QLatin1Char(' ') + d.memoType() + nn;
    case ColType::DateTime:
        return c.name + QLatin1Char(' ') + d.dateTimeType() + nn;
    case ColType::SmallDateTime:
        return c.name + QLatin1Char(' ') + d.smallDateTimeType() + nn;
    }
    return QString();
}

QString createTableSql(const Table& t, const SqlDialect& d) {
    QStringList cols;
    for (const Column& c : t.columns)
        cols << columnSql(c, d);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
}

QStringList addMissingColumns(Connection& conn, const QString& only) {
    QStringList added;
    // A second program adding the same column at once finds it there (the
    // server checks once it holds the table); on the file kind a caller
    // that may meet another runs this inside its write transaction.
    const QString add = conn.dialect().isPostgres()
                            ? QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2")
                            : QStringLiteral("ALTER TABLE %1 ADD COLUMN %2");
    for (const Table& t : tables()) {
        if (!only.isEmpty() && t.name.compare(only, Qt::CaseInsensitive) != 0) continue;
        if (!conn.hasTable(t.name)) continue;
        for (const Column& c : t.columns) {
            // A column that existing rows must fill is never added afterwards.
            if (c.notNull || c.type == ColType::AutoNumber || conn.hasColumn(t.name, c.name)) continue;
            conn.exec(add.arg(t.name, columnSql(c, conn.dialect())));
            added << t.name + QLatin1Char('.') + c.name;
        }
    }
    return added;
}

namespace {

// Before every marked key: a control character, which no account name holds.
const QChar kMark(0x0001);

// Runs `write` on its own (a savepoint inside a transaction); a failure is
// logged with `what` and leaves the rest going.
template <typename F> bool onItsOwn(Connection& conn, const QString& what, F&& write) {
    try {
        Transaction tx(conn);
        write();
        tx.commit();
        return true;
    } catch (const MirlError& e) {
        qCWarning(lcDb).noquote() << QStringLiteral("%1: %2").arg(what, e.description());
        return false;
    }
}

} // namespace

QString markedNameKey(int userID, const QString& same) {
    return kMark + QString::number(userID) + kMark + same;
}

QString markedNameKeyLike() {
    return kMark + QLatin1Char('%');
}

namespace {

// A name whose key reads like a marked one (an old row's name may hold
// the mark) is marked by its own number for good: as it is, it could be
// the marked key of another account.
bool keyReadsMarked(const QString& same) {
    return same.startsWith(kMark);
}

// The accounts whose keys are marked, or read so: UserID, UserName, NameKey.
Recordset markedAccounts(Connection& conn) {
    return conn.query(
        QStringLiteral("SELECT UserID, UserName, NameKey FROM tblUser WHERE NameKey LIKE ? ORDER BY UserID"),
        {markedNameKeyLike()});
}

// Every account whose name's key reads like a marked one holds the mark of
// its own number (a database keyed before they were told apart may hold the
// plain key there, the very key another account was marked with).
int markKeysThatReadMarked(Connection& conn) {
    const Recordset marked = markedAccounts(conn);
    int changed = 0;
    for (int row = 0; row < marked.recordCount(); ++row) {
        const int id = marked.valueAt(row, 0).toInt();
        const QString name = marked.valueAt(row, 1).toString(), same = directory::sameForm(name);
        const QString own = markedNameKey(id, same);
        // Compared exactly: the column compares without case.
        if (!keyReadsMarked(same) || marked.valueAt(row, 2).toString() == own) continue;
        changed += onItsOwn(conn, QStringLiteral("account %1 keeps a key another may hold").arg(name), [&] {
            conn.exec(QStringLiteral("UPDATE tblUser SET NameKey = ? WHERE UserID = ?"), {own, id});
        });
    }
    return changed;
}

} // namespace

int restorePlainNameKeys(Connection& conn) {
    const Recordset marked = markedAccounts(conn);
    int restored = 0;
    for (int row = 0; row < marked.recordCount(); ++row) {
        const QVariant id = marked.valueAt(row, 0);
        const QString name = marked.valueAt(row, 1).toString(), same = directory::sameForm(name);
        if (keyReadsMarked(same)) continue;
        if (!conn.scalar(QStringLiteral("SELECT UserID FROM tblUser WHERE NameKey = ?"), {same}).isNull())
            continue;
        restored += onItsOwn(conn, QStringLiteral("account %1 keeps its marked key").arg(name), [&] {
            conn.exec(QStringLiteral("UPDATE tblUser SET NameKey = ? WHERE UserID = ?"), {same, id});
        });
    }
    return restored;
}

int refreshLookalikeKeys(Connection& conn) {
    if (!conn.hasColumn(QStringLiteral("tblUser"), QStringLiteral("FoldKey"))) return 0;
    const QString marker = QStringLiteral("ix_tbluser_foldkey2");
    const QVariant made =
        conn.scalar(conn.dialect().isSQLite()
                        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?")
                        : QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = ?"),
                    {marker});
    if (made.isValid()) return 0;
    Transaction tx(conn);
    const Recordset keyed = conn.query(
        QStringLiteral("SELECT UserID, UserName, LookKey, FoldKey FROM tblUser WHERE NameKey IS NOT NULL"));
    int refreshed = 0;
    for (int row = 0; row < keyed.recordCount(); ++row) {
        const directory::NameKeys keys = directory::nameKeys(keyed.valueAt(row, 1).toString());
        // Compared exactly: the columns compare without case.
        if (keys.look == keyed.valueAt(row, 2).toString() &&
            keys.foldedLook == keyed.valueAt(row, 3).toString())
            continue;
        conn.exec(QStringLiteral("UPDATE tblUser SET LookKey = ?, FoldKey = ? WHERE UserID = ?"),
                  {keys.look, keys.foldedLook, keyed.valueAt(row, 0)});
        ++refreshed;
    }
    conn.exec(QStringLiteral("DROP INDEX IF EXISTS ix_tbluser_foldkey"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON tblUser (FoldKey)").arg(marker));
    tx.commit();
    return refreshed;
}

int fillNameKeys(Connection& conn) {
    if (!conn.hasColumn(QStringLiteral("tblUser"), QStringLiteral("NameKey"))) return 0;
    refreshLookalikeKeys(conn);
    markKeysThatReadMarked(conn);
    restorePlainNameKeys(conn);
    const Recordset unkeyed = conn.query(
        QStringLiteral("SELECT UserID, UserName FROM tblUser WHERE NameKey IS NULL ORDER BY UserID"));
    int filled = 0;
    for (int row = 0; row < unkeyed.recordCount(); ++row) {
        const int id = unkeyed.valueAt(row, 0).toInt();
        const QString name = unkeyed.valueAt(row, 1).toString();
        directory::NameKeys keys = directory::nameKeys(name);
        // Two names in one but for case, from before the key: the first
        // keeps the key, the others are marked until one is renamed.
        if (keyReadsMarked(keys.same) ||
            !conn.scalar(QStringLiteral("SELECT UserID FROM tblUser WHERE NameKey = ?"), {keys.same})
                 .isNull())
            keys.same = markedNameKey(id, keys.same);
        filled += onItsOwn(conn, QStringLiteral("account %1 not keyed").arg(name), [&] {
            conn.exec(
                QStringLiteral("UPDATE tblUser SET NameKey = ?, LookKey = ?, FoldKey = ? WHERE UserID = ? "
                               "AND NameKey IS NULL"),
                {keys.same, keys.look, keys.foldedLook, id});
        });
    }
    return filled;
}

namespace {

template <size_t N> QStringList createIndexes(const IndexDef (&defs)[N], const char* kind) {
    QStringList out;
    for (const IndexDef& i : defs)
        out << QStringLiteral("CREATE %1 IF NOT EXISTS %2 ON %3 (%4)")
                       .arg(QLatin1String(kind), QLatin1String(i.name), QLatin1String(i.table),
                            QLatin1String(i.column)) +
                   (i.where ? QStringLiteral(" WHERE ") + i.where() : QString());
    return out;
}

} // namespace

QStringList indexSql(const SqlDialect&) {
    return createIndexes(kIndexes, "INDEX");
}

QStringList makeUniqueIndexes(Connection& conn) {
    const SqlDialect& d = conn.dialect();
    QStringList leftOut;
    for (const IndexDef& i : kUniqueIndexes) {
        const QString name = QLatin1String(i.name);
        const QString column = QLatin1String(i.column);
        const QString index = QStringLiteral("%1 ON %2 (%3)")
                                  .arg(name, QLatin1String(i.table), i.folded ? d.ciKey(column) : column);
        try {
            // Each on its own (a savepoint inside a transaction): a refused
            // index leaves the old one, and the rest go on.
            Transaction tx(conn);
            if (d.isSQLite() && i.folded) {
                const QVariant made = conn.scalar(
                    QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"),
                    {name});
                if (made.toString().contains(QLatin1String(kFoldCollation), Qt::CaseInsensitive)) continue;
                if (!made.isNull()) conn.exec(QStringLiteral("DROP INDEX %1").arg(name));
                conn.exec(QStringLiteral("CREATE UNIQUE INDEX ") + index);
            } else {
                conn.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ") + index);
            }
            tx.commit();
        } catch (const MirlError& e) {
            qCWarning(lcDb).noquote()
                << QStringLiteral("unique index %1 on %2.%3 not made (names that differ "
                                  "only in letter case?): %4")
                       .arg(name, QLatin1String(i.table), QLatin1String(i.column), e.description());
            leftOut << name;
        }
    }
    return leftOut;
}

BuildResult build(Connection& conn, const BuildOptions& options) {
    BuildResult result;
    const SqlDialect& d = conn.dialect();
    const bool pg = d.isPostgres();
    // The login is looked for before the first table is made.
    const bool loginExisted = pg && options.setUpLogin && loginExists(conn, options.loginName);
    {
        Transaction tx(conn);
        if (pg) conn.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
        for (const Table& t : tables()) {
            const bool existed = conn.hasTable(t.name);
            conn.exec(createTableSql(t, d));
            if (!existed) result.createdTables << t.name;
        }
        addMissingColumns(conn);
        // Before the indexes: the new one says the keys are refreshed.
        refreshLookalikeKeys(conn);
        seed(conn, result, options);
        if (result.createdTables.contains(QStringLiteral("tblArchRoot")))
            seedArchiveRoots(conn, options.archiveRootAllowed);
        for (const QString& sql : indexSql(d))
            conn.exec(sql);
        tx.commit();
    }
    fillNameKeys(conn);
    makeUniqueIndexes(conn);
    if (pg && options.setUpLogin) setUpLogin(conn, options, loginExisted, result);
    return result;
}

int seedArchiveRoots(Connection& conn, const std::function<bool(const QString&)>& allowed) {
    if (!allowed) return 0;
    const Recordset named =
        conn.query(QStringLiteral("SELECT DISTINCT ArchPath FROM tblDocPath WHERE ArchDate IS "
                                  "NOT NULL AND ArchPath IS NOT NULL AND ArchPath <> ''"));
    int seeded = 0;
    for (int row = 0; row < named.recordCount(); ++row) {
        const QString root = named.valueAt(row, 0).toString();
        if (!allowed(root)) {
            qCWarning(lcDb)
                << "archive root of earlier archived rows not recorded, the settings do not allow it:"
                << root;
            continue;
        }
        seeded += conn.exec(QStringLiteral("INSERT INTO tblArchRoot (ArchPath, CreateDate) VALUES (?, %1)")
                                .arg(conn.dialect().now()),
                            {root});
    }
    return seeded;
}

bool loginExists(Connection& conn, const QString& login) {
    return !existingRole(conn, login).isEmpty();
}

void createEmbedded(Connection& conn, const QString& file, const BuildOptions& options) {
    const QFileInfo fi(file);
    if (fi.exists())
        throw MirlError(mirl::err::FileAlreadyExists, kSchemaSource,
                        QStringLiteral("File already exists: %1").arg(file));
    if (!fi.absoluteDir().exists())
        throw MirlError(mirl::err::PathNotFound, kSchemaSource,
                        QStringLiteral("Path not found: %1").arg(fi.absolutePath()));
    // Made empty first, with its access set before anything is written
    // into it: it holds the accounts and their password hashes.
    const int fd = filemodes::createDatabaseFile(fi.absoluteFilePath());
    if (fd < 0)
        throw MirlError(
            errno == EEXIST ? mirl::err::FileAlreadyExists : mirl::err::PermissionDenied, kSchemaSource,
            QStringLiteral("Cannot create %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    try {
        conn.openEmbedded(file, true);
        build(conn, options);
    } catch (...) {
        conn.close();
        QFile::remove(file);
        QFile::remove(file + QStringLiteral("-journal"));
        throw;
    }
}

void createEmbedded(const QString& file, const BuildOptions& options) {
    Connection conn;
    createEmbedded(conn, file, options);
}

} // namespace mirl::db::schema
