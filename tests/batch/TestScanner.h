#pragma once
// SANE's test scanner set up as the batch tests scan with it: grey, 1 bit,
// a grid, one small page a scan from `source`.

#include "platform/scanner/ScanSetup.h"
#include "tests/support/TestEnv.h"

#include <QString>

namespace mirl::test {

inline void useTestScanner(const QString& source) {
    useSaneBackends("test\n");
    scanner::ScanSetup{QStringLiteral("test:0"),
                       {{QStringLiteral("mode"), QStringLiteral("Gray")},
                        {QStringLiteral("depth"), 1},
                        {QStringLiteral("source"), source},
                        {QStringLiteral("test-picture"), QStringLiteral("Grid")},
                        {QStringLiteral("resolution"), 50},
                        {QStringLiteral("br-x"), 20},
                        {QStringLiteral("br-y"), 30}}}
        .save();
}

} // namespace mirl::test
