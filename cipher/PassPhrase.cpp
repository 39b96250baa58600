/*
 * Reads the machine's pass phrase from the registry and uses it to encipher stored values as hex
 * and to decipher them back.
 */
#include "cipher/PassPhrase.h"

#include "cipher/clsSerpent.h"
#include "platform/settings/Registry.h"

namespace mirl::cipher {

QString passPhrase() {
    const QString value = settings::Registry::get(settings::Hive::LocalMachine, QLatin1String(kPassPhraseKey),
                                                  QLatin1String(kPassPhraseValue));
    return value.isEmpty() ? QString::fromLatin1(kDefaultPassPhrase) : value;
}

QString encipherStored(const QString& text) {
    clsSerpent cipher;
    return cipher.EncryptString(text, passPhrase(), true);
}

QString decipherStored(const QString& stored) {
    clsSerpent cipher;
    // Enciphering zero-pads to whole 16-byte blocks, so the clear text comes back with trailing
    // NULs that this cut removes.
    return cutAtNul(cipher.DecryptString(stored, passPhrase(), true));
}

QString cutAtNul(const QString& text) {
    const qsizetype at = text.indexOf(QChar(u'\0'));
    return at < 0 ? text : text.left(at);
}

} // namespace mirl::cipher
