/*
 * Sets up each upload-dialog test over an in-memory document server and tears it down again. SetUp
 * puts module state back to its defaults, fills a fake server with the example server and installs
 * that fake as the session-manager factory. TearDown puts the earlier factory back. The helpers
 * write the file to upload, type the log-in fields, pick a database entry, and act as the user
 * inside a value picker. A picker runs modally inside its button's click, so its script has to be
 * registered through a ScriptedModal before that click happens.
 */
#include "tests/imanage/ImanageDialogFixture.h"

#include "imserver/ServerContent.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/User.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mirl::test {

using namespace mirl::imanage;

void ImanageDialogTest::SetUp() {
    // Assigning a fresh ZorpModule clears whatever an earlier test left in the shared module state
    // before this test's settings are applied.
    module() = ZorpModule{};
    module().SettingsRoot = QStringLiteral("Software\\Mirl 2004");
    fake = std::make_shared<FakeImServer>();
    fake->addServer(exampleServer(QStringLiteral("IMSERVER"), QStringLiteral("tester")));
    fake->setOsAccount(QStringLiteral("tester"));
    // setSessionManagerFactory hands back the factory it replaces; that factory is kept here so
    // TearDown can put it back.
    previousFactory = setSessionManagerFactory(fake->factory());
}

void ImanageDialogTest::TearDown() {
    // The factory is restored before module state is reset, which undoes SetUp in reverse order.
    setSessionManagerFactory(previousFactory);
    module() = ZorpModule{};
}

std::unique_ptr<frmImanage> ImanageDialogTest::open(const QString& file) {
    const QString path = dir.filePath(file);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte count is passed explicitly because the literal holds a NUL byte. Writing it as a
    // plain char pointer would stop at that NUL.
    f.write("II*\0 a page", 11);
    f.close();
    // The path is stored in module state before the dialog is constructed, so the new dialog is
    // built with this file already set.
    module().UploadFilePath = path;
    return std::make_unique<frmImanage>();
}

void ImanageDialogTest::logIn(frmImanage& dlg, const QString& user, const QString& password,
                              const QString& server) {
    test::user::type(dlg.txtiServer, server);
    test::user::type(dlg.txtIUserName, user);
    test::user::type(dlg.txtiPassword, password);
    test::user::click(dlg.cmdLogin);
}

void ImanageDialogTest::chooseDatabase(frmImanage& dlg, int index) {
    user::choose(dlg.cmbiDatabase, dlg.cmbiDatabase->itemText(index));
}

QStringList ImanageDialogTest::pick(frmImanage& dlg, int button,
                                    const std::function<void(frmChoice&)>& user) {
    QStringList entries;
    ScriptedModal modal;
    // The handler copies every list entry before `user` runs. The returned list is therefore what
    // the picker showed, whatever the user then does to it.
    modal.then<frmChoice>([&](frmChoice& picker) {
        for (int i = 0; i < picker.List1->count(); ++i)
            entries << picker.List1->item(i)->text();
        user(picker);
    });
    test::user::click(dlg.cmdShowValues.at(button));
    // If the button opened no picker, this reports which button it was, and the returned list
    // stays empty.
    EXPECT_EQ(modal.shown(), 1) << "picker " << button << " was not shown";
    return entries;
}

std::function<void(frmChoice&)> ImanageDialogTest::select(const QString& text) {
    return [text](frmChoice& picker) {
        // The entry must match exactly and only once. A missing text or one listed twice stops the
        // lambda before anything is clicked.
        const auto found = picker.List1->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        user::click(picker.List1, found.first());
        // cmdChoice[0] is the Select button; the entry is highlighted first so that Select has
        // something to take.
        user::click(picker.cmdChoice[0]);
    };
}

} // namespace mirl::test
