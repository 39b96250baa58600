/*
 * Closes either of the link's shared recordsets only when it is open; a closed one is left alone.
 */
#include "core/Recordsets.h"

#include "core/Link.h"
#include "platform/db/Recordset.h"

namespace mirl::core {

void CloseRS(Link& link) {
    db::Recordset& rs = link.sharedRS();
    if (rs.isOpen()) rs.close();
}

void CloseRS2(Link& link) {
    db::Recordset& rs = link.sharedRS2();
    if (rs.isOpen()) rs.close();
}

} // namespace mirl::core
