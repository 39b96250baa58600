/*
 * Checks server addresses and converts item handles to a type and number and back. It creates
 * server objects through a replaceable factory, which falls back to a WebDavServer when none is
 * installed.
 */
#include "platform/docushare/DsServer.h"

#include "platform/base/MirlError.h"
#include "platform/docushare/WebDavServer.h"

#include <QUrl>

namespace mirl::docushare {

Server::~Server() = default;

bool isServerAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString handleOf(int type, qint64 number) {
    switch (type) {
    case TypeCollection:
        return QStringLiteral("Collection-%1").arg(number);
    case TypeDocument:
        return QStringLiteral("Document-%1").arg(number);
    case TypeServer:
        return QString::fromLatin1(kServerHandle);
    default:
        // A type other than these three gives an empty handle.
        return QString();
    }
}

HandleParts parseHandle(const QString& handle) {
    if (handle == QLatin1String(kServerHandle)) return {TypeServer, 0};
    const qsizetype dash = handle.indexOf(QLatin1Char('-'));
    if (dash <= 0) return {};
    const QString kind = handle.left(dash);
    bool ok = false;
    const qint64 number = handle.mid(dash + 1).toLongLong(&ok);
    // "Document-40" gives (3, 40). "Document-0", "Document-x", "-5" and "Folder-2" all give type
    // 0.
    if (!ok || number <= 0) return {};
    if (kind == QLatin1String("Collection")) return {TypeCollection, number};
    if (kind == QLatin1String("Document")) return {TypeDocument, number};
    return {};
}

namespace {

ServerFactory& factory() {
    // The function-local static is built on first use, so setServerFactory works whenever it is
    // called.
    static ServerFactory f;
    return f;
}

} // namespace

std::shared_ptr<Server> createServer() {
    // An empty factory takes the default. Only an installed factory that returns null leads to the
    // throw below.
    std::shared_ptr<Server> server = factory() ? factory()() : std::make_shared<WebDavServer>();
    if (!server)
        throw MirlError(err::CantCreateObject, QStringLiteral("DSServer"),
                        QStringLiteral("ActiveX component can't create object"));
    return server;
}

void setServerFactory(ServerFactory f) {
    factory() = std::move(f);
}

} // namespace mirl::docushare
