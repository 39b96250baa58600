#pragma once
// Paths of the per-process sandbox set up by the test main.

#include <QByteArray>
#include <QString>

#include <functional>

namespace mirl::test {

QString sandbox();          // the root of this test process's sandbox
QString userConfigDir();    // MIRL_USER_CONFIG_DIR
QString machineConfigDir(); // MIRL_MACHINE_CONFIG_DIR
QString homeDir();          // MIRL_HOME

// A fresh empty folder below the sandbox.
QString freshDir(const QString& hint = QStringLiteral("dir"));

// Makes SANE's configuration list only `backends` (one name a line; "test\n"
// for the test scanner, "" for none). Each test starts with none.
void useSaneBackends(const QByteArray& backends);

// The number of the MirlError that `f` throws; 0 when it throws none.
long errorOf(const std::function<void()>& f);

// Path of a file in tests/fixtures.
QString fixture(const QString& name);

} // namespace mirl::test
