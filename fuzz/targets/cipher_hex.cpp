// Stored enciphered values read back as the log-ins, the data-source store
// and the settings read them: hexadecimal text taken leniently (either case,
// an odd last digit, stray characters) or the enciphered bytes as text.

#include "FuzzSupport.h"

#include "cipher/Cp1252.h"
#include "cipher/clsSerpent.h"

using namespace mirl;
using namespace mirl::cipher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    // The first line is the pass phrase, the rest the stored value.
    const QString input = QString::fromUtf8(fuzz::bytes(data, size));
    const qsizetype nl = input.indexOf(QLatin1Char('\n'));
    const QString key = nl < 0 ? QStringLiteral("mulberry64") : input.left(nl);
    const QString text = nl < 0 ? input : input.mid(nl + 1);

    clsSerpent cipher;
    const QString fromHex = cipher.DecryptString(text, key, true);
    fuzz::check(fromHex.size() == (text.size() + 1) / 2, "one character per pair of digits");
    const QString fromBytes = cipher.DecryptString(text, key, false);
    (void)fromBytes;

    // A value written and read back is the value, followed by its padding.
    const QString stored = cipher.EncryptString(text, key, true);
    fuzz::check(stored.size() % 32 == 0 && stored == stored.toUpper(), "stored form is not whole upper-case blocks");
    const QString back = cipher.DecryptString(stored, key, true);
    const QString plain = fromCp1252(toCp1252(text)); // as the code page holds it
    fuzz::check(back.size() == stored.size() / 2 && back.startsWith(plain) &&
                    back.mid(plain.size()).count(QChar(0)) == back.size() - plain.size(),
                "a value did not come back with its padding");
    return 0;
}
