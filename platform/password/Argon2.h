#pragma once
// argon2id password hashes in the standard encoded form
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"); libsodium stays inside
// Argon2.cpp.

#include <QString>

namespace mirl::password {

// What a new hash costs: the program makes every one at Interactive. Test
// programs make theirs at Least, the least the algorithm allows: the cost
// is what a guess costs an attacker, which no test measures, and at
// Interactive a busy machine takes seconds a hash. A stored hash names its
// own cost, which its check reads.
enum class HashCost { Interactive, Least };
void setHashCost(HashCost cost);

// A new salted hash (a fresh salt each call). Throws MirlError when it
// cannot be made (the library cannot start, or memory runs out).
QString argon2idHash(const QString& password);

// True when the password matches the encoded hash; any other stored text
// never matches.
bool argon2idVerify(const QString& password, const QString& encoded);

} // namespace mirl::password
