#include "tests/support/TestEnv.h"

#include <QDir>
#include <QUuid>

#ifndef MIRL_FIXTURES_DIR
#define MIRL_FIXTURES_DIR ""
#endif

namespace mirl::test {

QString sandbox() { return qEnvironmentVariable("MIRL_TEST_SANDBOX"); }
QString userConfigDir() { return qEnvironmentVariable("MIRL_USER_CONFIG_DIR"); }
QString machineConfigDir() { return qEnvironmentVariable("MIRL_MACHINE_CONFIG_DIR"); }
QString homeDir() { return qEnvironmentVariable("MIRL_HOME"); }

QString freshDir(const QString& hint) {
    const QString path =
        sandbox() + QLatin1Char('/') + hint + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(path);
    return path;
}

QString fixture(const QString& name) { return QStringLiteral(MIRL_FIXTURES_DIR "/") + name; }

} // namespace mirl::test
