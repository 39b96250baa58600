#pragma once
// Whether the program that took a batch for indexing still runs.
//
// The batch row says who claimed it (status In Progress with the user and
// station); beside it the claiming program holds a lock of the claim that
// goes away with the program however it ends, so that a station killed
// while it holds a batch leaves a claim others can tell is dead:
//   - on the server kind, a session advisory lock of the claiming
//     connection: the server drops it when that session ends (a killed
//     program's connection closes with it);
//   - on the embedded kind, which serves one workstation, a lock of one
//     byte of the file "<database>.claims" beside the database, taken as an
//     open-file-description lock: the kernel drops it when the program ends.
// The lock's key is made of the batch and the claimer's user and station,
// so a batch another station took over after the manager set it Ready is
// held by its new claimer's key.

#include <QString>
#include <QtGlobal>

namespace mirl::db {
class Connection;
}

namespace mirl::batch::claims {

// The lock's key of a claim (below 2^62).
qint64 keyOf(qint32 batchID, const QString& userID, const QString& stationID);

// Takes the lock of a claim for this program. False when a running program
// (this one included) holds it already.
bool hold(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID);
// Lets go of a claim's lock this program holds (nothing when it holds none).
void letGo(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID);
// True when a running program holds the lock of that claim.
bool held(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID);

} // namespace mirl::batch::claims
