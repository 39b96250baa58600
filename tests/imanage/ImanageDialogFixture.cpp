#include "tests/imanage/ImanageDialogFixture.h"

#include "platform/imanage/ServerContent.h"
#include "platform/ui/ModalRunner.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mirl::test {

using namespace mirl::imanage;

void ImanageDialogTest::SetUp() {
    module() = ZorpModule{};
    module().SettingsRoot = QStringLiteral("Software\\Mirl 2004");
    fake = std::make_shared<FakeImServer>();
    fake->addServer(exampleServer(QStringLiteral("IMSERVER"), QStringLiteral("tester")));
    fake->setOsAccount(QStringLiteral("tester"));
    previousFactory = setSessionManagerFactory(fake->factory());
}

void ImanageDialogTest::TearDown() {
    setSessionManagerFactory(previousFactory);
    module() = ZorpModule{};
}

std::unique_ptr<frmImanage> ImanageDialogTest::open(const QString& file) {
    const QString path = dir.filePath(file);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0 a page", 11);
    f.close();
    module().UploadFilePath = path;
    return std::make_unique<frmImanage>();
}

void ImanageDialogTest::logIn(frmImanage& dlg, const QString& user, const QString& password,
                              const QString& server) {
    dlg.txtiServer->setText(server);
    dlg.txtIUserName->setText(user);
    dlg.txtiPassword->setText(password);
    dlg.cmdLogin->click();
}

void ImanageDialogTest::chooseDatabase(frmImanage& dlg, int index) {
    dlg.cmbiDatabase->setCurrentIndex(index);
    emit dlg.cmbiDatabase->activated(index);
}

QStringList ImanageDialogTest::pick(frmImanage& dlg, int button,
                                    const std::function<void(frmChoice&)>& user) {
    QStringList entries;
    int shown = 0;
    const ui::ModalHandler previous = ui::setModalHandler([&](QDialog& d) {
        ++shown;
        auto* picker = qobject_cast<frmChoice*>(&d);
        EXPECT_TRUE(picker);
        if (!picker) return 0;
        for (int i = 0; i < picker->List1->count(); ++i)
            entries << picker->List1->item(i)->text();
        user(*picker);
        return d.result();
    });
    dlg.cmdShowValues.at(button)->click();
    ui::setModalHandler(previous);
    EXPECT_EQ(shown, 1) << "picker " << button << " was not shown";
    return entries;
}

std::function<void(frmChoice&)> ImanageDialogTest::select(const QString& text) {
    return [text](frmChoice& picker) {
        const auto found = picker.List1->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        picker.List1->setCurrentItem(found.first());
        picker.cmdChoice[0]->click();
    };
}

} // namespace mirl::test
