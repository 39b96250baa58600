/*
 * Checks where the stored-value cipher gets its pass phrase: a built-in default until the local
 * machine's registry value names a non-empty one, with encipherStored and decipherStored following
 * whichever phrase is current; the hex forms expected first are those Serpent.KnownValues pins for
 * the default phrase.
 */
#include "cipher/PassPhrase.h"
#include "cipher/clsSerpent.h"
#include "platform/settings/Registry.h"

#include <gtest/gtest.h>

using namespace mirl::cipher;
using mirl::settings::Hive;
using mirl::settings::Registry;

TEST(PassPhrase, DefaultAndMachineSetting) {
    const QString key = QLatin1String(kPassPhraseKey);
    const QString name = QLatin1String(kPassPhraseValue);
    EXPECT_EQ(passPhrase(), QStringLiteral("mulberry64"));
    EXPECT_EQ(encipherStored(QString()), QStringLiteral("04C016BDF02211A951BB833D7CE20865"));
    EXPECT_EQ(decipherStored(QStringLiteral("7FD6C52CC054CBC6BB43D2A62D2E8423")), QStringLiteral("kqz7"));

    // An empty value is taken as unset rather than as the all-zero key.
    ASSERT_TRUE(Registry::set(Hive::LocalMachine, key, name, QString()));
    EXPECT_EQ(passPhrase(), QStringLiteral("mulberry64"));

    ASSERT_TRUE(Registry::set(Hive::LocalMachine, key, name, QStringLiteral("site secret")));
    EXPECT_EQ(passPhrase(), QStringLiteral("site secret"));
    const QString stored = encipherStored(QStringLiteral("/srv/images"));
    clsSerpent s;
    // So encipherStored is EncryptString with the current phrase and hex output.
    EXPECT_EQ(stored, s.EncryptString(QStringLiteral("/srv/images"), QStringLiteral("site secret"), true));
    EXPECT_EQ(decipherStored(stored), QStringLiteral("/srv/images"));
}
