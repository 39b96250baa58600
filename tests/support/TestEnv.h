#pragma once
// Paths of the per-process sandbox set up by the test main.

#include <QString>

namespace mirl::test {

QString sandbox();        // the root of this test process's sandbox
QString userConfigDir();  // MIRL_USER_CONFIG_DIR
QString machineConfigDir(); // MIRL_MACHINE_CONFIG_DIR
QString homeDir();        // MIRL_HOME

// A fresh empty folder below the sandbox.
QString freshDir(const QString& hint = QStringLiteral("dir"));

// Path of a file in tests/fixtures.
QString fixture(const QString& name);

} // namespace mirl::test
