// A WebDAV server's multistatus answer read as the document-server client
// reads it (PROPFIND and PROPPATCH): every entry kept lies on the server and
// inside the resource asked about, and every property has its namespace.

#include "FuzzSupport.h"

#include "platform/docushare/Multistatus.h"

using namespace mirl;
using namespace mirl::docushare;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray xml = fuzz::bytes(data, size);
    for (const char* asked : {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/Contracts/",
                              "https://dav.example/Docs/Lease%202004.pdf"}) {
        const QUrl requested(QString::fromLatin1(asked));
        const QString base = requested.path(QUrl::FullyDecoded);
        for (const DavEntry& e : parseMultistatus(xml, requested)) {
            fuzz::check(e.url.scheme() == requested.scheme() && e.url.host() == requested.host(),
                        "an entry names another server");
            const QString path = e.url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
            fuzz::check(path.startsWith(base.endsWith(QLatin1Char('/')) ? base.chopped(1) : base),
                        "an entry lies outside the resource asked about");
            for (auto it = e.props.cbegin(); it != e.props.cend(); ++it)
                fuzz::check(it.key().startsWith(QLatin1Char('{')) && it.key().contains(QLatin1Char('}')),
                            "a property without its namespace");
        }
    }
    return 0;
}
