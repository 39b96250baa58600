#pragma once
// A helper program (MirlScanDevice, MirlMailRead, ...) played by a script
// while this lives: each run writes, on its standard output, the bytes last
// given to write(), whatever it is asked, and ends. So a test puts what a
// broken or hostile helper could write in the helper's place.

#include "platform/base/HelperProcess.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace mirl::test {

class StandInHelper {
public:
    explicit StandInHelper(const QString& name) : name_(name) {
        const QString dir = freshDir(QStringLiteral("standin"));
        answer_ = dir + QStringLiteral("/answer");
        const QString script = dir + QLatin1Char('/') + name;
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec cat '" + QFile::encodeName(answer_) + "'\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        HelperProcess::setStandIn(name_, script);
        write({});
    }
    ~StandInHelper() { HelperProcess::setStandIn(name_, QString()); }
    StandInHelper(const StandInHelper&) = delete;
    StandInHelper& operator=(const StandInHelper&) = delete;

    void write(const QByteArray& bytes) {
        QFile f(answer_);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }

private:
    QString name_;
    QString answer_;
};

} // namespace mirl::test
