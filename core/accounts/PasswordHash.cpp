/*
 * Hashes and checks passwords through the argon2id functions, reaching the seam's "password hash"
 * step first so tests can stop or fail either one.
 */
#include "core/accounts/PasswordHash.h"

#include "core/StepSeam.h"
#include "platform/password/Argon2.h"

namespace mirl::core {

QString hashPassword(const QString& password) {
    seam::reach("password hash");
    return password::argon2idHash(password);
}

bool verifyPassword(const QString& password, const QString& stored) {
    seam::reach("password hash");
    return password::argon2idVerify(password, stored);
}

} // namespace mirl::core
