#include "core/accounts/PasswordHash.h"

#include "platform/password/Argon2.h"

namespace mirl::core {

QString hashPassword(const QString& password) {
    return password::argon2idHash(password);
}

bool verifyPassword(const QString& password, const QString& stored) {
    return password::argon2idVerify(password, stored);
}

} // namespace mirl::core
