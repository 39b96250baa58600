#include "tests/admin/AdminEnv.h"

#include "core/DSNStore.h"
#include "core/PasswordHash.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/ui/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "admin/ConsoleList.h"

namespace mirl::test {

void AdminTest::SetUp() {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ui::setProgramTitle(QString::fromLatin1(admin::kAdminTitle));
    prompt = std::make_unique<ScriptedPrompt>();
    session_ = std::make_unique<admin::AdminSession>();
    db::schema::BuildOptions options;
    options.adminPasswordHash = core::hashPassword(kAdminPassword);
    buildSchema(options);
    adminID_ = conn().scalar(QStringLiteral("select userid from tbluser where username=?"), {kAdmin}).toInt();
}

void AdminTest::TearDown() {
    console_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (session_ && session_->SharedConn) session_->SharedConn->close();
    session_.reset();
    prompt.reset();
    DbTest::TearDown();
}

void AdminTest::writeStore() {
    QDir().mkpath(folders::programFolder() + QStringLiteral("/db"));
    const QString path = core::DSNStorePath();
    QFile::remove(path);
    ASSERT_TRUE(core::CreateDSNDB(path));
    core::DSNStore store(path);
    store.add({QStringLiteral("Main"), connectionString(), QStringLiteral("test"), QString()});
}

void AdminTest::connectAsAdmin() {
    session_->sharedConn().open(connectionString());
    session_->DBKind = session_->sharedConn().kind();
    session_->DataSource = QStringLiteral("Main");
    session_->LoginUserName = kAdmin;
    session_->CurrentUserID = adminID_;
    session_->StationID = QStringLiteral("10.0.0.7");
    admin::SaveAdminSettings(*session_);
}

admin::frmManager& AdminTest::console() {
    if (!console_) {
        console_ = std::make_unique<admin::frmManager>(*session_);
        console_->runModal = [this](QDialog& d) {
            if (dialogs.empty()) {
                ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
                return int(QDialog::Rejected);
            }
            auto step = dialogs.front();
            dialogs.pop_front();
            step(d);
            // A dialog the step left open closes as by its close box.
            if (d.result() == QDialog::Rejected) d.reject();
            return d.result();
        };
        console_->popupMenu = [this](QMenu* m, const QPoint&) { popups << m->objectName(); };
        console_->show();
    }
    return *console_;
}

void AdminTest::resetConsole() {
    console_.reset();
    popups.clear();
}

void AdminTest::pressNode(const QString& key, Qt::MouseButton button) {
    admin::frmManager& c = console();
    QTreeWidgetItem* n = c.node(key);
    ASSERT_NE(n, nullptr) << key.toStdString();
    c.tvw1MouseDown(button, c.tvw1->visualItemRect(n).center());
}

void AdminTest::pressEntry(int r, Qt::MouseButton button) {
    admin::frmManager& c = console();
    QPoint at(5, c.lvw1->viewport()->height() - 2);
    if (r >= 0) {
        c.lvw1->scrollTo(c.lvw1->model()->index(r, 0));
        at = c.lvw1->visualRect(c.lvw1->model()->index(r, 0)).center();
    }
    if (button == Qt::LeftButton) c.selectEntry(r);
    c.lvw1MouseDown(button, at);
}

int AdminTest::row(const QString& text) {
    for (int r = 0; r < console().listCount(); ++r)
        if (console().listText(r) == text) return r;
    return -1;
}

} // namespace mirl::test
