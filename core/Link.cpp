/*
 * Each accessor returns the held object, first creating a default, unopened one when its pointer
 * is empty. A returned reference stays valid while that pointer, or another owner, still holds the
 * object.
 */
#include "core/Link.h"

#include "cipher/clsSerpent.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace mirl::core {

Link::Link() = default;
Link::~Link() = default;

db::Connection& Link::sharedConn() {
    if (!SharedConn) SharedConn = std::make_shared<db::Connection>();
    return *SharedConn;
}

db::Recordset& Link::sharedRS() {
    if (!SharedRS) SharedRS = std::make_shared<db::Recordset>();
    return *SharedRS;
}

db::Recordset& Link::sharedRS2() {
    if (!SharedRS2) SharedRS2 = std::make_shared<db::Recordset>();
    return *SharedRS2;
}

cipher::clsSerpent& Link::sharedCipher() {
    if (!SharedCipher) SharedCipher = std::make_shared<cipher::clsSerpent>();
    return *SharedCipher;
}

} // namespace mirl::core
