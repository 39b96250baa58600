#pragma once
// The one place that turns a user's password into what the users table
// stores, and checks a typed password against it: a salted argon2id hash in
// the standard encoded form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash").

#include <QString>

namespace mirl::core {

// A new salted hash of the password (a fresh salt each call). Throws
// MirlError when the hash cannot be made (out of memory).
QString hashPassword(const QString& password);

// True when the password matches the stored hash. A stored value that is not
// such a hash (empty, a locked marker, an old enciphered form) never matches.
bool verifyPassword(const QString& password, const QString& stored);

} // namespace mirl::core
