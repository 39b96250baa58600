/*
 * Builds the shared fixture for the administration tests. SetUp lays down the schema with a known
 * administrator password hash and creates the scripted prompt, the scripted dialog queue and the
 * session. connectAsAdmin opens the shared connection and fills the session as a logged-in
 * administrator. The console is made on first use, and the click helpers drive its tree and list
 * as a user would, noting and closing any pop-up menu a click left open. TearDown releases these
 * in reverse order before the database base goes.
 */
#include "tests/admin/AdminEnv.h"

#include "core/accounts/PasswordHash.h"
#include "core/settings/DSNStore.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/ui/Prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "admin/ConsoleList.h"
#include "core/Outcome.h"

namespace mirl::test {

// A skipped or fatally failed base leaves no database, so nothing here may run; the session and
// scripted helpers then stay null, which TearDown allows for.
void AdminTest::SetUp() {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ui::setProgramTitle(QString::fromLatin1(admin::kAdminTitle));
    prompt = std::make_unique<ScriptedPrompt>();
    modal = std::make_unique<ScriptedModal>();
    session_ = std::make_unique<admin::AdminSession>();
    db::schema::BuildOptions options;
    options.adminPasswordHash = core::hashPassword(kAdminPassword);
    buildSchema(options);
    // The account number is read back by name after the schema build, because the build assigns
    // it.
    adminID_ = conn().scalar(QStringLiteral("select userid from tbluser where username=?"), {kAdmin}).toInt();
}

void AdminTest::TearDown() {
    // The console is made on `*session_`, so it goes first; the posted deferred deletes are then
    // delivered so widgets the console scheduled for deletion are gone before their session and
    // connection are.
    console_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // session_ is null when SetUp returned early, hence the check.
    if (session_ && session_->link.SharedConn) session_->link.SharedConn->close();
    session_.reset();
    modal.reset();
    prompt.reset();
    DbTest::TearDown();
}

// Any earlier store file is removed first, so the new store's one entry is "Main". A failing
// ASSERT_TRUE here ends only this helper, not the calling test.
void AdminTest::writeStore() {
    QDir().mkpath(folders::programFolder() + QStringLiteral("/db"));
    const QString path = core::DSNStorePath();
    QFile::remove(path);
    ASSERT_TRUE(core::CreateDSNDB(path).value);
    core::DSNStore store(path);
    store.add({QStringLiteral("Main"), connectionString(), QStringLiteral("test"), QString()});
}

// The database kind is taken from the opened connection, not from the fixture parameter, so the
// session always matches what was actually opened.
void AdminTest::connectAsAdmin() {
    session_->link.sharedConn().open(connectionString());
    session_->link.DBKind = session_->link.sharedConn().kind();
    session_->settings.DataSource = QStringLiteral("Main");
    session_->settings.LoginUserName = kAdmin;
    session_->rights.CurrentUserID = adminID_;
    session_->rights.StationID = QStringLiteral("10.0.0.7");
    admin::SaveAdminSettings(*session_);
}

// Made lazily on first use and kept until TearDown or resetConsole; bringToFront runs only at
// creation.
admin::frmManager& AdminTest::console() {
    if (!console_) {
        console_ = std::make_unique<admin::frmManager>(*session_);
        user::bringToFront(console_.get());
    }
    return *console_;
}

// The noted pop-ups are cleared too, so a new console starts with an empty record.
void AdminTest::resetConsole() {
    console_.reset();
    popups.clear();
}

namespace {

// A pop-up menu the last click left open is noted and closed.
void closePopup(QStringList& popups) {
    // Only a QMenu pop-up is noted by its objectName and closed; with no pop-up open, nothing
    // happens.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        popups << menu->objectName();
        menu->close();
    }
}

} // namespace

void AdminTest::pressNode(const QString& key, Qt::MouseButton button) {
    admin::frmManager& c = console();
    QTreeWidgetItem* n = c.node(key);
    // A fatal assertion in this helper ends only the helper; the caller goes on unless it checks
    // HasFatalFailure.
    ASSERT_NE(n, nullptr) << key.toStdString();
    if (button == Qt::RightButton)
        user::rightClick(c.tvw1, n);
    else
        user::click(c.tvw1, n);
    closePopup(popups);
}

// Each column's size hint is compared with its actual width; for example, a column 2 needing 130
// px but 100 px wide adds "2: needs 130 px, has 100".
QStringList AdminTest::cutColumns() {
    admin::frmManager& c = console();
    QStringList cut;
    for (int col = 0; col < c.lvw1->model()->columnCount(); ++col) {
        const int needs = static_cast<const QAbstractItemView*>(c.lvw1)->sizeHintForColumn(col);
        if (needs > c.lvw1->columnWidth(col))
            cut << QStringLiteral("%1: needs %2 px, has %3").arg(col).arg(needs).arg(c.lvw1->columnWidth(col));
    }
    return cut;
}

void AdminTest::pressEntry(int r, Qt::MouseButton button) {
    admin::frmManager& c = console();
    if (r < 0) {
        // Below the last entry.
        const int rows = c.listCount();
        // The click goes 4 px below the last entry's bottom, or at 4 px on an empty list. It is
        // kept 2 px inside the viewport, so a last bottom of 59 gives y 63, but a 50 px viewport
        // gives 48.
        const int below = rows > 0 ? c.lvw1->visualRect(c.lvw1->model()->index(rows - 1, 0)).bottom() + 4 : 4;
        const QPoint at(5, qMin(below, c.lvw1->viewport()->height() - 2));
        button == Qt::RightButton ? user::rightClick(c.lvw1->viewport(), at)
                                  : user::click(c.lvw1->viewport(), at);
    } else {
        const QModelIndex index = c.lvw1->model()->index(r, 0);
        button == Qt::RightButton ? user::rightClick(c.lvw1, index) : user::click(c.lvw1, index);
    }
    closePopup(popups);
}

void AdminTest::doubleClickNode(const QString& key) {
    QTreeWidgetItem* n = console().node(key);
    ASSERT_NE(n, nullptr) << key.toStdString();
    user::doubleClick(console().tvw1, n);
}

void AdminTest::doubleClickEntry(int r) {
    user::doubleClick(console().lvw1, console().lvw1->model()->index(r, 0));
}

void AdminTest::choose(const QStringList& path) {
    user::chooseMenu(&console(), path);
}

// The indicator rectangle comes from the widget's own style and options, so the click lands on the
// box even when the label is narrower than the widget; option buttons use the radio indicator.
void clickBox(QAbstractButton* box) {
    QStyleOptionButton opt;
    opt.initFrom(box);
    const QStyle::SubElement element =
        qobject_cast<QRadioButton*>(box) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
    user::click(box, box->style()->subElementRect(element, &opt, box).center());
}

void pick(QComboBox* box, const QString& text) {
    const int at = box->findText(text, Qt::MatchExactly);
    ASSERT_GE(at, 0) << text.toStdString();
    // A failed click ends the helper without a failure of its own; otherwise the opened list must
    // be visible before the entry in the box's model column is clicked.
    if (!user::click(box)) return;
    ASSERT_TRUE(box->view()->isVisible()) << "the list did not open";
    user::click(box->view(), box->model()->index(at, box->modelColumn()));
    EXPECT_EQ(box->currentIndex(), at);
}

// PostgreSQL needs a trigger function raising the message plus a trigger calling it; SQLite raises
// an abort in the trigger body. For "insert", "tbluser", "No room", SQLite gets "create trigger
// refuse_tbluser before insert on tbluser begin select raise(abort, 'No room'); end".
void AdminTest::refuse(const QString& operation, const QString& table, const QString& message) {
    if (isPostgres()) {
        conn().exec(
            QStringLiteral("create function refuse_%1() returns trigger as $$ begin raise exception '%2'; "
                           "end $$ language plpgsql")
                .arg(table, message));
        conn().exec(QStringLiteral("create trigger refuse_%1 before %2 on %1 for each row execute function "
                                   "refuse_%1()")
                        .arg(table, operation));
    } else {
        conn().exec(
            QStringLiteral("create trigger refuse_%1 before %2 on %1 begin select raise(abort, '%3'); end")
                .arg(table, operation, message));
    }
}

// Scans the list from the top, so the first entry with that exact text wins.
int AdminTest::row(const QString& text) {
    for (int r = 0; r < console().listCount(); ++r)
        if (console().listText(r) == text) return r;
    return -1;
}

} // namespace mirl::test
