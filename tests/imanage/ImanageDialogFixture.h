#pragma once
// The upload dialog over an in-memory document server: the example server
// "IMSERVER" (users jdoe/secret, mapped to the account "tester", and
// asmith/pw2; databases MAIN, ARCHIVE, LEGAL) and a real file to upload.

#include "imanage/ZorpConstants.h"
#include "imanage/frmChoice.h"
#include "imanage/frmImanage.h"
#include "tests/support/imanage/FakeImServer.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace mirl::test {

class ImanageDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new dialog for `file` (a file of that name in a temporary folder).
    std::unique_ptr<imanage::frmImanage> open(const QString& file = QStringLiteral("scan.tif"));
    // Types the log-in and presses Login (standard log-in).
    void logIn(imanage::frmImanage& dlg, const QString& user = QStringLiteral("jdoe"),
               const QString& password = QStringLiteral("secret"),
               const QString& server = QStringLiteral("IMSERVER"));
    // Picks the database list's entry at `index` as the user does.
    static void chooseDatabase(imanage::frmImanage& dlg, int index);
    // Presses picker `button`, lets `user` play the picker and returns the
    // entries it listed.
    static QStringList pick(imanage::frmImanage& dlg, int button,
                            const std::function<void(imanage::frmChoice&)>& user);
    // A picker user that selects the entry `text` and presses Select.
    static std::function<void(imanage::frmChoice&)> select(const QString& text);

    std::shared_ptr<imanage::FakeImServer> fake;
    imanage::SessionManagerFactory previousFactory;
    QTemporaryDir dir;
};

} // namespace mirl::test
