#include "core/accounts/PasswordHash.h"
#include "platform/password/Argon2.h"

#include <gtest/gtest.h>

using mirl::core::hashPassword;
using mirl::core::verifyPassword;

TEST(PasswordHash, SaltedArgon2idThatOnlyTheRightPasswordMatches) {
    const QString a = hashPassword(QStringLiteral("Corr3ct horse ä"));
    const QString b = hashPassword(QStringLiteral("Corr3ct horse ä"));
    EXPECT_TRUE(a.startsWith(QLatin1String("$argon2id$")));
    EXPECT_NE(a, b);          // a fresh salt each time
    EXPECT_LE(a.size(), 254); // fits tblUser.Pwd
    EXPECT_TRUE(verifyPassword(QStringLiteral("Corr3ct horse ä"), a));
    EXPECT_TRUE(verifyPassword(QStringLiteral("Corr3ct horse ä"), b));
    EXPECT_FALSE(verifyPassword(QStringLiteral("corr3ct horse ä"), a));
    EXPECT_FALSE(verifyPassword(QString(), a));
    EXPECT_TRUE(verifyPassword(QString(), hashPassword(QString())));
}

TEST(PasswordHash, StoredValuesThatAreNoHashNeverMatch) {
    // an empty column, the locked seed marker, an old enciphered form, a damaged hash
    const QString damaged = hashPassword(QStringLiteral("x")).chopped(4) + QStringLiteral("AAAA");
    for (const QString& stored :
         {QString(), QStringLiteral("!locked"), QStringLiteral("0D27C4A9E3B15F86A0C2D47B93E1F058"),
          QStringLiteral("$argon2id$"), damaged}) {
        EXPECT_FALSE(verifyPassword(QString(), stored)) << stored.toStdString();
        EXPECT_FALSE(verifyPassword(QStringLiteral("x"), stored)) << stored.toStdString();
        EXPECT_FALSE(verifyPassword(stored, stored)) << stored.toStdString();
    }
}

// The program's hashes cost what a log-in may take; the tests' cost the least
// (Argon2.h), which a check reads from the hash as well.
TEST(PasswordHash, TheProgramsHashesCostWhatALogInMayTake) {
    using mirl::password::HashCost;
    mirl::password::setHashCost(HashCost::Interactive);
    const QString interactive = hashPassword(QStringLiteral("pw"));
    mirl::password::setHashCost(HashCost::Least);
    EXPECT_TRUE(interactive.startsWith(QLatin1String("$argon2id$v=19$m=65536,t=2,p=1$"))) << interactive.toStdString();
    EXPECT_TRUE(verifyPassword(QStringLiteral("pw"), interactive));
    EXPECT_TRUE(verifyPassword(QStringLiteral("pw"), hashPassword(QStringLiteral("pw"))));
}
