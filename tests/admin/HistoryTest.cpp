// The access history in the console, the lists re-ordered by a column, and
// the export read back by a real CSV parser, on both database kinds.

#include "tests/admin/AdminEnv.h"

#include "admin/ConsoleList.h"
#include "platform/base/Folders.h"
#include "platform/db/SqlDialect.h"
#include "platform/ui/WidgetPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTimer>

namespace mirl::test {
namespace {

// The file as Python's csv module reads it: rows of fields.
QList<QStringList> parseCsv(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, strict=True))))"),
             path});
    EXPECT_TRUE(p.waitForFinished(msLeft()));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QList<QStringList> out;
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& f : row.toArray())
            fields << f.toString();
        out << fields;
    }
    return out;
}

} // namespace

class History : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        conn().exec(QStringLiteral("delete from tblhistory"));
    }
    void addRow(const QString& user, const QString& funct, int mainID, const QDateTime& ts) {
        conn().exec(QStringLiteral("insert into tblhistory (userid, stationid, funct, mainid, docid, ts) "
                                   "values (?, ?, ?, ?, ?, ?)"),
                    {user, QStringLiteral("10.0.0.9"), funct, mainID, 0, conn().dialect().dateValue(ts)});
    }
    // The history through the access-logging node's pop-up menu.
    void viewHistory() {
        user::chooseInPopup([&] { pressNode(QStringLiteral("AccessLog"), Qt::RightButton); },
                            {"View History"});
    }
    // A row of the list's pop-up menu, opened on the first entry.
    void chooseOnList(const QStringList& path) {
        user::chooseInPopup([&] { pressEntry(0, Qt::RightButton); }, path);
    }
    void clickHeader(int column) {
        QHeaderView* h = console().lvw1->header();
        user::click(h->viewport(),
                    QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    }
    QStringList column(int c) {
        QStringList out;
        for (int r = 0; r < console().listCount(); ++r)
            out << console().listCell(r, c);
        return out;
    }
    const QDateTime t0{QDate(2024, 3, 1), QTime(9, 0)};
};

TEST_P(History, ListedNewestFirstOrByAColumn) {
    addRow(QStringLiteral("bea"), QStringLiteral("Desktop Client - Log In"), 0, t0);
    addRow(QStringLiteral("al"), QStringLiteral("Desktop Client - Add Folder"), 7, t0.addSecs(60));
    addRow(QStringLiteral("cy"), QStringLiteral("Desktop Client - Delete Folder"), 3, t0.addSecs(120));
    admin::frmManager& c = console();
    viewHistory();
    EXPECT_EQ(c.listHeaders(), (QStringList{"UserID", "StationID", "Function", "FolderID", "DocID", "Date"}));
    EXPECT_EQ(column(0), (QStringList{"cy", "al", "bea"}));
    EXPECT_EQ(cutColumns(), QStringList());
    EXPECT_TRUE(c.listKey(0).startsWith(QLatin1Char('K')));
    EXPECT_TRUE(c.mnuExpList->isVisible());
    EXPECT_TRUE(c.mnuExpList->isEnabled());

    chooseOnList({"Sort History By", "Date"});
    EXPECT_EQ(column(0), (QStringList{"bea", "al", "cy"}));
    chooseOnList({"Sort History By", "Folder ID"});
    EXPECT_EQ(column(3), (QStringList{"0", "3", "7"}));

    // A column click re-orders only while an entry is selected.
    ASSERT_EQ(c.selectedEntry(), -1);
    clickHeader(0);
    EXPECT_EQ(column(3), (QStringList{"0", "3", "7"}));
    pressEntry(1);
    clickHeader(0);
    EXPECT_EQ(column(0), (QStringList{"al", "bea", "cy"}));

    // The users by a column, disabled ones greyed with their tool tip.
    addUser(conn(), QStringLiteral("zz"), QStringLiteral("A First"), QStringLiteral("pw"), 0, 0);
    pressNode(QStringLiteral("Users"));
    pressEntry(0);
    clickHeader(1);
    EXPECT_EQ(c.listText(0), QStringLiteral("zz"));
    EXPECT_EQ(c.listToolTip(0), QStringLiteral("zz has been disabled."));
    EXPECT_TRUE(c.lvw1->model()->index(0, 0).data(Qt::ForegroundRole).isValid());

    // An empty history hides the export.
    conn().exec(QStringLiteral("delete from tblhistory"));
    viewHistory();
    EXPECT_EQ(c.listCount(), 0);
    EXPECT_FALSE(c.mnuExpList->isVisible());
    EXPECT_FALSE(c.mnuExpList->isEnabled());

    // Only a column of the history orders it.
    prompt->answer(ui::vbOK, QStringLiteral("ViewHist: "));
    c.ViewHist(QStringLiteral("histid; drop table tbluser"));
    EXPECT_TRUE(conn().hasTable(QStringLiteral("tbluser")));
}

TEST_P(History, ExportReadsBackWithQuotesCommasAndLineBreaks) {
    const QString awkward = QString::fromUtf8("He said \"stop\", then\r\nleft; \xC3\xA9t\xC3\xA9");
    addRow(QStringLiteral("o'neil"), awkward, 12, t0);
    addRow(QStringLiteral("plain"), QStringLiteral("Desktop Client - Log In"), 0, t0.addSecs(5));
    admin::frmManager& c = console();
    viewHistory();
    chooseOnList({"Sort History By", "Date"});

    // The report folder is made when missing and proposed; a name typed
    // without its type gets ".csv", and the user is told where it went.
    ASSERT_FALSE(QDir(admin::frmManager::reportFolder()).exists());
    const QString file = admin::frmManager::reportFolder() + QStringLiteral("/history.csv");
    prompt->answerSave(admin::frmManager::reportFolder() + QStringLiteral("/history"));
    prompt->answer(ui::vbOK, QStringLiteral("The list was exported to ") + file);
    chooseOnList({"Export History List"});
    EXPECT_TRUE(QDir(admin::frmManager::reportFolder()).exists());
    EXPECT_EQ(prompt->boxes().at(prompt->boxes().size() - 2).kind, QStringLiteral("save"));
    EXPECT_FALSE(QFile::exists(admin::frmManager::reportFolder() + QStringLiteral("/history")));

    const QList<QStringList> rows = parseCsv(file);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{"UserID", "StationID", "Function", "FolderID", "DocID", "Date"}));
    EXPECT_EQ(rows[1].mid(0, 5), (QStringList{"o'neil", "10.0.0.9", awkward, "12", "0"}));
    EXPECT_EQ(rows[1][5], c.listCell(0, 5));
    EXPECT_EQ(rows[2][0], QStringLiteral("plain"));

    // A second export to the same file replaces it: one header.
    prompt->answerSave(file);
    prompt->answer(ui::vbOK, QStringLiteral("The list was exported to "));
    chooseOnList({"Export History List"});
    EXPECT_EQ(parseCsv(file).size(), 3);

    // The same name typed without its type: the dialog asked about that
    // name only, so the file that would be replaced is asked about. No goes
    // back to the dialog (Cancel there writes nothing); Yes replaces it.
    addRow(QStringLiteral("third"), QStringLiteral("Desktop Client - Log Out"), 0, t0.addSecs(9));
    viewHistory();
    const QString typed = admin::frmManager::reportFolder() + QStringLiteral("/history");
    prompt->answerSave(typed);
    prompt->answer(ui::vbNo, QStringLiteral("history.csv already exists."));
    prompt->answerSave(QString());
    chooseOnList({"Export History List"});
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(prompt->boxes().at(prompt->boxes().size() - 2).style,
              ui::vbYesNo | ui::vbExclamation | ui::vbDefaultButton2);
    EXPECT_EQ(parseCsv(file).size(), 3);
    prompt->answerSave(typed);
    prompt->answer(ui::vbYes, QStringLiteral("history.csv already exists."));
    prompt->answer(ui::vbOK, QStringLiteral("The list was exported to ") + file);
    chooseOnList({"Export History List"});
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(parseCsv(file).size(), 4);
    // Cancelling the file dialog writes nothing.
    QFile::remove(file);
    prompt->answerSave(QString());
    choose({"Edit", "Export History List"});
    EXPECT_FALSE(QFile::exists(file));

    // The users list exports the same way.
    pressNode(QStringLiteral("Users"));
    prompt->answerSave(file);
    prompt->answer(ui::vbOK, QStringLiteral("The list was exported to "));
    chooseOnList({"Export User List"});
    const QList<QStringList> users = parseCsv(file);
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[0], (QStringList{"User Name", "Full Name", "Description", "Created Date"}));
    EXPECT_EQ(users[1][0], kAdmin);

    // A name with another dot in it gets the type as well; one that has it,
    // in any case, is kept.
    const struct {
        const char* typed;
        const char* written;
    } names[] = {{"list.v2", "list.v2.csv"}, {"Users.CSV", "Users.CSV"}};
    for (const auto& n : names) {
        const QString folder = admin::frmManager::reportFolder() + QLatin1Char('/');
        prompt->answerSave(folder + QLatin1String(n.typed));
        prompt->answer(ui::vbOK,
                       QStringLiteral("The list was exported to ") + folder + QLatin1String(n.written));
        chooseOnList({"Export User List"});
        EXPECT_FALSE(prompt->pending()) << n.typed;
        EXPECT_EQ(parseCsv(folder + QLatin1String(n.written)).size(), 2) << n.typed;
    }
    EXPECT_FALSE(QFile::exists(admin::frmManager::reportFolder() + QStringLiteral("/list.v2")));
}

// With the desktop's own file dialog: it takes "history" as typed, which
// names no file, so only the export's own question stands between the
// user and the report that "history.csv" already holds.
TEST_P(History, TheDesktopsDialogLeavesTheQuestionAboutTheCsvFile) {
    addRow(QStringLiteral("al"), QStringLiteral("Desktop Client - Log In"), 0, t0);
    viewHistory();
    ASSERT_TRUE(QDir().mkpath(admin::frmManager::reportFolder()));
    const QString file = admin::frmManager::reportFolder() + QStringLiteral("/history.csv");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last month's report\n");
    }
    ui::WidgetPrompt widgets;
    ui::PromptService* scripted = ui::setPromptService(&widgets);
    QStringList seen;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (seen.isEmpty()) {
                seen << QStringLiteral("dialog");
                user::type(name, QStringLiteral("history"));
                user::pressEnter(name);
            } else if (seen.size() == 2) {
                seen << QStringLiteral("dialog again at ") + name->text();
                dialog->reject();
                watch.stop();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // No to a question; a box that asks nothing only goes.
            seen << box->text();
            if (QAbstractButton* no = box->button(QMessageBox::No))
                user::click(no);
            else
                box->accept();
            if (seen.size() > 2) watch.stop();
        }
    });
    watch.start();
    chooseOnList({"Export History List"});
    ui::setPromptService(scripted);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("dialog"),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(file),
                                 QStringLiteral("dialog again at history")}));
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("last month's report\n"));
}

TEST_P(History, ExportWhereTheReportFolderCannotBeMade) {
    addRow(QStringLiteral("al"), QStringLiteral("Desktop Client - Log In"), 0, t0);
    // A file where the folder should be: no account, root included, makes it.
    QFile blocker(admin::frmManager::reportFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    viewHistory();
    // The user saves where the dialog now opens: the documents folder.
    ASSERT_TRUE(QDir().mkpath(folders::documentsFolder()));
    const QString file = folders::documentsFolder() + QStringLiteral("/history.csv");
    prompt->answerSave(file);
    prompt->answer(ui::vbOK, QStringLiteral("The list was exported to "));
    chooseOnList({"Export History List"});
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(parseCsv(file).size(), 2);
}

TEST_P(History, APageThatCannotBeReadIsTold) {
    conn().exec(QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i < 600) "
                               "insert into tblhistory (userid, stationid, funct, mainid, docid, ts) "
                               "select 'al', '10.0.0.9', 'Desktop Client - Log In', i, 0, ? from n"),
                {conn().dialect().dateValue(t0)});
    admin::frmManager& c = console();
    viewHistory();
    ASSERT_EQ(c.listCount(), 600);
    EXPECT_EQ(c.listCell(0, 0), QStringLiteral("al"));
    // Another station's change takes the table away under the listing.
    conn().exec(QStringLiteral("alter table tblhistory rename to tblhistory_gone"));
    prompt->answer(ui::vbOK, QStringLiteral("ViewHist: "));
    user::press(c.lvw1, Qt::Key_End);
    for (int i = 0; i < 10 && prompt->pending(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(prompt->pending());
    // The rows stay empty, and the box comes once.
    EXPECT_TRUE(c.listCell(599, 0).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt->boxes().size(), 1);
}

MIRL_DB_TEST_SUITE(History);

} // namespace mirl::test
