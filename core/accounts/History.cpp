/*
 * Writes access-log rows, loads the log switches into the session's rights, and answers
 * folder-ownership and retention questions from the database. Every function except
 * loadLogSwitches catches database failures and turns them into a failed outcome tagged with its
 * name; loadLogSwitches lets them through. LogHistory writes only after loadLogSwitches has turned
 * the switches on.
 */
#include "core/accounts/History.h"

#include "core/accounts/UserAccounts.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/BoxStyle.h"

#include <QDateTime>

namespace mirl::core {

namespace {

QString ownerOf(Link& link, qint32 mainID) {
    const db::Recordset rs =
        link.sharedConn().query(QStringLiteral("select tblgrp.grpname from tblowner, tblgrp "
                                            "where tblowner.grpid=tblgrp.grpid and tblowner.mainid=?"),
                             {mainID});
    // Only the first row's group name is used. No owner row gives empty text, which ADenied words
    // as administrators-only.
    return rs.recordCount() == 0 ? QString() : rs.valueAt(0, 0).toString();
}

} // namespace

Outcome UpdateHist(Session& s, const QString& funct, qint32 mainID, qint32 docID) {
    try {
        db::Connection& conn = s.link.sharedConn();
        // Committed only after the insert. An exception before the commit leaves the row unwritten
        // and ends in the "UpdateHist" box.
        db::Transaction t(conn);
        conn.exec(QStringLiteral("insert into tblhistory (userid,stationid,funct,mainid,docid,ts) "
                                 "values(?,?,?,?,?,?)"),
                  {s.settings.LoginUserName, s.rights.StationID, funct, mainID, docID,
                   conn.dialect().dateValue(QDateTime::currentDateTime())});
        t.commit();
    } catch (const std::exception& e) {
        return Outcome::failed(QStringLiteral("UpdateHist"), e);
    }
    return {};
}

Outcome LogHistory(Session& s, const HistAction& action, qint32 mainID, qint32 docID) {
    // The member pointer picks the action's switch: hist::AddFolder carries &Rights::LogAdd, so
    // its row is written only when LogEnabled and LogAdd are both true.
    if (!s.rights.LogEnabled || !(s.rights.*action.kindSwitch)) return {};
    return UpdateHist(s, QString::fromLatin1(action.text), mainID, docID);
}

void loadLogSwitches(Session& s) {
    db::Recordset& rs = s.link.sharedRS();
    // The shared recordset may still be open from an earlier reader, so it is closed before it
    // takes the new query.
    if (rs.isOpen()) rs.close();
    rs = s.link.sharedConn().query(QStringLiteral(
        "select enabled,logadd,logarch,logdel,logupdate,logds,logim,logsp,logwf,loginout,logmv from "
        "tbllogging"));
    const struct {
        const char* column;
        bool Rights::*flag;
    } switches[] = {
        {"enabled", &Rights::LogEnabled},  {"logadd", &Rights::LogAdd},
        {"logarch", &Rights::LogArch},     {"logdel", &Rights::LogDel},
        {"logupdate", &Rights::LogUpdate}, {"logds", &Rights::LogDS},
        {"logim", &Rights::LogIM},         {"logsp", &Rights::LogSP},
        {"logwf", &Rights::LogWF},         {"loginout", &Rights::LogInOut},
        {"logmv", &Rights::LogMV},
    };
    // With no row, every switch, LogEnabled too, is set false, so none keeps a value from an
    // earlier load.
    const bool none = rs.bof() || rs.eof();
    for (const auto& f : switches)
        s.rights.*f.flag = !none && accounts::flagOn(rs, f.column);
    rs.close();
}

Result<bool> ChkOwner(Session& s, qint32 mainID) {
    try {
        const db::Recordset rs = s.link.sharedConn().query(
            QStringLiteral("select mainid, grpid from tblowner where mainid=? and grpid=?"),
            {mainID, s.rights.UserGrpID});
        // Any matching owner row grants; zero rows deny without a box.
        return {rs.recordCount() > 0, {}};
    } catch (const std::exception& e) {
        return {false, Outcome::failed(QStringLiteral("ChkOwner"), e)};
    }
}

Result<QString> GetOwner(Link& link, qint32 mainID) {
    try {
        return {ownerOf(link, mainID), {}};
    } catch (const std::exception& e) {
        return {QString(), Outcome::failed(QStringLiteral("GetOwner"), e)};
    }
}

Outcome ADenied(Session& s, qint32 mainID) {
    QString owner;
    try {
        // Calls ownerOf itself, so a lookup failure ends the procedure in a "GetOwner" failure box
        // rather than the refusal.
        owner = ownerOf(s.link, mainID);
    } catch (const std::exception& e) {
        return Outcome::failed(QStringLiteral("GetOwner"), e);
    }
    const QString text =
        owner.isEmpty()
            ? QStringLiteral("Access is denied. This folder belongs to no group; only an administrator is "
                             "allowed to delete it.")
            : QStringLiteral("Access is denied. Only users that belong to the ") + owner +
                  QStringLiteral(" group are allowed to delete.");
    // A refusal, not an error: critical icon, caption "Delete".
    return Outcome::stopped({text, ui::vbCritical | ui::vbOKOnly, QStringLiteral("Delete")});
}

Outcome AccessDenied(const QString& subject) {
    return Outcome::stopped(
        {QStringLiteral("Access is denied. You do not have permission to perform the requested operation."),
         ui::vbExclamation | ui::vbOKOnly, subject});
}

Result<bool> UseRet(Link& link) {
    try {
        db::Connection& conn = link.sharedConn();
        const db::Recordset rs = conn.query(QStringLiteral("select useret from tblretlookup where useret=1") +
                                            conn.dialect().limit(1));
        // The dialect's limit keeps the read to one row. Any row with useret=1 makes the answer
        // true.
        return {rs.recordCount() > 0, {}};
    } catch (const std::exception& e) {
        return {false, Outcome::failed(QStringLiteral("UseRet"), e)};
    }
}

} // namespace mirl::core
