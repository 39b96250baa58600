/*
 * Makes each shared object of the session on its first request and returns that same object
 * afterwards. The connection, both recordsets and the cipher are all kept by shared pointer.
 */
#include "core/Session.h"

#include "cipher/clsSerpent.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace mirl::core {

Session::Session() = default;
Session::~Session() = default;

db::Connection& Session::sharedConn() {
    if (!SharedConn) SharedConn = std::make_shared<db::Connection>();
    return *SharedConn;
}

db::Recordset& Session::sharedRS() {
    if (!SharedRS) SharedRS = std::make_shared<db::Recordset>();
    return *SharedRS;
}

db::Recordset& Session::sharedRS2() {
    if (!SharedRS2) SharedRS2 = std::make_shared<db::Recordset>();
    return *SharedRS2;
}

cipher::clsSerpent& Session::sharedCipher() {
    if (!SharedCipher) SharedCipher = std::make_shared<cipher::clsSerpent>();
    return *SharedCipher;
}

} // namespace mirl::core
