// A WebDAV server's multistatus answer read as the document-server client
// reads it (PROPFIND and PROPPATCH): every entry kept lies on the server and
// inside the resource asked about (its path decoded first, then "." and
// ".." resolved, compared by whole segments), and every property has its
// namespace. Deep, long or malformed answers are refused with a MirlError.

#include "FuzzSupport.h"

#include "platform/docushare/Multistatus.h"

#include <optional>

using namespace mirl;
using namespace mirl::docushare;

namespace {

// Decoded first: an escaped "/" or "." climbs as the plain one does.
std::optional<QStringList> segments(const QUrl& url) {
    QStringList out;
    QString path = url.path(QUrl::FullyDecoded);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& s : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (s == QLatin1String(".")) continue;
        if (s == QLatin1String("..")) {
            if (out.isEmpty()) return std::nullopt;
            out.removeLast();
        } else {
            out << s;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray xml = fuzz::bytes(data, size);
    for (const char* asked : {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/Contracts/",
                              "https://dav.example/Docs/Lease%202004.pdf"}) {
        const QUrl requested(QString::fromLatin1(asked));
        const QStringList base = *segments(requested);
        QList<DavEntry> entries;
        if (!fuzz::refusedCleanly([&] { entries = parseMultistatus(xml, requested); })) continue;
        for (const DavEntry& e : entries) {
            fuzz::check(e.url.scheme() == requested.scheme() && e.url.host() == requested.host(),
                        "an entry names another server");
            const auto path = segments(e.url);
            fuzz::check(path && path->size() >= base.size() && path->mid(0, base.size()) == base,
                        "an entry lies outside the resource asked about");
            for (auto it = e.props.cbegin(); it != e.props.cend(); ++it)
                fuzz::check(it.key().startsWith(QLatin1Char('{')) && it.key().contains(QLatin1Char('}')),
                            "a property without its namespace");
        }
    }
    return 0;
}
