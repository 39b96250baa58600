#include "core/Recordsets.h"

#include "core/Session.h"
#include "platform/db/Recordset.h"

namespace mirl::core {

void CloseRS(Session& s) {
    db::Recordset& rs = s.sharedRS();
    if (rs.isOpen()) rs.close();
}

void CloseRS2(Session& s) {
    db::Recordset& rs = s.sharedRS2();
    if (rs.isOpen()) rs.close();
}

} // namespace mirl::core
