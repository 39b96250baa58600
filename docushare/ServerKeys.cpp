/*
 * Builds tree node keys from a counter and a server handle, and takes them apart again to get the
 * handle or a collection number.
 */
#include "docushare/ServerKeys.h"

#include "platform/docushare/DsServer.h"

namespace mirl::docushare {

QString nodeKey(qint64 counter, const QString& handle) {
    return QString::number(counter) + QStringLiteral("DSKEY") + handle;
}

QString GetDSHandle(const QString& key) {
    const qsizetype at = key.indexOf(QLatin1String("DSKEY"), 0, Qt::CaseInsensitive);
    if (at < 0) return key.mid(4);
    return key.mid(at + 5);
}

std::optional<qint64> collectionNumber(const QString& key) {
    // The marker is matched with case here, unlike in GetDSHandle.
    if (!key.contains(QLatin1String("DSKEYCollection"))) return std::nullopt;
    const HandleParts h = parseHandle(GetDSHandle(key));
    if (h.type != TypeCollection) return std::nullopt;
    return h.number;
}

} // namespace mirl::docushare
