/*
 * Makes and checks argon2id hashes through libsodium's encoded-string calls. The library is
 * started lazily, once, on first use. The cost of a new hash comes from a process-wide atomic that
 * setHashCost writes.
 */
#include "platform/password/Argon2.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"

#include <sodium.h>

#include <atomic>

namespace mirl::password {

namespace {

const QString kArgon2Source = QStringLiteral("PasswordHash");

void initSodium() {
    // The static local runs sodium_init only once, even across threads; a failed result is kept,
    // so every later call throws again.
    static const int ok = sodium_init();
    if (ok < 0)
        throw MirlError(err::OutOfMemory, kArgon2Source,
                        QStringLiteral("The password library could not start."));
}

// Atomic, so setHashCost and hashing may run on different threads.
std::atomic<HashCost> g_cost{HashCost::Interactive};

} // namespace

void setHashCost(HashCost cost) {
    g_cost.store(cost);
}

QString argon2idHash(const QString& password) {
    initSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_argon2id_STRBYTES];
    // Least selects libsodium's minimum operation and memory limits; any other value selects the
    // interactive ones.
    const bool least = g_cost.load() == HashCost::Least;
    if (crypto_pwhash_argon2id_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                                   least ? crypto_pwhash_argon2id_OPSLIMIT_MIN
                                         : crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                   least ? crypto_pwhash_argon2id_MEMLIMIT_MIN
                                         : crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != 0)
        throw MirlError(err::OutOfMemory, kArgon2Source,
                        QStringLiteral("Out of memory while hashing the password."));
    // The library leaves a NUL-terminated string, so the copy stops at the terminator.
    return QString::fromLatin1(out);
}

bool argon2idVerify(const QString& password, const QString& encoded) {
    // Text without the argon2id prefix is refused before the library is started.
    if (!encoded.startsWith(QLatin1String("$argon2id$"))) return false;
    initSodium();
    const QByteArray s = encoded.toLatin1();
    // The encoded string, with its terminator, must fit in STRBYTES; anything longer cannot be a
    // valid hash.
    if (s.size() >= crypto_pwhash_argon2id_STRBYTES) return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_argon2id_str_verify(s.constData(), pw.constData(),
                                             static_cast<unsigned long long>(pw.size())) == 0;
}

} // namespace mirl::password
