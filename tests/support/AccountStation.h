#pragma once
// A station of the account tests: the program account_station (its path in
// MIRL_ACCOUNT_STATION, which the test target defines), a process of its own
// on one connection kept for the whole test and driven line by line; its
// commands and words are told in tests/core/accounts/AccountStation.cpp.
// Every wait is on a station's word, never on the clock.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "tests/support/SuiteTime.h"

#include <gtest/gtest.h>

namespace mirl::test {

class AccountStation {
public:
    explicit AccountStation(const QString& db) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MIRL_RACE_DB"), db);
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(QStringLiteral(MIRL_ACCOUNT_STATION), {});
        EXPECT_EQ(word(), "ready");
    }
    ~AccountStation() {
        p_.write("quit\n");
        p_.closeWriteChannel();
        if (!p_.waitForFinished(msLeft())) p_.kill();
    }
    AccountStation(const AccountStation&) = delete;
    AccountStation& operator=(const AccountStation&) = delete;

    void save(const QString& name, int waitMs, const char* hold = "none") {
        p_.write(QByteArray("save ") + QByteArray::number(waitMs) + ' ' + hold + ' ' + name.toUtf8().toHex() +
                 '\n');
    }
    void raw(const QString& name, int waitMs) {
        p_.write(QByteArray("raw ") + QByteArray::number(waitMs) + ' ' + name.toUtf8().toHex() + '\n');
    }
    void go() { p_.write("go\n"); }
    // Another program's hold of the accounts; the server ends it after `guardMs`.
    void hold(int guardMs) { p_.write(QByteArray("hold ") + QByteArray::number(guardMs) + '\n'); }

    // The station's next line; what it said before it ended, when it ends.
    QByteArray word() {
        while (!p_.canReadLine()) {
            if (p_.state() == QProcess::NotRunning || !p_.waitForReadyRead(msLeft())) {
                const QByteArray rest = p_.readAll();
                ADD_FAILURE() << "the station said no more: " << rest.toStdString();
                return "ended: " + rest;
            }
        }
        return p_.readLine().chopped(1);
    }
    QString said() { return QString::fromUtf8(word()).replace(QLatin1String("\\n"), QLatin1String("\n")); }

private:
    QProcess p_;
};

} // namespace mirl::test
