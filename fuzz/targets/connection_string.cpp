// A connection string as the data-source store and the settings give it:
// parsed, asked for its items and its file, and rewritten with one value.

#include "FuzzSupport.h"

#include "platform/db/ConnectionString.h"

using namespace mirl;
using namespace mirl::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const ConnectionString cs(text);
    for (const auto& [key, value] : cs.items()) {
        fuzz::check(!key.isEmpty(), "an item without a key");
        fuzz::check(cs.has(key), "an item's key is not found");
    }
    (void)cs.isEmbedded();
    (void)cs.embeddedFile();

    // The file name of a new embedded store comes from the user; it must come
    // back as it went in.
    const QString file = cs.value(QStringLiteral("Data Source"));
    if (!file.isEmpty()) {
        const ConnectionString made(ConnectionString::forSQLiteFile(file));
        fuzz::check(made.isEmbedded() && made.value(QStringLiteral("Data Source")) == file,
                    "a file name did not survive its connection string");
    }
    // Every other item keeps its value when one is replaced.
    const ConnectionString changed(cs.withValue(QStringLiteral("Pwd"), QStringLiteral("secret")));
    fuzz::check(changed.value(QStringLiteral("Pwd")) == QStringLiteral("secret"), "a set value is lost");
    for (const auto& [key, value] : cs.items())
        if (key.compare(QStringLiteral("Pwd"), Qt::CaseInsensitive) != 0)
            fuzz::check(changed.value(key) == cs.value(key), "rewriting one value changed another");
    return 0;
}
