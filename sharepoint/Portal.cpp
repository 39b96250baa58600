/*
 * Builds and reads portal addresses and picks the portal client: createPortal uses the factory a
 * test installed, held in one function-local static, and otherwise the WebDAV client.
 */
#include "sharepoint/Portal.h"

#include "platform/base/MirlError.h"

#include <QUrl>

namespace mirl::sharepoint {

namespace {

std::function<std::shared_ptr<Portal>()>& factory() {
    static std::function<std::shared_ptr<Portal>()> f;
    return f;
}

QString withoutSlash(QString a) {
    // Every trailing slash goes: "a//" gives "a".
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    return a;
}

} // namespace

QString documentsRoot(const QString& location) {
    return withoutSlash(location) + QStringLiteral("/Documents");
}

QString childAddress(const QString& parent, const QString& name) {
    QString segment;
    for (const QChar c : name) {
        // Each character is checked on its own, so a name holding "%2F" becomes "%252F" and
        // unescapes back to itself.
        switch (c.unicode()) {
        case '%': segment += QStringLiteral("%25"); break;
        case '/': segment += QStringLiteral("%2F"); break;
        case '?': segment += QStringLiteral("%3F"); break;
        case '#': segment += QStringLiteral("%23"); break;
        default: segment += c;
        }
    }
    return withoutSlash(parent) + QLatin1Char('/') + segment;
}

QString addressName(const QString& address) {
    const QString a = withoutSlash(address);
    // Reverses childAddress for the last segment: ".../Q1%2FQ2" gives "Q1/Q2".
    return QUrl::fromPercentEncoding(a.mid(a.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
}

std::shared_ptr<Portal> createWebDavPortal();

std::shared_ptr<Portal> createPortal() {
    if (factory()) return factory()();
    return createWebDavPortal();
}

void setPortalFactory(std::function<std::shared_ptr<Portal>()> f) {
    factory() = std::move(f);
}

} // namespace mirl::sharepoint
