#include "core/accounts/UserAccounts.h"

#include "cipher/PassPhrase.h"
#include "core/Outcome.h"
#include "core/Recordsets.h"
#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/accounts/PasswordHash.h"
#include "core/settings/AppSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/directory/AccountName.h"
#include "platform/ui/BoxStyle.h"

#include <QDateTime>
#include <QSet>
#include <QThread>

namespace mirl::accounts {

namespace {

// Characters (code points), as the database counts a text's length.
int characters(const QString& text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) ++count;
    return count;
}

} // namespace

bool holdsBlank(const QString& text) {
    for (const QChar c : text)
        if (c.isSpace()) return true;
    return false;
}

NoBlanksValidator::NoBlanksValidator(int maxTyped, QObject* parent)
    : QValidator(parent), maxTyped_(maxTyped) {}

QValidator::State NoBlanksValidator::validate(QString& input, int&) const {
    // Characters, as the database and the import count them: a character
    // beyond the first plane is one, not two.
    if (holdsBlank(input) || characters(input) > maxTyped_) return Invalid;
    return Acceptable;
}

bool flagOn(const db::Recordset& rs, const char* column) {
    const QVariant v = rs.value(QString::fromLatin1(column));
    bool ok = false;
    return !v.isNull() && v.toLongLong(&ok) == 1 && ok;
}

Check checkFields(const QString& userName, const QString& fullName, const QString& password,
                  const QString& confirm) {
    if (userName.isEmpty()) return Check::NoUserName;
    if (fullName.isEmpty()) return Check::NoFullName;
    if (password.isEmpty()) return Check::NoPassword;
    if (confirm.isEmpty()) return Check::NoConfirm;
    if (password != confirm) return Check::NotConfirmed;
    return Check::Ok;
}

CheckMessage checkMessage(Check c) {
    const int warn = ui::vbOKOnly | ui::vbExclamation;
    switch (c) {
    case Check::NoUserName:
        return {QStringLiteral("Please enter a user name."), QStringLiteral("UserName"), warn};
    case Check::NoFullName:
        return {QStringLiteral("Please enter your full name."), QStringLiteral("No Full Name..."), warn};
    case Check::NoPassword:
        return {QStringLiteral("Please enter a password."), QStringLiteral("No Password..."), warn};
    case Check::NoConfirm:
        return {QStringLiteral("Please enter a Confirm Password."), QStringLiteral("Confirm Password"), warn};
    case Check::NotConfirmed:
        return {
            QStringLiteral("The password was not correctly confirmed. Please ensure that the Password and "
                           "Confirmation match exactly."),
            QStringLiteral("User"), ui::vbOKOnly | ui::vbCritical};
    case Check::Ok:
        break;
    }
    return {};
}

namespace {

const QString kUserQuery = QStringLiteral(
    "select userid,username,fullname, pwd,grpid,acctstat from tbluser where username=? order by userid");

UserRow rowOf(const db::Recordset& rs) {
    UserRow u;
    u.UserID = rs.toInt(QStringLiteral("userid"));
    u.UserName = rs.text(QStringLiteral("username"));
    u.FullName = rs.text(QStringLiteral("fullname"));
    u.GrpID = rs.toInt(QStringLiteral("grpid"));
    u.AcctStat = rs.toInt(QStringLiteral("acctstat"));
    return u;
}

} // namespace

QList<OwnAccount> ownAccountsNamed(core::Link& link, const QString& userName) {
    db::Recordset& rs = link.sharedRS();
    rs = link.sharedConn().query(kUserQuery, {userName});
    QList<OwnAccount> accounts;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        accounts.append({rowOf(rs), rs.text(QStringLiteral("pwd"))});
    return accounts;
}

std::optional<UserRow> passwordMatch(const QList<OwnAccount>& accounts, const QString& password) {
    for (const OwnAccount& a : accounts)
        if (core::verifyPassword(password, a.hash)) return a.row;
    return std::nullopt;
}

std::optional<UserRow> findOwnUser(core::Link& link, const QString& userName, const QString& password) {
    return passwordMatch(ownAccountsNamed(link, userName), password);
}

namespace {

struct Held {
    int UserID = 0;
    QString UserName;
};

// The accounts but `exceptUserID` whose keys meet the name's, and those not
// keyed yet (written by a program that keeps no keys): only they can count
// as one with it.
QList<Held> meetingAccounts(db::Connection& conn, const QString& name, int exceptUserID) {
    const directory::NameKeys k = directory::nameKeys(name);
    const db::Recordset rs = conn.query(
        QStringLiteral("select userid, username from tbluser where (namekey is null or namekey=? or lookkey in (?,?) "
                       "or foldkey in (?,?) or username=?) and userid<>? order by userid"),
        {k.same, k.look, k.foldedLook, k.look, k.foldedLook, name, exceptUserID});
    QList<Held> out;
    for (int row = 0; row < rs.recordCount(); ++row)
        out.append({rs.valueAt(row, 0).toInt(), rs.valueAt(row, 1).toString()});
    return out;
}

// Why the system's account `name` signs on as nobody beside the accounts
// that count as one with it; empty when the account of exactly that name
// (`exact`, when there is one) is the only one.
QString identityRefusal(const QString& name, const QList<Held>& meeting, std::optional<Held>* exact) {
    QList<Held> others;
    for (const Held& h : meeting) {
        // Compared as the system gives names: byte for byte.
        if (h.UserName == name && !*exact)
            *exact = h;
        else if (h.UserName == name || directory::meet(name, h.UserName).kind != directory::NameVerdict::Free)
            others << h;
    }
    if (others.isEmpty()) return {};
    // Every account it counts as one with is named.
    if (*exact) {
        QStringList names{directory::shownName(name)};
        for (const Held& h : others)
            names << directory::shownName(h.UserName);
        const QString last = names.takeLast();
        return names.size() == 1
                   ? QStringLiteral(
                         "The accounts %1 and %2 count as one, so neither logs in by the name of this "
                         "computer's account until an administrator renames one of them.")
                         .arg(names.first(), last)
                   : QStringLiteral(
                         "The accounts %1 and %2 count as one, so none of them logs in by the name of "
                         "this computer's account until an administrator renames all but one of them.")
                         .arg(names.join(QStringLiteral(", ")), last);
    }
    QStringList whys;
    for (const Held& h : others) {
        const directory::NameVerdict v = directory::meet(name, h.UserName);
        whys << (v.kind == directory::NameVerdict::Same ? directory::sameNameText(name, h.UserName) : v.why);
    }
    return directory::refusalText(name, whys.join(QStringLiteral(", and "))) +
           QStringLiteral(". This account cannot log in by its name.");
}

} // namespace

std::optional<UserRow> findDirectoryUser(core::Link& link, const QString& userName, const QString& source,
                                         QString* refusal) {
    db::Connection& conn = link.sharedConn();
    // A database from before imports were recorded has no imported account.
    if (source.trimmed().isEmpty() || !conn.hasColumn(QStringLiteral("tbluser"), QStringLiteral("authsrc")))
        return std::nullopt;
    directory::requireNameRule();
    // A database the log-in has not brought up to date yet keeps no keys:
    // every account is judged.
    QList<Held> meeting;
    if (conn.hasColumn(QStringLiteral("tbluser"), QStringLiteral("namekey"))) {
        meeting = meetingAccounts(conn, userName, 0);
    } else {
        const db::Recordset all = conn.query(QStringLiteral("select userid, username from tbluser order by userid"));
        for (int row = 0; row < all.recordCount(); ++row)
            meeting.append({all.valueAt(row, 0).toInt(), all.valueAt(row, 1).toString()});
    }
    std::optional<Held> exact;
    const QString why = identityRefusal(userName, meeting, &exact);
    if (!why.isEmpty()) {
        if (refusal) *refusal = why;
        return std::nullopt;
    }
    if (!exact) return std::nullopt;
    db::Recordset& rs = link.sharedRS();
    rs = conn.query(QStringLiteral("select userid,username,fullname, pwd,grpid,acctstat from tbluser "
                                   "where userid=? and authsrc=?"),
                    {exact->UserID, source.trimmed()});
    if (rs.bof() || rs.eof()) return std::nullopt;
    return rowOf(rs);
}

namespace {

// The size of a text column of tblUser.
int columnSize(const char* column) {
    const db::schema::Table* t = db::schema::table(QStringLiteral("tblUser"));
    const db::schema::Column* c = t ? t->column(QLatin1String(column)) : nullptr;
    return c ? c->size : 0;
}

// `text` cut to `room` characters, never inside one.
QString fitted(const QString& text, int room) {
    if (room <= 0 || characters(text) <= room) return text;
    qsizetype end = 0;
    for (int kept = 0; kept < room && end < text.size(); ++kept)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

// Whether the accounts' columns are there and their keys taken by the rule
// of now (refreshLookalikeKeys' index says so).
bool nameKeysKept(db::Connection& conn) {
    if (!conn.hasColumn(QStringLiteral("tbluser"), QStringLiteral("namekey"))) return false;
    return conn
        .scalar(conn.dialect().isSQLite()
                    ? QStringLiteral(
                          "select 1 from sqlite_master where type = 'index' and name = 'ix_tbluser_foldkey2'")
                    : QStringLiteral("select 1 from pg_indexes where indexname = 'ix_tbluser_foldkey2'"))
        .isValid();
}

// A database the main program's log-in has not brought up to date yet (the
// administration program may come first) gets the columns the accounts
// keep, and the keys of their names, before an account is written. Under
// the accounts' lock: two programs saving their first accounts at once
// would otherwise both add the columns and both make the indexes; the
// second finds them made.
void keepNameKeys(db::Connection& conn) {
    if (nameKeysKept(conn)) return;
    db::Transaction t(conn, QStringLiteral("tblUser"));
    core::seam::reach("account keys to add");
    if (conn.hasColumn(QStringLiteral("tbluser"), QStringLiteral("namekey"))) {
        db::schema::refreshLookalikeKeys(conn);
    } else {
        db::schema::addMissingColumns(conn, QStringLiteral("tblUser"));
        db::schema::fillNameKeys(conn);
        db::schema::makeUniqueIndexes(conn);
        for (const QString& sql : db::schema::indexSql(conn.dialect()))
            if (sql.contains(QLatin1String(" ON tblUser "), Qt::CaseInsensitive)) conn.exec(sql);
    }
    t.commit();
}

} // namespace

namespace {

// How long an import holds the accounts' lock at a time, and on the file
// kind the pause it leaves after, long enough for a writer's busy wait to
// see the file free (the server kind hands its lock to whoever waits).
constexpr int kImportBatchMs = 500;
constexpr int kImportPauseMs = 100;

// Names of printable ASCII first: they are what lookalikes imitate, so a
// lookalike listed before "admin" cannot take its place.
QList<const DirectoryAccount*> importOrder(const QList<DirectoryAccount>& accounts) {
    QList<const DirectoryAccount*> order;
    for (const DirectoryAccount& a : accounts)
        if (directory::printableAscii(a.name)) order << &a;
    for (const DirectoryAccount& a : accounts)
        if (!directory::printableAscii(a.name)) order << &a;
    return order;
}

} // namespace

ImportResult importDirectoryAccounts(core::Link& link, const QString& source,
                                     const QList<DirectoryAccount>& accounts) {
    db::Connection& conn = link.sharedConn();
    directory::requireNameRule();
    ImportResult r;
    try {
        keepNameKeys(conn);
    } catch (const MirlError& e) {
        r.stopped = e;
        r.notReached = int(accounts.size());
        return r;
    }
    const int nameRoom = columnSize("UserName"), fullRoom = columnSize("FullName"), descRoom = columnSize("UserDesc");
    const QVariant now = conn.dialect().dateValue(QDateTime::currentDateTime());
    const QList<const DirectoryAccount*> order = importOrder(accounts);
    for (qsizetype next = 0; next < order.size();) {
        if (next > 0 && conn.dialect().isSQLite()) QThread::msleep(kImportPauseMs);
        // What this batch did counts once it is committed.
        ImportResult batch;
        qsizetype at = next;
        try {
            db::Transaction t(conn, QStringLiteral("tblUser"));
            const qint64 began = core::seam::clockMs();
            for (; at < order.size() && core::seam::clockMs() - began < kImportBatchMs; ++at) {
                const DirectoryAccount& a = *order.at(at);
                // The listing leaves out names that break the rule on their
                // own; whatever list comes here is held to the whole rule,
                // beside the accounts there are and those imported before it.
                const directory::NameVerdict v = judgeName(link, a.name);
                if (v.kind == directory::NameVerdict::Same && v.other == a.name) {
                    ++batch.skipped;
                    continue;
                }
                if (v.kind != directory::NameVerdict::Free) {
                    batch.refused.append({a.name, v.kind == directory::NameVerdict::Same
                                                      ? directory::sameNameText(a.name, v.other)
                                                      : v.why});
                    continue;
                }
                if (characters(a.name) > nameRoom) {
                    batch.refused.append(
                        {a.name,
                         QStringLiteral("is longer than the %1 characters a user name holds").arg(nameRoom)});
                    continue;
                }
                const directory::NameKeys keys = directory::nameKeys(a.name);
                conn.exec(QStringLiteral(
                              "insert into tbluser (username,fullname,pwd,userdesc,grpid,acctstat,createdate,"
                              "os,authsrc,namekey,lookkey,foldkey) values(?,?,?,?,0,?,?,'W',?,?,?,?)"),
                          {a.name, fitted(directory::plainText(a.fullName), fullRoom), kDirectoryPassword,
                           fitted(directory::plainText(a.description), descRoom),
                           a.disabled ? kDisabled : kActive, now, source.trimmed(), keys.same, keys.look,
                           keys.foldedLook});
                ++batch.imported;
                core::seam::reach("account imported");
            }
            t.commit();
        } catch (const MirlError& e) {
            // The batches committed stay: the caller tells them, and an
            // import again skips them. What the failing batch found there
            // already or refused holds whether or not it committed, and is
            // told as well; the rest of it counts as not come to.
            r.stopped = e;
            r.skipped += batch.skipped;
            r.refused += batch.refused;
            r.notReached = int(order.size() - next) - batch.skipped - int(batch.refused.size());
            return r;
        }
        r.imported += batch.imported;
        r.skipped += batch.skipped;
        r.refused += batch.refused;
        next = at;
        core::seam::reach("import batch committed");
    }
    return r;
}

std::optional<AuthRow> readAuthMode(core::Link& link) {
    db::Connection& conn = link.sharedConn();
    // The schema upgrade that adds the table runs only once a user is in.
    if (!conn.hasTable(QStringLiteral("tblAuth"))) return std::nullopt;
    db::Recordset& rs = link.sharedRS();
    rs = conn.query(QStringLiteral("select authmode, authdom from tblauth"));
    if (rs.bof() || rs.eof()) return std::nullopt;
    AuthRow a;
    a.AuthMode = rs.toInt(QStringLiteral("authmode"));
    a.AuthDom = rs.text(QStringLiteral("authdom"));
    return a;
}

QList<Group> groups(core::Link& link) {
    db::Recordset& rs = link.sharedRS();
    core::CloseRS(link);
    rs = link.sharedConn().query(QStringLiteral(
        "select g.grpid, g.grpname, p.doadmin from tblgrp g left join tblperm p on p.grpid=g.grpid "
        "order by g.grpname, g.grpid"));
    QList<Group> out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const int id = rs.toInt(QStringLiteral("grpid"));
        const bool admin = rs.toInt(QStringLiteral("doadmin")) == 1;
        // A group with several permission rows is listed once.
        bool seen = false;
        for (Group& g : out)
            if (g.GrpID == id) {
                g.admin = g.admin || admin;
                seen = true;
            }
        if (!seen) out.append({id, rs.text(QStringLiteral("grpname")), admin});
    }
    core::CloseRS(link);
    return out;
}

int roleGroup(const QList<Group>& groups, bool admin) {
    int best = 0;
    for (const Group& g : groups)
        if (g.admin == admin && (best == 0 || g.GrpID < best)) best = g.GrpID;
    return best;
}

bool isAdminGroup(const QList<Group>& groups, int grpID) {
    for (const Group& g : groups)
        if (g.GrpID == grpID) return g.admin;
    return false;
}

QList<Node> accountNodes(core::Link& link) {
    db::Recordset& rs = link.sharedRS();
    core::CloseRS(link);
    rs = link.sharedConn().query(QStringLiteral("select userid, username from tbluser order by username"));
    QList<Node> out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out.append({rs.toInt(QStringLiteral("userid")), rs.text(QStringLiteral("username"))});
    core::CloseRS(link);
    return out;
}

std::optional<Account> readAccount(core::Link& link, int userID) {
    db::Recordset& rs = link.sharedRS();
    core::CloseRS(link);
    rs = link.sharedConn().query(
        QStringLiteral(
            "select userid, username,fullname,pwd,grpid,acctstat,userdesc from tbluser where userid=?"),
        {userID});
    std::optional<Account> a;
    if (!rs.bof() && !rs.eof())
        a = Account{rs.toInt(QStringLiteral("userid")),  rs.text(QStringLiteral("username")),
                    rs.text(QStringLiteral("fullname")), rs.text(QStringLiteral("pwd")),
                    rs.toInt(QStringLiteral("grpid")),   rs.toInt(QStringLiteral("acctstat")),
                    rs.text(QStringLiteral("userdesc"))};
    core::CloseRS(link);
    return a;
}

namespace {

// Whether an account other than `exceptUserID` holds the name.
bool nameTaken(db::Connection& conn, const QString& userName, int exceptUserID) {
    return !conn.scalar(QStringLiteral("select userid from tbluser where username=? and userid<>?"),
                        {userName, exceptUserID})
                .isNull();
}

QVariant nullable(const QString& text) {
    return text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Why the name may not be given to an account other than `exceptUserID`
// (NameTaken, or NameRefused with why in *refusal); none when it may.
std::optional<SaveResult> nameCheck(core::Link& link, const QString& userName, int exceptUserID, QString* refusal) {
    if (nameTaken(link.sharedConn(), userName, exceptUserID)) return SaveResult::NameTaken;
    const directory::NameVerdict v = judgeName(link, userName, exceptUserID);
    if (v.kind == directory::NameVerdict::Same) return SaveResult::NameTaken;
    if (v.kind == directory::NameVerdict::Refused) {
        if (refusal) *refusal = v.why;
        return SaveResult::NameRefused;
    }
    return std::nullopt;
}

} // namespace

directory::NameVerdict judgeName(core::Link& link, const QString& name, int exceptUserID) {
    QStringList others;
    for (const Held& h : meetingAccounts(link.sharedConn(), name, exceptUserID))
        others << h.UserName;
    return directory::judgeAmong(name, others);
}

SaveResult insertAccount(core::Link& link, const NewAccount& a, int* userID, QString* refusal) {
    db::Connection& conn = link.sharedConn();
    keepNameKeys(conn);
    // Hashing takes a moment; it is done before the transaction.
    const QString hash = a.passwordHash.isEmpty() ? core::hashPassword(a.password) : a.passwordHash;
    const directory::NameKeys keys = directory::nameKeys(a.UserName);
    core::seam::reach("account lock asked");
    // Two saves at once: the second checks only once the first is in.
    db::Transaction t(conn, QStringLiteral("tblUser"));
    core::seam::reach("account lock held");
    if (const auto refused = nameCheck(link, a.UserName, 0, refusal)) return *refused;
    core::seam::reach("account name judged");
    qint64 id = 0;
    try {
        id = conn.insertReturningId(
            QStringLiteral("insert into tbluser (username,fullname,pwd,userdesc,grpid,acctstat,createdate,os,namekey,"
                           "lookkey,foldkey) values(?,?,?,?,?,?,?,?,?,?,?)"),
            {a.UserName, a.FullName, hash, nullable(a.UserDesc), a.GrpID, a.AcctStat,
             conn.dialect().dateValue(QDateTime::currentDateTime()), nullable(a.OS), keys.same, keys.look,
             keys.foldedLook},
            QStringLiteral("userid"));
    } catch (const MirlError& e) {
        // A writer that takes no lock got the name in first; the database's
        // key refused this one.
        if (e.number() != db::err::IntegrityViolation) throw;
        t.rollback();
        if (conn.scalar(QStringLiteral("select userid from tbluser where namekey=?"), {keys.same}).isNull()) throw;
        return SaveResult::NameTaken;
    }
    t.commit();
    if (userID) *userID = int(id);
    return SaveResult::Inserted;
}

SaveResult updateAccount(core::Link& link, const AccountChange& c, QString* refusal) {
    db::Connection& conn = link.sharedConn();
    keepNameKeys(conn);
    QString sql = QStringLiteral("update tbluser set username=?, fullname=?");
    QVariantList values{c.UserName, c.FullName};
    if (c.password) {
        sql += QStringLiteral(", pwd=?");
        values << (c.passwordHash.isEmpty() ? core::hashPassword(*c.password) : c.passwordHash);
    }
    if (c.GrpID) {
        sql += QStringLiteral(", grpid=?");
        values << *c.GrpID;
    }
    if (c.AcctStat) {
        sql += QStringLiteral(", acctstat=?");
        values << *c.AcctStat;
    }
    if (c.UserDesc) {
        sql += QStringLiteral(", userdesc=?");
        values << *c.UserDesc;
    }

    db::Transaction t(conn, QStringLiteral("tblUser"));
    const QVariant stored =
        conn.scalar(QStringLiteral("select username from tbluser where userid=?"), {c.UserID});
    if (stored.isNull()) return SaveResult::Gone;
    // Only a new name is checked (a new letter case too: it can look like
    // another account where the old one did not): accounts that already
    // share one, or whose names came before the rule, stay editable.
    if (stored.toString() != c.UserName) {
        if (const auto refused = nameCheck(link, c.UserName, c.UserID, refusal)) return *refused;
        core::seam::reach("account name judged");
        const directory::NameKeys keys = directory::nameKeys(c.UserName);
        sql += QStringLiteral(", namekey=?, lookkey=?, foldkey=?");
        values << keys.same << keys.look << keys.foldedLook;
    }
    sql += QStringLiteral(" where userid=?");
    values << c.UserID;
    if (conn.exec(sql, values) == 0) return SaveResult::Gone;
    // A rename can end two accounts' counting as one: the other gets its
    // plain key back.
    if (stored.toString() != c.UserName) db::schema::restorePlainNameKeys(conn);
    t.commit();
    return SaveResult::Updated;
}

QStringList accountsCountedAsOne(core::Link& link, int most) {
    db::Connection& conn = link.sharedConn();
    if (!conn.hasColumn(QStringLiteral("tbluser"), QStringLiteral("namekey"))) return {};
    directory::requireNameRule();
    QStringList lines;
    QSet<QPair<int, int>> told;
    int more = 0;
    const auto meet = [&](const Held& first, const Held& second) {
        const QPair<int, int> pair{qMin(first.UserID, second.UserID), qMax(first.UserID, second.UserID)};
        const directory::NameVerdict v = directory::meet(second.UserName, first.UserName);
        if (v.kind == directory::NameVerdict::Free || told.contains(pair)) return;
        told.insert(pair);
        if (lines.size() == most) {
            ++more;
            return;
        }
        if (v.kind == directory::NameVerdict::Same &&
            directory::differOnlyInLetterCase(second.UserName, first.UserName))
            lines << QStringLiteral("%1 and %2 differ only in letter case.")
                         .arg(directory::shownName(second.UserName), directory::shownName(first.UserName));
        else
            lines << directory::refusalText(second.UserName,
                                            v.kind == directory::NameVerdict::Same
                                                ? directory::sameNameText(second.UserName, first.UserName)
                                                : v.why) +
                         QLatin1Char('.');
    };
    // The keys two accounts or more hold; which of those accounts count as
    // one is the rule's to say (two names of printable ASCII never look alike).
    const db::Recordset shared = conn.query(QStringLiteral(
        "select k from (select namekey as k, userid from tbluser union select lookkey, userid from tbluser "
        "union select foldkey, userid from tbluser) keyed where k is not null group by k having count(*) > "
        "1"));
    for (int g = 0; g < shared.recordCount(); ++g) {
        const QVariant key = shared.valueAt(g, 0);
        const db::Recordset rs = conn.query(
            QStringLiteral("select userid, username from tbluser where namekey=? or lookkey=? or foldkey=? "
                           "order by userid"),
            {key, key, key});
        for (int a = 0; a < rs.recordCount(); ++a)
            for (int b = a + 1; b < rs.recordCount(); ++b)
                meet({rs.valueAt(a, 0).toInt(), rs.valueAt(a, 1).toString()},
                     {rs.valueAt(b, 0).toInt(), rs.valueAt(b, 1).toString()});
    }
    // An account left unkeyed, or marked (its key held by another), beside
    // those it meets.
    const db::Recordset unkeyed = conn.query(
        QStringLiteral("select userid, username from tbluser where namekey is null or namekey like ? order by userid"),
        {db::schema::markedNameKeyLike()});
    for (int row = 0; row < unkeyed.recordCount(); ++row) {
        const Held one{unkeyed.valueAt(row, 0).toInt(), unkeyed.valueAt(row, 1).toString()};
        for (const Held& other : meetingAccounts(conn, one.UserName, one.UserID))
            meet(other, one);
    }
    if (lines.isEmpty()) return {};
    if (more) lines << QStringLiteral("... and %1 more.").arg(more);
    lines.prepend(
        QStringLiteral("These accounts have names that count as one, so a log-in by name and password "
                       "may reach another account than the one meant, and none of them logs in by the "
                       "name of the computer's account:"));
    lines << QStringLiteral("An administrator renames or deletes all but one of each in the user accounts.");
    return lines;
}

bool deleteAccount(core::Link& link, int userID) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn, QStringLiteral("tblUser"));
    const int changed = conn.exec(QStringLiteral("delete from tbluser where userid=?"), {userID});
    if (changed && conn.hasColumn(QStringLiteral("tbluser"), QStringLiteral("namekey")))
        db::schema::restorePlainNameKeys(conn);
    t.commit();
    return changed != 0;
}

bool changePassword(core::Link& link, int userID, const QString& password) {
    db::Connection& conn = link.sharedConn();
    const QString hash = core::hashPassword(password);
    db::Transaction t(conn, QStringLiteral("tblUser"));
    const int changed = conn.exec(QStringLiteral("update tbluser set pwd=? where userid=?"), {hash, userID});
    t.commit();
    return changed != 0;
}

void followRememberedLogin(core::SettingsMirror& mirror, const QString& savedName,
                           const std::optional<QString>& newPassword) {
    if (!newPassword || savedName.compare(mirror.LoginUserName, Qt::CaseInsensitive) != 0) return;
    // A user who declined to be remembered gets no password stored.
    if (mirror.RememberUser != QLatin1String("1")) return;
    // The remembered form the log-in dialog reads back and checks.
    mirror.LoginPassword = cipher::encipherStored(*newPassword);
    core::SaveSettings(mirror);
}

std::optional<QString> passwordToHash(const AccountForm& f) {
    if (f.UserID && !f.passwordTyped) return std::nullopt;
    return f.password;
}

SaveResult saveAccount(core::Link& link, const AccountForm& f, QString* refusal) {
    if (!f.UserID)
        return insertAccount(link,
                             {f.UserName, f.FullName, f.password, f.GrpID, f.AcctStat,
                              f.UserDesc.value_or(QString()), f.OS, f.passwordHash},
                             nullptr, refusal);
    AccountChange c;
    c.UserID = *f.UserID;
    c.UserName = f.UserName;
    c.FullName = f.FullName;
    if (f.passwordTyped) c.password = f.password;
    if (f.groupChosen) c.GrpID = f.GrpID;
    if (f.stateChosen) c.AcctStat = f.AcctStat;
    c.UserDesc = f.UserDesc;
    c.passwordHash = f.passwordHash;
    return updateAccount(link, c, refusal);
}

QString refusedNameText(const QString& userName, const QString& why) {
    return directory::refusalText(userName, why) + QStringLiteral(". Please enter a different name.");
}

core::Outcome reportSave(SaveResult result, const AccountForm& f, core::SettingsMirror* remembered,
                         const QString& refusal) {
    switch (result) {
    case SaveResult::Inserted:
        return {};
    case SaveResult::Updated:
        if (remembered)
            followRememberedLogin(*remembered, f.UserName,
                                  f.passwordTyped ? std::optional<QString>(f.password) : std::nullopt);
        return {};
    case SaveResult::NameTaken:
        if (f.UserID)
            return core::Outcome::stopped(
                {QStringLiteral("User already exists. Please enter a different name."),
                 ui::vbOKOnly | ui::vbExclamation, QStringLiteral("User Name")});
        return core::Outcome::stopped({QStringLiteral("An error occurred while trying to create the user ") +
                                           f.UserName + QStringLiteral(".\nThe account already exists."),
                                       ui::vbOKOnly | ui::vbCritical, QStringLiteral("User")});
    case SaveResult::NameRefused:
        return core::Outcome::stopped(
            {refusedNameText(f.UserName, refusal), ui::vbOKOnly | ui::vbExclamation, QStringLiteral("User Name")});
    case SaveResult::Gone:
        break;
    }
    return core::Outcome::stopped({QStringLiteral("An error occurred while trying to update the user ") +
                                       f.UserName + QStringLiteral(".\nThe account no longer exists."),
                                   ui::vbOKOnly | ui::vbCritical, QStringLiteral("User")});
}

} // namespace mirl::accounts
