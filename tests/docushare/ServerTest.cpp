// The windows against the real WebDAV server that scripts/test starts
// (MIRL_TEST_DAV): log-on through the dialog, the root listing, and a
// nested collection made through the collection dialog.

#include "docushare/frmDSCreate.h"
#include "docushare/frmDSLogin.h"
#include "docushare/frmDocuShare.h"
#include "platform/docushare/WebDavServer.h"
#include "platform/ui/ModalRunner.h"
#include "tests/docushare/DsFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>

namespace mirl::test {
namespace {

bool underCi() {
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

class DsServerTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const QString root = qEnvironmentVariable("MIRL_TEST_DAV");
        if (root.isEmpty()) {
            if (underCi()) FAIL() << "MIRL_TEST_DAV is not set (scripts/test.d/webdav.sh)";
            GTEST_SKIP() << "no WebDAV server (source scripts/test.d/webdav.sh)";
        }
        user = qEnvironmentVariable("MIRL_TEST_DAV_USER");
        password = qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD");
        // A collection of this test's own serves as the site.
        const QString name = QStringLiteral("w-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        docushare::WebDavServer setup;
        docushare::LogonParams p;
        p.address = root;
        p.userName = user;
        p.password = password;
        ASSERT_EQ(setup.Logon(p), docushare::result::Ok);
        docushare::Item site;
        ASSERT_EQ(setup.CreateCollection(0, {name, {}, {}, {}}, site), docushare::result::Ok);
        address = root + name;
        // The real client, not the fake.
        docushare::setServerFactory({});
    }
    QString user, password, address;
};

TEST_P(DsServerTest, LogOnBrowseAndCreateNestedCollections) {
    shell::WindowContext ctx{s(), main()};
    docushare::frmDSLogin d(ctx);
    d.txtDocushare->setText(address);
    d.txtUserName->setText(user);
    d.txtPassword->setText(QStringLiteral("not the password"));
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    prompt->answer(ui::vbOK, QStringLiteral("Login Failed! Please try again."));
    d.cmdLogin_Click();
    EXPECT_FALSE(s().DSLoggedIn);

    d.txtPassword->setText(password);
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    d.cmdLogin_Click();
    ASSERT_TRUE(s().DSLoggedIn);
    EXPECT_EQ(s().DocuShareLocation, address + QLatin1Char('/'));
    auto* w = qobject_cast<docushare::frmDocuShare*>(main().loadedWindow(QStringLiteral("frmDocuShare")));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->DSBrowserTV->topLevelItem(0)->childCount(), 0);

    docushare::Item outer;
    ASSERT_EQ(s().DSServer->CreateCollection(0, {QStringLiteral("Outer"), {}, {}, {}}, outer),
              docushare::result::Ok);
    s().DialogMode = QStringLiteral("DSBROWSERTV");
    w->mnuRefresh->trigger();
    QTreeWidgetItem* node = nodeNamed(w->DSBrowserTV, QStringLiteral("Outer"));
    ASSERT_NE(node, nullptr);
    w->DSBrowserTV->setCurrentItem(node);
    ui::setModalHandler([](QDialog& dlg) {
        auto& c = static_cast<docushare::frmDSCreate&>(dlg);
        c.txtTitle->setText(QStringLiteral("Inner"));
        c.txtSummary->setText(QStringLiteral("Summary text"));
        c.txtDesc->setText(QStringLiteral("Description text"));
        c.txtKeywords->setText(QStringLiteral("one two"));
        c.cmdCreate_Click();
        return c.result();
    });
    w->mnuCreateNew->trigger();
    ui::setModalHandler({});
    ASSERT_EQ(childTexts(node), (QStringList{"Inner"}));

    docushare::Item inner;
    const QString key = docushare::frmDocuShare::keyOf(node->child(0));
    ASSERT_EQ(s().DSServer->LoadProps(key.mid(key.indexOf(QLatin1String("DSKEY")) + 5), inner),
              docushare::result::Ok);
    EXPECT_EQ(inner.summary, QStringLiteral("Summary text"));
    EXPECT_EQ(inner.description, QStringLiteral("Description text"));
    EXPECT_EQ(inner.keywords, QStringLiteral("one two"));
    EXPECT_EQ(inner.owner, user);
}

INSTANTIATE_TEST_SUITE_P(Db, DsServerTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
