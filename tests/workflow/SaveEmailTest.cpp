// Saving a message from the browser as the workspace's current document, on
// both database kinds: the body replaces the document's file, attachments
// become documents of their own, and a message that is no mail changes
// nothing. The older e-mail window's save the same way: the message as rich
// text that a real reader opens, and a failed row update keeps the old file.

#include "core/pages/PageFileOps.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/mail/MaildirStore.h"
#include "platform/mail/MessageWire.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/LockScene.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/StandInHelper.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/workflow/MailWindows.h"
#include "tests/workflow/TestMailbox.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workflow/MailAccounts.h"
#include "workflow/frmExchangeBrowse2.h"
#include "workflow/frmOutlook.h"
#include "workspace/frmMainQV.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace mirl::test {

namespace {

namespace user = mirl::test::user;

class SaveEmailTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        mailbox.emplace();
        mailStore = mailbox->store;
        inbox = mailbox->inbox;
    }
    void TearDown() override {
        browser.reset();
        window.reset();
        mailbox.reset();
        WorkspaceTest::TearDown();
    }

    // The browser over the workspace, with message `fixture` selected.
    workflow::frmOutlook& pick(workspace::frmMainQV& ws, const QString& fixture) {
        mailStore->append(inbox, mailFixture(fixture), true);
        browser = std::make_unique<workflow::frmOutlook>(s(), [&ws] { return &ws; });
        openAsTheProgramDoes(*browser, browser->TreeView1);
        listFolder(*browser, inbox);
        user::click(browser->ListView1, browser->ListView1->topLevelItem(0));
        return *browser;
    }

    // The older window over the workspace, with message `fixture` (or the
    // message itself) chosen.
    workflow::frmExchangeBrowse2& pickOlder(workspace::frmMainQV& ws, const QString& fixture,
                                            const QByteArray& raw = {}) {
        mailStore->append(inbox, raw.isEmpty() ? mailFixture(fixture) : raw, true);
        window = std::make_unique<workflow::frmExchangeBrowse2>(s(), [&ws] { return &ws; });
        openAsTheProgramDoes(*window, window->tvFolder);
        clickFolder(*window, mailStore->storeId());
        clickFolder(*window, inbox);
        user::click(window->lvItems, window->lvItems->topLevelItem(0));
        return *window;
    }

    // Fields CLIENT and MATTER; a folder whose first document (MATTER "ACME",
    // file "old.txt") is not the last of the list, so that copying the last
    // row's values would show.
    struct EmailDocument {
        qint32 folder;
        qint32 doc;
        QString old;
    };
    EmailDocument emailDocument() {
        addDocField(QStringLiteral("CLIENT"));
        addDocField(QStringLiteral("MATTER"));
        const qint32 folder = addFolder();
        const qint32 doc = addDocument(folder, {{QStringLiteral("MATTER"), QStringLiteral("ACME")}});
        addDocument(folder, {{QStringLiteral("CLIENT"), QStringLiteral("Other")}, {QStringLiteral("MATTER"), QStringLiteral("X")}});
        const QString old = storeFile(folder, QStringLiteral("old.txt"));
        addFileRow(doc, old);
        return {folder, doc, old};
    }

    QStringList folderFiles(qint32 folder) {
        const QString hex = QStringLiteral("%1").arg(folder, 8, 16, QLatin1Char('0')).toUpper();
        return QDir(store + hex).entryList(QDir::Files, QDir::Name);
    }

    std::optional<TestMailbox> mailbox;
    std::shared_ptr<mail::MaildirStore> mailStore;
    QString inbox;
    std::unique_ptr<workflow::frmOutlook> browser;
    std::unique_ptr<workflow::frmExchangeBrowse2> window;
};

MIRL_DB_TEST_SUITE(SaveEmailTest);

TEST_P(SaveEmailTest, TheBodyReplacesTheFileAndAttachmentsBecomeDocumentsOfTheEmailsValues) {
    const auto [folder, doc, old] = emailDocument();

    workflow::frmOutlook& w = pick(open(folder, doc), QStringLiteral("multipart"));
    clickMark(w.chkAttachments);
    user::click(w.cmdOK);
    w.waitForMail();
    EXPECT_TRUE(prompt->texts().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.result(), QDialog::Accepted);

    const QString hex = QStringLiteral("%1").arg(folder, 8, 16, QLatin1Char('0')).toUpper();
    const QStringList bodyRows = rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {doc});
    ASSERT_EQ(bodyRows.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + hex + QStringLiteral("/e[^/]*\\.htm$")).match(bodyRows[0]).hasMatch())
        << bodyRows[0].toStdString();
    const QByteArray body = fileBytes(store + bodyRows[0]);
    EXPECT_TRUE(body.contains("<b>See attached.</b>")) << body.toStdString();
    EXPECT_TRUE(body.startsWith("<meta charset=\"utf-8\">"));
    EXPECT_FALSE(QFile::exists(store + old));

    const QStringList added = rows(QStringLiteral(
        "select d.%1, d.%2, p.ImagePath from tblDocuments d join tblDocPath p on p.DocID = d.DocID "
        "where d.DocID > ? and d.MainID = ? and p.ImagePath like '%ATT%' order by d.DocID")
                                       .arg(conn().dialect().quoteField(QStringLiteral("CLIENT")),
                                            conn().dialect().quoteField(QStringLiteral("MATTER"))),
                                   {doc, folder});
    ASSERT_EQ(added.size(), 2) << added.join(QLatin1Char('\n')).toStdString();
    // "ATT", five hexadecimal digits and the attachment's extension.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\|ACME-1\\|") + hex + QStringLiteral("/ATT[0-9A-F]{5}\\.pdf$"))
            .match(added[0])
            .hasMatch())
        << added[0].toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\|ACME-2\\|") + hex + QStringLiteral("/ATT[0-9A-F]{5}\\.png$"))
            .match(added[1])
            .hasMatch())
        << added[1].toStdString();
    const mail::MimeMessage m = mail::MimeMessage::parse(mailFixture(QStringLiteral("multipart")));
    EXPECT_EQ(fileBytes(store + added[0].section(QLatin1Char('|'), 2)), m.attachments[0].bytes());
    EXPECT_EQ(fileBytes(store + added[1].section(QLatin1Char('|'), 2)), m.attachments[1].bytes());
    // Every new document has its version rows and its file.
    EXPECT_EQ(chainViolations(conn()), QStringList());
    EXPECT_EQ(fileViolations(conn(), store), QStringList());
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
}

TEST_P(SaveEmailTest, ANewDocumentGetsItsFileRowAndAnItemThatIsNoMailChangesNothing) {
    addDocField(QStringLiteral("CLIENT"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder, {{QStringLiteral("CLIENT"), QStringLiteral("ACME")}});
    workspace::frmMainQV& ws = open(folder, doc);

    // A meeting request: the save's message, nothing written, the browser open.
    workflow::frmOutlook& w = pick(ws, QStringLiteral("meeting"));
    clickMark(w.chkAttachments);
    prompt->answer(ui::vbOK, QStringLiteral("SaveEmail: 13 - Type mismatch"));
    user::click(w.cmdOK);
    w.waitForMail();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tblDocPath")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tblDocuments")), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(w.cmdOK->isEnabled());
    EXPECT_TRUE(w.isVisible() || w.result() != QDialog::Accepted);

    // A plain message without attachments: one file row, no new document.
    browser.reset();
    workflow::frmOutlook& again = pick(ws, QStringLiteral("plain"));
    user::click(again.ListView1, again.ListView1->findItems(QStringLiteral("Plain note"), Qt::MatchExactly, 1).value(0));
    clickMark(again.chkAttachments);
    user::click(again.cmdOK);
    again.waitForMail();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    const QStringList paths = rows(QStringLiteral("select ImagePath, ObjectPath from tblDocPath where DocID = ?"), {doc});
    ASSERT_EQ(paths.size(), 1);
    EXPECT_TRUE(paths[0].endsWith(QStringLiteral(".htm|"))) << paths[0].toStdString();
    EXPECT_TRUE(fileBytes(store + paths[0].chopped(1)).contains("Line &lt;two&gt;"));
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tblDocuments")), QStringList{QStringLiteral("1")});
}

// The mail reader replaced, once the message is listed, by a script that
// writes what a broken or hostile reader could: the save says in its box
// that the message could not be read and why, and nothing is stored (the
// document keeps its file and row, no document is added).
TEST_P(SaveEmailTest, AReaderThatWritesWhatCannotBeReadGivesTheSavesBoxAndStoresNothing) {
    const auto [folder, doc, old] = emailDocument();
    workflow::frmOutlook& w = pick(open(folder, doc), QStringLiteral("multipart"));
    clickMark(w.chkAttachments);
    StandInHelper reader(QStringLiteral("MirlMailRead"));
    // A message whose attachment's file lies outside the reader's folder.
    mail::MimeMessage outside;
    outside.messageClass = QStringLiteral("IPM.Note");
    outside.attachments.append({QStringLiteral("a.pdf"),
                                QStringLiteral("application/pdf"),
                                {},
                                QStringLiteral("/etc/passwd"),
                                10,
                                {}});
    QByteArray outsideFrames;
    mail::wire::putMessage(outside, [&](const QByteArray& f) {
        outsideFrames += f;
        return true;
    });
    const QByteArray whole = outsideFrames;
    const QString reading = QStringLiteral("could not be read: the program reading it ");
    const struct {
        const char* what;
        QByteArray written;
        QString said;
    } cases[] = {
        {"a frame of another version", QByteArray(1, '\7') + whole.mid(1),
         reading + QStringLiteral(
                       "wrote an answer that cannot be read: it is of version 7, where this program reads "
                       "version 1.")},
        {"an attachment file outside its folder", whole,
         reading +
             QStringLiteral(
                 "wrote an answer that cannot be read: it names an attachment file outside its folder.")},
        {"a message without its end", whole.left(whole.indexOf(QByteArray("\1a", 2))),
         reading + QStringLiteral("ended without an answer.")},
        {"nothing at all", QByteArray(), reading + QStringLiteral("ended without an answer.")},
    };
    const QStringList filesBefore = folderFiles(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader.write(c.written);
        prompt->answer(ui::vbOK, c.said);
        user::click(w.cmdOK);
        w.waitForMail();
        EXPECT_EQ(rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {doc}),
                  QStringList{old});
        EXPECT_EQ(rows(QStringLiteral("select count(*) from tblDocuments")),
                  QStringList{QStringLiteral("2")});
        EXPECT_EQ(folderFiles(folder), filesBefore);
        EXPECT_TRUE(w.cmdOK->isEnabled());
    }
}

TEST_P(SaveEmailTest, TheOlderWindowStoresTheMessageAsRichTextAndItsAttachmentsAsDocuments) {
    const auto [folder, doc, old] = emailDocument();

    workflow::frmExchangeBrowse2& w = pickOlder(open(folder, doc), QStringLiteral("multipart"));
    ASSERT_TRUE(w.cmdOK->isEnabled());
    user::click(w.cmdOK);
    w.waitForMail();
    EXPECT_TRUE(prompt->texts().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.WFTemplateTitle, QStringLiteral("Carla Diaz"));
    EXPECT_EQ(w.WFTemplateStoreID, mailStore->storeId());

    const QString hex = QStringLiteral("%1").arg(folder, 8, 16, QLatin1Char('0')).toUpper();
    const QStringList bodyRows = rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {doc});
    ASSERT_EQ(bodyRows.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + hex + QStringLiteral("/e[^/]*\\.rtf$")).match(bodyRows[0]).hasMatch())
        << bodyRows[0].toStdString();
    EXPECT_FALSE(QFile::exists(store + old));
    EXPECT_FALSE(QFile::exists(s().handover.OrigImagePath));
    if (!QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty() || runningUnderCi()) {
        QProcess unrtf;
        unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), store + bodyRows[0]});
        ASSERT_TRUE(unrtf.waitForFinished(test::msLeft()));
        const QString text = QTextDocumentFragment::fromHtml(QString::fromUtf8(unrtf.readAllStandardOutput())).toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("See attached."))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Contract and photo"))) << text.toStdString();
    }

    const QStringList added = rows(QStringLiteral(
        "select d.%1, d.%2, p.ImagePath from tblDocuments d join tblDocPath p on p.DocID = d.DocID "
        "where d.DocID > ? and d.MainID = ? and p.ImagePath like '%rad%' order by d.DocID")
                                       .arg(conn().dialect().quoteField(QStringLiteral("CLIENT")),
                                            conn().dialect().quoteField(QStringLiteral("MATTER"))),
                                   {doc, folder});
    ASSERT_EQ(added.size(), 2) << added.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\|ACME-1\\|") + hex + QStringLiteral("/rad[0-9A-F]{5}\\.pdf$"))
            .match(added[0])
            .hasMatch())
        << added[0].toStdString();
    EXPECT_TRUE(added[1].startsWith(QStringLiteral("|ACME-2|"))) << added[1].toStdString();
    const mail::MimeMessage m = mail::MimeMessage::parse(mailFixture(QStringLiteral("multipart")));
    EXPECT_EQ(fileBytes(store + added[0].section(QLatin1Char('|'), 2)), m.attachments[0].bytes());
    EXPECT_EQ(fileBytes(store + added[1].section(QLatin1Char('|'), 2)), m.attachments[1].bytes());
    EXPECT_EQ(chainViolations(conn()), QStringList());
    EXPECT_EQ(fileViolations(conn(), store), QStringList());
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
}

// Another station changes the documents while a message is saved from
// either window: after a moment the window says what it waits for, keeps
// painting and takes no other command; the message and its attachments are
// stored once the other lets go; Cancel, or the bound, stores nothing and
// keeps the window open to save again. The message's file in the temporary
// folder is gone once the save ends, stored or not: when the bound's box
// shows, the window's next save may write a file of the same name there.
TEST_P(SaveEmailTest, AMessageSaveWaitsInSightForAnotherStationsChange) {
    const auto [folder, doc, old] = emailDocument();
    const QString busy = QStringLiteral("-2147467259") + QStringLiteral("%1") + db::kDatabaseBusy;
    const struct Road {
        const char* name;
        QString bound; // the box the bound gives
        std::function<QDialog&(workspace::frmMainQV& ws)> pick;
        std::function<void(QDialog&)> save; // the user's last step, which the other station meets
    } roads[] = {
        {"email-save", QStringLiteral("SaveEmail: ") + busy.arg(QStringLiteral(" - ")),
         [&](workspace::frmMainQV& ws) -> QDialog& {
             workflow::frmOutlook& w = pick(ws, QStringLiteral("multipart"));
             clickMark(w.chkAttachments);
             return w;
         },
         [](QDialog& d) {
             auto& w = dynamic_cast<workflow::frmOutlook&>(d);
             user::click(w.cmdOK);
             w.waitForMail();
         }},
        {"older-email-save", busy.arg(QStringLiteral(" ")),
         [&](workspace::frmMainQV& ws) -> QDialog& { return pickOlder(ws, QStringLiteral("multipart")); },
         [](QDialog& d) {
             auto& w = dynamic_cast<workflow::frmExchangeBrowse2&>(d);
             user::click(w.cmdOK);
             w.waitForMail();
         }},
    };
    const auto documents = [&] {
        return conn().scalar(QStringLiteral("select count(*) from tblDocuments")).toInt();
    };
    const QDir temp(core::pagefiles::tempFolder(s().link));
    const auto leftInTemp = [&] { return temp.entryList(QDir::Files | QDir::Hidden); };
    for (const Road& road : roads) {
        // The e-mail's document is the current one again.
        QDialog& w = road.pick(open(folder, doc));
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == LockScene::End::LetGo;
            const QStringList file =
                rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {doc});
            const int before = documents();
            QStringList atTheBox{QStringLiteral("(no box shown)")};
            {
                LockScene scene(connectionString(), QStringLiteral("tblDocuments"));
                if (way.end == LockScene::End::Bound)
                    prompt->answer(ui::vbOK, road.bound, [&] { atTheBox = leftInTemp(); });
                road.save(w);
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            }
            EXPECT_FALSE(prompt->pending());
            if (way.end == LockScene::End::Bound) {
                EXPECT_EQ(atTheBox, QStringList());
            }
            EXPECT_EQ(leftInTemp(), QStringList());
            EXPECT_EQ(w.result() == QDialog::Accepted, letGo);
            EXPECT_EQ(documents(), before + (letGo ? 2 : 0)) << "the attachments";
            EXPECT_EQ(rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {doc}) == file,
                      !letGo);
            EXPECT_TRUE(s().handover.ShowImageOnRowChange);
        }
    }
}

TEST_P(SaveEmailTest, InTheOlderWindowAFailedRowUpdateKeepsTheOldFileAndTheWindowOpen) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    const QString old = storeFile(folder, QStringLiteral("old.txt"));
    addFileRow(doc, old);
    if (isPostgres()) {
        conn().exec(QStringLiteral("create function refuse() returns trigger language plpgsql as "
                                   "$$ begin raise exception 'refused'; end $$"));
        conn().exec(QStringLiteral("create trigger refuse before update on tblDocPath for each row execute function refuse()"));
    } else {
        conn().exec(QStringLiteral("create trigger refuse before update on tblDocPath begin select raise(abort, 'refused'); end"));
    }
    workflow::frmExchangeBrowse2& w = pickOlder(open(folder, doc), QStringLiteral("plain"));
    const QStringList before = folderFiles(folder);
    prompt->answer(ui::vbOK);
    user::click(w.cmdOK);
    w.waitForMail();
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_TRUE(prompt->texts()[0].contains(QStringLiteral("refused"))) << prompt->texts()[0].toStdString();
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_EQ(rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {doc}), QStringList{old});
    EXPECT_TRUE(QFile::exists(store + old));
    EXPECT_EQ(folderFiles(folder), before);
}

// Closing the older window while it makes a large message's rich text (16
// MB of lists opened and never closed) ends that work: the window goes, the
// worker closes the file it wrote in the temporary folder soon after
// (printed; it looks at its action as it goes, see HtmlTextTest), none is
// left there, and nothing is stored.
TEST_P(SaveEmailTest, ClosingTheOlderWindowMidSaveEndsTheWork) {
    constexpr qsizetype MB = 1 << 20;
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    const QByteArray raw = "From: Lists <lists@example.org>\r\nSubject: Tangled\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                           QByteArray("<ul><li>item ").repeated(16 * MB / 13);
    workflow::frmExchangeBrowse2& w = pickOlder(open(folder, doc), QString(), raw);
    const QDir temp(core::pagefiles::tempFolder(s().link));
    // A file open in the temporary folder (the save writes its file there,
    // unnamed until it is whole), or one left there.
    const auto saving = [&] {
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            if (fd.symLinkTarget().startsWith(temp.absolutePath() + QLatin1Char('/'))) return true;
        return !temp.entryList(QDir::Files | QDir::Hidden).isEmpty();
    };
    ASSERT_FALSE(saving());
    user::click(w.cmdOK);
    ASSERT_TRUE(QTest::qWaitFor(saving, test::msLeft())) << "the save did not start";
    EXPECT_TRUE(w.working());
    QElapsedTimer clock;
    clock.start();
    user::click(w.cmdCancel);
    EXPECT_FALSE(w.isVisible());
    // The worker closes its file when it stops (the window no longer waits for it).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !saving(); }, test::msLeft()))
        << temp.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    std::cout << "the save ended " << clock.elapsed() << " ms after its window closed" << std::endl;
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tblDocPath where DocID = ?"), {doc}),
              QStringList{QStringLiteral("0")});
    EXPECT_TRUE(prompt->texts().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();
}

} // namespace

} // namespace mirl::test
