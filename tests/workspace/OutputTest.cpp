// Printing, e-mail and the hand-offs of the workspace: the rights and
// edition refusals from menu rows and toolbar keys alike, the e-mail of a
// document (as a PDF for a TIFF) and of a folder (as a zip), printing
// through the print path into a PDF file, the workflow dialogs, the
// connector and uploader hand-offs, help, about and viewer media.

#include "core/accounts/History.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "platform/base/DesktopHelper.h"
#include "platform/base/Folders.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/db/SqlDialect.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/TiffFile.h"
#include "platform/mailclient/MailClient.h"
#include "platform/print/PagePrinting.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DesktopWait.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Repaints.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Edition.h"
#include "windowhost/Help.h"
#include "windowhost/Services.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/OutputCommands.h"
#include "workspace/OutputFiles.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

using workspace::frmMainQV;

const QString kDenied =
    QStringLiteral("Access is denied. You do not have permission to perform the requested operation.");

// The mail program: keeps a copy of every attachment as it was handed over.
class FakeMail final : public mailclient::MailClient {
public:
    void compose(const mailclient::Message& m) override {
        if (raise) throw MirlError(raise, QStringLiteral("MAPI"), QStringLiteral("User cancelled"));
        failed = m.failed;
        bodies << m.body;
        for (const mailclient::Attachment& a : m.attachments) {
            handed << a.path;
            names << a.name;
            const QString copy =
                folder + QLatin1Char('/') + QString::number(kept.size()) + QFileInfo(a.path).fileName();
            QFile::copy(a.path, copy);
            kept << copy;
        }
        if (m.handed) m.handed(std::nullopt);
    }
    QString folder = freshDir(QStringLiteral("mail"));
    QStringList bodies, handed, names, kept;
    long raise = 0;
    std::function<void(const MirlError&)> failed; // of the last message handed over
};

// The print dialog: prints into a PDF file with the choice given.
class FakePrintDialog final : public print::DialogService {
public:
    bool ask(QPrinter& printer, print::Choice& c, int pageCount, QWidget*) override {
        pageCounts << pageCount;
        jobs << printer.docName();
        if (!accept) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        c = choice;
        return true;
    }
    QString output = freshDir(QStringLiteral("print")) + QStringLiteral("/out.pdf");
    print::Choice choice;
    bool accept = true;
    QList<int> pageCounts;
    QStringList jobs; // the job's name, offered for the file
};

class FakeZorp : public QObject, public connectors::ZorpClassStartup {
    Q_OBJECT
    Q_INTERFACES(mirl::connectors::ZorpClassStartup)
public:
    explicit FakeZorp(QStringList& runs) : runs_(runs) {}
    QVariant RunZorp(const QString& path) override {
        runs_ << path;
        return {};
    }

private:
    QStringList& runs_;
};

// The SharePoint connector: an indexing commit at another window makes
// another folder current while it runs.
class FakeSP : public QObject, public connectors::SPClass {
    Q_OBJECT
    Q_INTERFACES(mirl::connectors::SPClass)
public:
    explicit FakeSP(std::function<void()> running) : running_(std::move(running)) {}
    void RunSP(db::Connection&, const QString&) override { running_(); }

private:
    std::function<void()> running_;
};

// A dialog window of another subsystem: exec() runs `onExec` instead of a loop.
class FakeDialog : public QDialog {
public:
    std::function<int()> onExec;
    int exec() override { return onExec ? onExec() : 0; }
};

// A click on the workspace toolbar's button of `key`.
bool pressButton(frmMainQV& w, const char* key) {
    return user::click(
        child<QToolBar>(w, "Toolbar1")->widgetForAction(child<QAction>(w, QString::fromLatin1(key))));
}

// The desktop's programs report on the event loop: waits (for the suite's
// time) until `count` boxes have been shown.
bool waitForBoxes(const ScriptedPrompt& prompt, int count) {
    return waitUntil([&] { return prompt.boxes().size() >= count; });
}

// How many commands waited on a program of the desktop at each close the
// window took.
class ClosesSeen : public QObject {
public:
    explicit ClosesSeen(QWidget* w) { w->installEventFilter(this); }
    QList<int> waits;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) waits << desktop::waitsRunning();
        return false;
    }
};

class OutputTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        mailclient::setMailClient(&mail);
        print::setDialogService(&dialog);
        windowhost::services().startDetached = [this](const QString& program, const QStringList& args) {
            started << QStringList{program} + args;
            return true;
        };
        s().settings.LoginUserName = QStringLiteral("clerk");
        s().rights.StationID = QStringLiteral("10.0.0.7");
        s().rights.LogEnabled = true;
        addFolderField(QStringLiteral("CLIENT"));
        addFolderField(QStringLiteral("MATTER"));
        addDocField(QStringLiteral("TITLE"));
    }
    void TearDown() override {
        mailclient::setMailClient(nullptr);
        print::setDialogService(nullptr);
        print::setProgressWatcher({});
        connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName), {});
        QFile::remove(workspace::OutputCommands::uploaderProgram());
        WorkspaceTest::TearDown();
    }
    // A folder holding a 2-page TIFF document ("Lease") and a PDF document
    // ("Letter"), in that order.
    qint32 folderWithTwoDocuments() {
        const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
        tiffDoc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease")}});
        addFileRow(tiffDoc, storeTiff(folder, QStringLiteral("lease.tif"), 2));
        pdfDoc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Letter")}});
        addFileRow(pdfDoc, storeFile(folder, QStringLiteral("letter.pdf"), "%PDF-1.4 letter"));
        return folder;
    }
    QStringList history() {
        return rows(QStringLiteral("select Funct, MainID, DocID from tblHistory order by HistID"));
    }
    // The rows of the main window's File menu that can be chosen now.
    QStringList fileRows() {
        EXPECT_TRUE(user::chooseMenu(&main(), {QStringLiteral("File")}));
        QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const QStringList rows = open ? user::enabledRows(open) : QStringList{QStringLiteral("none open")};
        if (open) user::pressHere(Qt::Key_Escape);
        return rows;
    }
    // The window that says what a command waits for, once it shows.
    QProgressDialog* waitWindow() {
        waitUntil([] { return shownProgress(ui::kDesktopWaitName) != nullptr; });
        return shownProgress(ui::kDesktopWaitName);
    }
    // Runs the window's events while the desktop's program waits (it has
    // written `asked`): the window repaints and the event loop ticks; how
    // many ticks came.
    int waitAlive(QWidget& w, const QString& asked) {
        Ticker ticker;
        Repaints repaints(&w);
        int ticks = 0;
        ticker.onTick = [&] {
            if (!QFileInfo::exists(asked)) return;
            ++ticks;
            w.update();
        };
        EXPECT_TRUE(waitUntil([&] { return ticks >= 20 && repaints.count() >= 2; }))
            << ticks << " ticks, " << repaints.count() << " repaints";
        return ticks;
    }
    void unload() {
        main().UnloadWindow(QStringLiteral("frmMainQV"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void registerDialog(const QString& name, std::function<int()> onExec) {
        registry.addWindow(name, [onExec](windowhost::WindowContext&) {
            auto* d = new FakeDialog;
            d->onExec = onExec;
            return d;
        });
    }

    FakeMail mail;
    FakePrintDialog dialog;
    // What the print service was given; never there when a print goes to a file.
    QString lpArgs = freshDir(QStringLiteral("lp")) + QStringLiteral("/args");
    FakeProgram lp{QStringLiteral("lp"), 0, lpArgs};
    QList<QStringList> started;
    QStringList zorpRuns;
    qint32 tiffDoc = 0, pdfDoc = 0;
};

TEST_P(OutputTest, RefusalsAreTheSameFromMenuRowsAndToolbarKeys) {
    const qint32 folder = folderWithTwoDocuments();
    s().rights.PermAdmin = false;
    frmMainQV& w = open(folder, tiffDoc);
    // The rights may keep a menu row off; its command refuses all the same.
    using Command = void (workspace::OutputCommands::*)();
    struct Case {
        Command row;
        const char* key;
        const char* title;
    };
    const Case cases[] = {{&workspace::OutputCommands::mnuDSUploadClick, "Docushare", "DocuShare"},
                          {&workspace::OutputCommands::mnuMVClick, "MirlVault", "MirlVault"},
                          {&workspace::OutputCommands::mnuIMClick, "iManage", "iManage"},
                          {&workspace::OutputCommands::mnuSPClick, "SharePoint", "SharePoint"},
                          {&workspace::OutputCommands::mnuWorkflowClick, "Workflow", "Workflow"}};
    workspace::OutputCommands& commands = w.output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        prompt->answer(ui::vbOK, kDenied).answer(ui::vbOK, kDenied);
        const int before = int(prompt->boxes().size());
        (commands.*c.row)();
        ASSERT_TRUE(pressButton(w, c.key));
        ASSERT_EQ(prompt->boxes().size(), before + 2);
        for (int i = before; i < before + 2; ++i) {
            EXPECT_EQ(prompt->boxes()[i].title, QLatin1String(c.title));
            EXPECT_EQ(ui::iconOf(prompt->boxes()[i].style), ui::vbExclamation);
        }
    }
    EXPECT_TRUE(started.isEmpty());

    // The right alone lets the command run: here it finds no uploader and no
    // workflow client.
    s().rights.PermMV = true;
    s().rights.PermWF = true;
    prompt->answer(ui::vbOK, QStringLiteral("Please make sure MirlVault Client is installed"));
    ASSERT_TRUE(pressButton(w, "MirlVault"));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Missing Zidadov Client"));
    prompt->answer(ui::vbOK, QStringLiteral("Zidadov Client needs to be installed on this workstation."));
    commands.mnuWorkflowClick();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Missing DocuShare Client"));

    // The viewer refuses the DocuShare upload even to an administrator.
    s().rights.PermAdmin = true;
    windowhost::setEdition(windowhost::Edition::Viewer);
    prompt->answer(ui::vbOK, QStringLiteral("DocuShare Upload has been disabled for this version."))
        .answer(ui::vbOK, QStringLiteral("DocuShare Upload has been disabled for this version."));
    commands.mnuDSUploadClick();
    ASSERT_TRUE(pressButton(w, "Docushare"));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("DocuShare Upload"));
}

TEST_P(OutputTest, DocuShareUploadLogsOnFirstAfterTheWorkspaceLoadsThenOpensTheBrowser) {
    int logons = 0;
    registerDialog(QStringLiteral("frmDSLogin"), [this, &logons] {
        ++logons;
        s().handover.DSLoggedIn = true;
        return int(QDialog::Accepted);
    });
    registry.addWindow(QStringLiteral("frmDocuShare"),
                       [](windowhost::WindowContext&) { return new QWidget; });
    s().handover.DSLoggedIn = true; // an earlier log-on does not count in a new workspace
    frmMainQV& w = open(folderWithTwoDocuments());
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to DocuShare"}));
    EXPECT_EQ(logons, 1);
    EXPECT_EQ(main().loadedWindow(QStringLiteral("frmDocuShare")), nullptr);
    ASSERT_TRUE(pressButton(w, "Docushare"));
    EXPECT_EQ(logons, 1);
    EXPECT_NE(main().loadedWindow(QStringLiteral("frmDocuShare")), nullptr);
}

// SharePoint's rows, and DocuShare's log-on and log-out, name the folder
// and document the workspace shows, whatever another window made current
// (as an indexing commit does) before or while they run.
TEST_P(OutputTest, SharePointAndDocuShareRowsNameTheFolderShown) {
    s().rights.LogSP = true;
    connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kSPClassName), [this] {
        return new FakeSP([this] { s().handover.CurrentMainID = 98; });
    });
    registerDialog(QStringLiteral("frmDSLogin"), [this] { return int(QDialog::Rejected); });
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, pdfDoc);
    s().handover.CurrentMainID = 99;
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to SharePoint..."}));
    connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kSPClassName), {});
    EXPECT_EQ(history(),
              (QStringList{QStringLiteral("Desktop Client - SharePoint Access|%1|0").arg(folder),
                           QStringLiteral("SharePoint Access|%1|0").arg(folder)}));
    s().handover.CurrentMainID = 99;
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to DocuShare"}));
    EXPECT_EQ(s().handover.DSMainID, folder);
    Q_UNUSED(w);
}

TEST_P(OutputTest, WorkflowRunsTheStartDialogAndLogsOnlyWhenTheAttachmentIsChosen) {
    s().rights.LogWF = true;
    bool cancel = true;
    int starts = 0;
    registerDialog(QStringLiteral("frmFlowAttachment"),
                   [&cancel] { return int(cancel ? QDialog::Rejected : QDialog::Accepted); });
    registerDialog(QStringLiteral("frmStartProps"), [&starts] { return ++starts, 0; });
    frmMainQV& w = open(folderWithTwoDocuments(), tiffDoc);
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Start Workflow"}));
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(history().isEmpty());
    cancel = false;
    ASSERT_TRUE(pressButton(w, "Workflow"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(history(), QStringList{QStringLiteral("Desktop Client - Workflow Access|%1|%2")
                                         .arg(s().handover.CurrentMainID)
                                         .arg(s().handover.CurrentDocID)});
}

TEST_P(OutputTest, IManageGetsACopyOfTheCurrentDocumentAndAMissingConnectorIsNamed) {
    s().rights.LogIM = true;
    QStringList runs;
    connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName),
                                                        [&runs] { return new FakeZorp(runs); });
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, tiffDoc);
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to iManage"}));
    // A copy of this account's alone, under the file's name.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(QFileInfo(runs[0]).fileName(),
              QFileInfo(w.model().docPath().text(QStringLiteral("ImagePath"))).fileName());
    EXPECT_TRUE(runs[0].startsWith(folders::privateTemp() + QLatin1Char('/')));
    EXPECT_EQ(
        history(),
        (QStringList{QStringLiteral("Desktop Client - iManage Log In|%1|%2").arg(folder).arg(tiffDoc),
                     QStringLiteral("Desktop Client - iManage Log Out|%1|%2").arg(folder).arg(tiffDoc)}));

    connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName), {});
    prompt->answer(ui::vbOK,
                   QStringLiteral("Please make sure iManage Client is installed and configured properly."));
    ASSERT_TRUE(pressButton(w, "iManage"));
    EXPECT_EQ(runs.size(), 1);
}

TEST_P(OutputTest, VaultUploaderGetsAPathWithBlanksAsOneArgument) {
    s().rights.LogMV = true;
    store = freshDir(QStringLiteral("image store")) + QStringLiteral("/with blanks/");
    QDir().mkpath(store);
    s().link.ImageStoragePath = store;
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, tiffDoc);

    // No uploader: the message, the log names what was looked for, and the
    // current numbers stay as they were.
    s().handover.CurrentDocID = 0;
    prompt->answer(ui::vbOK, QStringLiteral("Please make sure MirlVault Client is installed"));
    {
        LogCapture log;
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to MirlVault"}));
        EXPECT_NE(log.lineWith({QStringLiteral("no uploader program at"),
                                workspace::OutputCommands::uploaderProgram()}),
                  QString());
    }
    EXPECT_EQ(s().handover.CurrentDocID, 0);

    QFile uploader(workspace::OutputCommands::uploaderProgram());
    ASSERT_TRUE(uploader.open(QIODevice::WriteOnly));
    uploader.close();
    ASSERT_TRUE(pressButton(w, "MirlVault"));
    const QString file = store + w.model().docPath().text(QStringLiteral("ImagePath"));
    ASSERT_TRUE(file.contains(QLatin1Char(' ')));
    // A copy of this account's alone, made from the file opened, under its name.
    ASSERT_EQ(started.size(), 1);
    ASSERT_EQ(started[0].size(), 2);
    EXPECT_EQ(started[0][0], uploader.fileName());
    const QString handed = started[0][1];
    EXPECT_NE(handed, file);
    EXPECT_EQ(QFileInfo(handed).fileName(), QFileInfo(file).fileName());
    EXPECT_TRUE(handed.startsWith(folders::privateTemp() + QLatin1Char('/')));
    QFile a(handed), b(file);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(s().handover.CurrentDocID, tiffDoc);
    EXPECT_EQ(history().size(), 2);
}

TEST_P(OutputTest, EmailOfATiffSendsAPdfOfEveryPageAndOtherFilesAsTheyAre) {
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, tiffDoc);
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Document"}));
    ASSERT_EQ(mail.kept.size(), 1);
    EXPECT_EQ(mail.bodies, QStringList{QStringLiteral("TITLE: Lease\r")});
    EXPECT_TRUE(mail.handed[0].endsWith(QLatin1String("/lease.pdf")));
    EXPECT_EQ(mail.names, QStringList{QStringLiteral("Lease.pdf")})
        << "named after the document, not its file";
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), mail.kept[0]}), 0);
    EXPECT_EQ(pdfPages(mail.kept[0]), 2);
    EXPECT_FALSE(QFileInfo::exists(mail.handed[0])) << "the PDF made for the mail stays behind";

    workspaceView(w).LoadData(pdfDoc);
    w.output().EmailDoc();
    ASSERT_EQ(mail.handed.size(), 2);
    // A copy of this account's alone, gone once the mail program has its own.
    EXPECT_NE(mail.handed[1], store + w.model().docPath().text(QStringLiteral("ImagePath")));
    EXPECT_TRUE(mail.handed[1].endsWith(QLatin1String("/letter.pdf")));
    EXPECT_FALSE(QFileInfo::exists(mail.handed[1]));
    QFile sent(mail.kept[1]);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    EXPECT_EQ(sent.readAll(), QByteArray("%PDF-1.4 letter"));
    EXPECT_EQ(mail.names.value(1), QStringLiteral("Letter.pdf"));

    // The mail program fails once the user has moved on: the box names the
    // document the message was for.
    ASSERT_TRUE(user::click(child<QTableView>(w, "grdDocuments"), w.model().docs().index(0, 2)));
    ASSERT_EQ(w.model().docs().currentRow(), 0);
    prompt->answer(ui::vbOK,
                   QStringLiteral("EmailDoc: MailClient - 32002 The mail program did not take the message"));
    ASSERT_TRUE(mail.failed);
    mail.failed(
        MirlError(mailclient::err::Failure, QStringLiteral("MailClient"),
                  QStringLiteral("The mail program did not take the message: it ended with code 1.")));
    EXPECT_TRUE(prompt->boxes().last().text.endsWith(QLatin1String("\n\nDocument: Letter.pdf")));

    mail.raise = mailclient::err::UserAbort; // cancelled in the mail program: no box
    const qsizetype told = prompt->boxes().size();
    w.output().EmailDoc();
    EXPECT_EQ(prompt->boxes().size(), told);
}

TEST_P(OutputTest, EmailOfADocumentChecksItsRowsAndListsAtMostFourteenColumns) {
    frmMainQV& w = open(0);
    prompt->answer(ui::vbOK, QStringLiteral("Database is currently empty."));
    w.output().EmailDoc();
    unload();

    for (int i = 2; i <= 14; ++i)
        addDocField(QStringLiteral("F%1").arg(i));
    const qint32 folder = addFolder();
    const qint32 bare = addDocument(folder);
    frmMainQV& again = open(folder, bare);
    prompt->answer(ui::vbOK, QStringLiteral("No document to attach. Please add a new document."));
    again.output().EmailDoc();

    QVariantMap values{{QStringLiteral("TITLE"), QStringLiteral("T")}};
    for (int i = 2; i <= 14; ++i)
        values.insert(QStringLiteral("F%1").arg(i), QStringLiteral("v%1").arg(i));
    const qint32 wide = addDocument(folder, values);
    addFileRow(wide, storeFile(folder, QStringLiteral("wide.txt")));
    workspaceView(again).LoadData(wide);
    again.output().EmailDoc();
    ASSERT_EQ(mail.bodies.size(), 1);
    const QStringList lines = mail.bodies[0].split(QLatin1Char('\r'));
    ASSERT_EQ(lines.size(), 15); // MainID and 13 fields, each ended by a CR
    EXPECT_EQ(lines[0].toLower(), QStringLiteral("mainid: %1").arg(folder)); // as the grid heads it
    EXPECT_EQ(lines[1], QStringLiteral("TITLE: T"));
    EXPECT_EQ(lines[13], QStringLiteral("F13: v13"));
}

TEST_P(OutputTest, EmailOfAFolderZipsEveryFileUnderNumberedNamesAndEmptiesTheStagingFolder) {
    // A folder number beyond 16 bits reaches the mail whole.
    const qint32 folder = 40000;
    conn().exec(QStringLiteral("INSERT INTO tblMain (MainID, %1) VALUES (?, ?)")
                    .arg(conn().dialect().quoteField(QStringLiteral("CLIENT"))),
                {folder, QStringLiteral("Acme")});
    const qint32 a = addDocument(folder);
    addFileRow(a, storeTiff(folder, QStringLiteral("same.tif")));
    const qint32 b = addDocument(folder);
    addFileRow(b, storeFile(folder, QStringLiteral("same.pdf"), "%PDF-1.4 b"));
    const qint32 gone = addDocument(folder);
    addFileRow(gone, QStringLiteral("gone/missing.tif"));
    frmMainQV& w = open(folder, a);
    // Named before anything is sent; the others go.
    prompt->answer(ui::vbOK,
                   QStringLiteral("These documents are left out of the e-mail:\nDocument %1: %2 is missing."
                                  "\n\nSend the other documents?")
                       .arg(gone)
                       .arg(store + QStringLiteral("gone/missing.tif")));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Folder"}));

    ASSERT_EQ(mail.kept.size(), 1);
    EXPECT_EQ(mail.bodies, QStringList{QStringLiteral("CLIENT: Acme\rMATTER: ")});
    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), mail.kept[0]}), 0);
    QByteArray names;
    runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), mail.kept[0]}, &names);
    EXPECT_EQ(QString::fromUtf8(names).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("File-1.tif"), QStringLiteral("File-2.pdf")}));
    const QString staging = QFileInfo(mail.handed[0]).absolutePath();
    EXPECT_TRUE(QDir(staging).isEmpty(QDir::Files));
    EXPECT_EQ(mail.names, QStringList{QStringLiteral("Acme.zip")}) << "named after the folder";

    // A staging folder that cannot be prepared stops the mail before any
    // file is copied or deleted.
    QFile stuck(staging + QStringLiteral("/stuck.txt"));
    ASSERT_TRUE(stuck.open(QIODevice::WriteOnly));
    stuck.close();
    stuck.setPermissions(QFile::ReadOwner);
    prompt->answer(ui::vbOK, QStringLiteral("GetZipFolder: "));
    w.output().EmailFolder(folder);
    EXPECT_EQ(mail.kept.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(stuck.fileName()));
    stuck.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    stuck.remove();
}

// Into a PDF file only page files go: before anything prints the user hears
// which documents stay out and why, and may stop; no print command starts.
TEST_P(OutputTest, FolderPrintToAFileSaysWhatItLeavesOutBeforeAnythingPrints) {
    const qint32 folder = folderWithTwoDocuments();
    const qint32 upper = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Memo")}});
    addFileRow(upper, storeTiff(folder, QStringLiteral("MEMO.TIF"), 1));
    frmMainQV& w = open(folder, pdfDoc);
    const QString letter = QDir::toNativeSeparators(
        store + conn()
                    .scalar(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {pdfDoc})
                    .toString());
    bool printedBefore = true;
    prompt->answer(
        ui::vbOK,
        QStringLiteral("These documents are not page files, so they cannot be printed into the file ") +
            QDir::toNativeSeparators(dialog.output) +
            QStringLiteral("; choose a printer to print them:\nLetter (") + letter +
            QStringLiteral(")\n\nPrint the other documents?"),
        [&] { printedBefore = QFileInfo::exists(dialog.output); });
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    EXPECT_FALSE(printedBefore);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Print Folder"));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbExclamation | ui::vbOKCancel);
    EXPECT_EQ(dialog.pageCounts, QList<int>{2});
    EXPECT_EQ(dialog.jobs, QStringList{QStringLiteral("Acme")})
        << "the file offered is named after the folder";
    EXPECT_EQ(pdfPages(dialog.output), 3);
    EXPECT_FALSE(QFileInfo::exists(lpArgs)) << "no print command for a file";
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
    EXPECT_EQ(w.model().docs().currentRow(), 0);

    // Cancel there prints nothing.
    QFile::remove(dialog.output);
    prompt->answer(ui::vbCancel, QStringLiteral("Print the other documents?"));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    EXPECT_FALSE(QFileInfo::exists(dialog.output));
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);

    // The letter shown, printed as a document (no row offers it; the
    // operation is public): said after the dialog, nothing printed.
    workspaceView(w).LoadData(pdfDoc);
    prompt->answer(
        ui::vbOK, QStringLiteral("This document is not a page file, so it cannot be printed into the file "));
    w.output().PrintDoc();
    EXPECT_EQ(dialog.jobs.last(), QStringLiteral("Letter"));
    EXPECT_FALSE(QFileInfo::exists(dialog.output));
    EXPECT_FALSE(QFileInfo::exists(lpArgs));

    // Cancel in the dialog is reported for a folder, and the row display is
    // back on.
    dialog.accept = false;
    prompt->answer(ui::vbOK, QStringLiteral("PrintFolder: "));
    w.output().PrintFolder();
    EXPECT_TRUE(prompt->boxes().last().text.contains(QLatin1String(" - 32755 - ")));
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
}

// A file that is not pages goes whole to the printer chosen in the dialog,
// never the default one.
TEST_P(OutputTest, OtherFilesGoToThePrinterChosenInTheDialog) {
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, tiffDoc);
    const QString letter =
        store + conn()
                    .scalar(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {pdfDoc})
                    .toString();
    const auto printed = [this] {
        QFile f(lpArgs);
        const QStringList args =
            f.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList();
        QFile::remove(lpArgs);
        return args;
    };
    dialog.choice.printer = QStringLiteral("Office");
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    ASSERT_TRUE(waitUntil([] { return desktop::waitsRunning() == 0; }));
    // What goes to the printer is this account's copy of the stored file.
    const QStringList args = printed();
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args.mid(0, 5), (QStringList{"-d", "Office", "-n", "1", "--"}));
    EXPECT_EQ(QFileInfo(args[5]).fileName(), QFileInfo(letter).fileName());
    EXPECT_FALSE(args[5].startsWith(store));
    EXPECT_EQ(pdfPages(dialog.output), 2) << "the pages print as one job";

    // A document shown as a file, not as pages, has no Print Document: the
    // command states follow what the viewer shows.
    QAction* document = child<QAction>(w, "mnuPrintDoc");
    ASSERT_TRUE(user::click(child<QTableView>(w, "grdDocuments"), w.model().docs().index(1, 2)));
    ASSERT_EQ(w.model().docs().currentRow(), 1);
    EXPECT_FALSE(document->isEnabled());
}

TEST_P(OutputTest, FolderPrintPrintsWhatExistsAndNamesWhatIsMissing) {
    const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    tiffDoc = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease")}});
    addFileRow(tiffDoc, storeTiff(folder, QStringLiteral("lease.tif"), 2));
    const qint32 gone = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Gone")}});
    const QString goneFile = storeTiff(folder, QStringLiteral("gone.tif"), 1);
    addFileRow(gone, goneFile);
    const qint32 after = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("After")}});
    addFileRow(after, storeTiff(folder, QStringLiteral("after.tif"), 3));
    frmMainQV& w = open(folder, tiffDoc);
    ASSERT_TRUE(QFile::remove(store + goneFile));
    bool printedBefore = true;
    prompt->answer(ui::vbOK,
                   QStringLiteral("These documents are left out of the printing:\nDocument %1: ").arg(gone),
                   [&] { printedBefore = QFileInfo::exists(dialog.output); });
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    EXPECT_FALSE(printedBefore);
    // Both TIFF documents that are there, in one job.
    EXPECT_EQ(pdfPages(dialog.output), 5);
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_TRUE(prompt->boxes()[0].text.contains(QDir::toNativeSeparators(store + goneFile)));
    EXPECT_EQ(prompt->boxes()[0].title, QStringLiteral("Print Folder"));
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
    EXPECT_EQ(w.model().docs().currentRow(), 0);
}

TEST_P(OutputTest, UploadsTakeTheArchivedCopyAndSayWhenThereIsNoFile) {
    s().rights.LogIM = s().rights.LogMV = true;
    QStringList runs;
    connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName),
                                                        [&runs] { return new FakeZorp(runs); });
    QFile uploader(workspace::OutputCommands::uploaderProgram());
    ASSERT_TRUE(uploader.open(QIODevice::WriteOnly));
    uploader.close();
    const qint32 folder = folderWithTwoDocuments();
    // The lease was archived: its live file is gone, the archive keeps it.
    const QString lease =
        conn()
            .scalar(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {tiffDoc})
            .toString();
    const QString archive = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
    core::recordArchiveRoot(conn(), archive);
    nameArchiveFolders({archive});
    QDir().mkpath(archive + QStringLiteral("Images/") + QFileInfo(lease).path());
    ASSERT_TRUE(QFile::rename(store + lease, archive + QStringLiteral("Images/") + lease));
    conn().exec(QStringLiteral("update tblDocPath set ArchPath = ?, ArchDate = ? where DocID = ?"),
                {archive, conn().dialect().dateValue(QDate::currentDate()), tiffDoc});
    open(folder, tiffDoc);
    const QString archived = archive + QStringLiteral("Images/") + lease;
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to iManage"}));
    const auto sameBytes = [](const QString& a, const QString& b) {
        QFile x(a), y(b);
        return x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly) && x.readAll() == y.readAll();
    };
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(sameBytes(runs[0], archived));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to MirlVault"}));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].value(0), uploader.fileName());
    EXPECT_TRUE(sameBytes(started[0].value(1), archived));

    // Neither copy is there: the user hears which file is missing.
    QFile::remove(archived);
    for (const char* title : {"iManage", "MirlVault"}) {
        prompt->answer(ui::vbOK,
                       QStringLiteral("Could not locate the document's file to upload - ") + archived);
        ASSERT_TRUE(
            user::chooseMenu(&main(), {"File", QStringLiteral("Upload to %1").arg(QLatin1String(title))}));
        EXPECT_EQ(prompt->boxes().last().title, QLatin1String(title));
    }
    EXPECT_EQ(runs.size(), 1);
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(history().size(), 4) << "no history rows without a file";
}

// An archived row's copy is read only below a recorded archive root inside
// the folders the installation names: a row naming any other folder,
// straight or by climbing out of a recorded root, has no file to show,
// print, mail or hand on, also when the same database writer recorded a
// root above it (the top folder, the store's parent, the folder itself).
TEST_P(OutputTest, ArchivedCopiesAreReadOnlyFromARecordedRootInsideTheNamedFolders) {
    connectors::ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName),
                                                        [this] { return new FakeZorp(zorpRuns); });
    const QString root = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
    core::recordArchiveRoot(conn(), root);
    nameArchiveFolders({root});
    const QString elsewhere = freshDir(QStringLiteral("elsewhere")) + QLatin1Char('/');
    forgeArchiveRoots(
        conn(), {QStringLiteral("/"), QFileInfo(store.chopped(1)).path() + QLatin1Char('/'), elsewhere});
    const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    // Each document's only file is an archived copy of two pages.
    const auto archived = [&](const QString& title, const QString& archPath, const QString& copyRoot) {
        const qint32 doc = addDocument(folder, {{QStringLiteral("TITLE"), title}});
        const QString rel = storeTiff(folder, title + QStringLiteral(".tif"), 2);
        const QString copy = copyRoot + QStringLiteral("Images/") + rel;
        QDir().mkpath(QFileInfo(copy).absolutePath());
        EXPECT_TRUE(QFile::rename(store + rel, copy));
        addFileRow(doc, rel, archPath, conn().dialect().dateValue(QDateTime::currentDateTime()));
        return copy;
    };
    const QString inside = archived(QStringLiteral("inside"), root, root);
    archived(QStringLiteral("outside"), elsewhere, elsewhere);
    archived(QStringLiteral("climbing"),
             root + QStringLiteral("../") + QFileInfo(elsewhere.chopped(1)).fileName() + QLatin1Char('/'),
             elsewhere);
    frmMainQV& w = open(folder);
    ASSERT_EQ(w.model().docs().count(), 3);
    EXPECT_EQ(w.pageDocument().image(), inside);
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Document"}));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to iManage"}));
    ASSERT_EQ(zorpRuns.size(), 1);
    EXPECT_EQ(QFileInfo(zorpRuns[0]).fileName(), QFileInfo(inside).fileName());

    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        prompt->answer(ui::vbOK, QStringLiteral("Could not locate an archived file to display - "));
        ASSERT_TRUE(user::click(child<QTableView>(w, "grdDocuments"), w.model().docs().index(row, 2)));
        EXPECT_FALSE(w.pageDocument().isOpen());
        prompt->answer(ui::vbOK, QStringLiteral("Could not locate the document's file to upload - ") + store);
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to iManage"}));
        prompt->answer(ui::vbOK, store);
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Document"}));
    }
    prompt->answer(ui::vbOK, QStringLiteral("These documents are left out of the printing:\n"));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    EXPECT_EQ(pdfPages(dialog.output), 2) << "the copy inside the root only";
    ASSERT_EQ(zorpRuns.size(), 1);
    EXPECT_EQ(QFileInfo(zorpRuns[0]).fileName(), QFileInfo(inside).fileName());
    ASSERT_EQ(mail.kept.size(), 1);
    EXPECT_EQ(pdfPages(mail.kept[0]), 2);
    for (const QString& box : prompt->texts())
        EXPECT_FALSE(box.contains(elsewhere)) << box.toStdString();
}

// However long the desktop takes to say it has no mail program, the command
// waits for its answer on the event loop: the window lives, a window says
// what is waited for, the other commands are greyed, and the answer is told
// once it comes; nothing is handed over and no copy is left behind. A mail
// program found that cannot take the message is told the same way.
TEST_P(OutputTest, EmailWaitsForTheDesktopWithTheWindowAliveAndTellsWhyNothingWent) {
    mailclient::setMailClient(nullptr); // the desktop's own hand-off
    const QByteArray mailer = qgetenv("MAILER");
    qunsetenv("MAILER");
    const QString dir = freshDir(QStringLiteral("lookup"));
    const QString gate = dir + QStringLiteral("/gate");
    const QString asked = dir + QStringLiteral("/asked");
    const QString handed = dir + QStringLiteral("/handed");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    FakeProgram xdgEmail(QStringLiteral("xdg-email"), 3, handed);
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, tiffDoc);
    const QString outbox = mailclient::XdgMailClient::outbox();
    const auto messages = [&] { return QDir(outbox).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const QStringList before = messages();
    const QStringList idle = fileRows();
    for (const QStringList& row :
         {QStringList{"File", "Email", "Document"}, QStringList{"File", "Email", "Folder"}}) {
        SCOPED_TRACE(row.join(QLatin1Char('>')).toStdString());
        FakeProgram lookup(QStringLiteral("xdg-mime"), 0, asked, QByteArray(), gate);
        QFile::remove(asked);
        const qsizetype boxes = prompt->boxes().size();
        prompt->answer(ui::vbOK, QStringLiteral("EmailDoc: MailClient - 32002 No mail program is set up"));
        ASSERT_TRUE(user::chooseMenu(&main(), row));
        QProgressDialog* wait = waitWindow();
        ASSERT_TRUE(wait) << "nothing says what is waited for";
        EXPECT_EQ(wait->labelText(), QStringLiteral("Asking the desktop which program sends mail..."));
        const QStringList during = fileRows();
        EXPECT_TRUE(idle.contains(QStringLiteral("Upload to iManage")));
        EXPECT_FALSE(during.contains(QStringLiteral("Upload to iManage")));
        EXPECT_TRUE(during.contains(QStringLiteral("Close")));
        const int ticks = waitAlive(w, asked);
        EXPECT_GE(ticks, 20);
        EXPECT_EQ(prompt->boxes().size(), boxes) << "told before the desktop answered";
        EXPECT_TRUE(openGate(gate));
        ASSERT_TRUE(waitForBoxes(*prompt, int(boxes) + 1));
        EXPECT_TRUE(prompt->boxes().last().text.contains(
            QLatin1String("xdg-settings set default-url-scheme-handler mailto")));
        EXPECT_FALSE(ui::isBusy());
        EXPECT_EQ(messages(), before) << "no copy of the message is made";
    }
    EXPECT_FALSE(QFileInfo::exists(handed)) << "nothing went to the mail hand-off";

    // A mail program that cannot take the message says so while the
    // command waits; its copy goes.
    {
        FakeProgram found(QStringLiteral("xdg-mime"), 0, QString(), "broken.desktop");
        const qsizetype boxes = prompt->boxes().size();
        prompt->answer(ui::vbOK, QStringLiteral("EmailDoc: MailClient - 32002 No mail program is set up"));
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Email", "Document"}));
        ASSERT_TRUE(waitForBoxes(*prompt, int(boxes) + 1));
        EXPECT_TRUE(QFileInfo::exists(handed));
        EXPECT_EQ(messages(), before);
    }
    EXPECT_TRUE(waitUntil(
        [&] { return !QFileInfo::exists(s().link.SystemTempPath + QStringLiteral("/lease.pdf")); }));
    if (!mailer.isEmpty()) qputenv("MAILER", mailer);
}

// A print service that does not answer: the folder's pages have printed,
// and the window lives while the service is waited for under a window that
// names the file; Cancel there ends the folder print, which says so. A
// window closed meanwhile ends the wait first and closes, told nothing.
TEST_P(OutputTest, AFolderPrintWaitsForThePrintServiceWithTheWindowAlive) {
    const QString dir = freshDir(QStringLiteral("service"));
    const QString gate = dir + QStringLiteral("/gate");
    const QString asked = dir + QStringLiteral("/asked");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    FakeProgram hanging(QStringLiteral("lp"), 0, asked, QByteArray(), gate);
    const qint32 folder = folderWithTwoDocuments();
    QPointer<frmMainQV> w(&open(folder, tiffDoc));
    dialog.choice.printer = QStringLiteral("Office");

    prompt->answer(ui::vbOK, QStringLiteral("PrintFolder: Print - 32755 - Cancel was selected."));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    EXPECT_EQ(pdfPages(dialog.output), 2) << "the pages print first";
    QProgressDialog* wait = waitWindow();
    ASSERT_TRUE(wait) << "nothing says what is waited for";
    EXPECT_TRUE(wait->labelText().startsWith(QLatin1String("Waiting for the print service to take Letter (")))
        << wait->labelText().toStdString();
    EXPECT_GE(waitAlive(*w, asked), 20);
    EXPECT_FALSE(s().handover.ShowImageOnRowChange) << "the folder print is not over";
    EXPECT_TRUE(prompt->pending());
    EXPECT_TRUE(user::pressEscape(wait));
    ASSERT_TRUE(waitForBoxes(*prompt, 1));
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
    EXPECT_FALSE(openGate(gate)) << "lp still runs";

    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    ASSERT_TRUE(waitWindow());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(asked); }));
    ClosesSeen closes(w);
    user::closeBox(w);
    ASSERT_TRUE(waitUntil([&] { return !w || !w->isVisible(); })) << "the window stays";
    ASSERT_FALSE(closes.waits.isEmpty());
    EXPECT_EQ(closes.waits.last(), 0) << "the window closed while the print service was waited for";
    EXPECT_EQ(prompt->boxes().size(), 1);
    EXPECT_FALSE(openGate(gate)) << "lp still runs";
    EXPECT_EQ(desktop::waitsRunning(), 0);
    EXPECT_TRUE(s().handover.ShowImageOnRowChange);
}

// The pane says the desktop is opening the file until the desktop has said
// how that went: here that no program opens it.
TEST_P(OutputTest, AFileTheDesktopCannotOpenSaysSoInsteadOfShown) {
    const QString gate = freshDir(QStringLiteral("open")) + QStringLiteral("/gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    FakeProgram xdgOpen(QStringLiteral("xdg-open"), 3, QString(), QByteArray(), gate);
    const qint32 folder = folderWithTwoDocuments();
    frmMainQV& w = open(folder, tiffDoc);
    imageview::FileViewPane* pane = child<imageview::FileViewPane>(w, "WebBrowser1");
    pane->setExternalViewer(nullptr); // the desktop's xdg-open
    ASSERT_TRUE(user::click(child<QTableView>(w, "grdDocuments"), w.model().docs().index(1, 2)));
    ASSERT_TRUE(pane->isVisible());
    EXPECT_TRUE(
        pane->message().startsWith(QLatin1String("The desktop is opening this file in its own program")))
        << pane->message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return openGate(gate); }));
    EXPECT_TRUE(
        waitUntil([&] { return !pane->message().startsWith(QLatin1String("The desktop is opening")); }));
    EXPECT_TRUE(pane->message().startsWith(
        QLatin1String("The desktop could not open this file (no program is set up for it on this computer)")))
        << pane->message().toStdString();
    EXPECT_TRUE(pane->message().contains(QLatin1String("letter.pdf")));
}

TEST_P(OutputTest, DocumentPrintTakesThePageRangeAndCancelsSilently) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeTiff(folder, QStringLiteral("three.tif"), 3));
    frmMainQV& w = open(folder, doc);
    ASSERT_TRUE(w.pageDocument().isOpen());
    dialog.choice.firstPage = 2;
    dialog.choice.lastPage = 3;
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Document"}));
    EXPECT_EQ(dialog.pageCounts, QList<int>{3});
    EXPECT_EQ(pdfPages(dialog.output), 2);

    // Cancel while printing stops after the page on its way.
    QFile::remove(dialog.output);
    dialog.choice = {};
    print::setProgressWatcher([](QProgressDialog& p, int, int) { p.cancel(); });
    ASSERT_TRUE(pressButton(w, "Print"));
    EXPECT_LT(pdfPages(dialog.output), 3);
    print::setProgressWatcher({});

    dialog.accept = false;
    w.output().PrintDoc();
    EXPECT_TRUE(prompt->boxes().isEmpty());

    // Nothing shown: nothing to print.
    unload();
    frmMainQV& empty = open(addFolder());
    prompt->answer(ui::vbOK, QStringLiteral("No document to print."));
    empty.output().PrintDoc();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("No doc..."));
    prompt->answer(ui::vbOK, QStringLiteral("There is no folder to print."));
    child<QLineEdit>(empty, "Text1", 1)->clear();
    empty.output().PrintFolder();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Print Folder"));
}

// A 1-bit page prints as the viewer shows it: the marks saved in the file
// and those just drawn and not saved, in their screen colours (a red line
// and box, a highlight's colour over the paper with dark print still dark
// under it, a note on its fill), over the page kept as a lossless 1-bit
// image. Neither the stored file nor the marks on screen change.
TEST_P(OutputTest, PrintShowsTheMarksSavedOrNotOverTheOneBitPage) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    // 400 x 300 pixels: black corners (to find the page on the sheet) and a
    // black band, a line of print, across the middle.
    QImage page(400, 300, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    const auto black = [&page](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                page.setPixel(x, y, 1);
    };
    for (const QPoint& corner : {QPoint(0, 0), QPoint(390, 0), QPoint(0, 290), QPoint(390, 290)})
        black(QRect(corner, QSize(10, 10)));
    black(QRect(40, 140, 320, 20));
    page.setDotsPerMeterX(qRound(100 / 0.0254));
    page.setDotsPerMeterY(qRound(100 / 0.0254));

    // Saved earlier: a text and a note.
    imaging::PageAnnotations saved;
    imaging::Mark text;
    text.kind = imaging::MarkKind::Text;
    text.rect = QRect(40, 70, 150, 40);
    text.text = QStringLiteral("Paid");
    text.color = Qt::blue;
    imaging::Mark note;
    note.kind = imaging::MarkKind::Note;
    note.rect = QRect(220, 200, 140, 70);
    note.fillColor = QColor(255, 255, 160);
    note.text = QStringLiteral("see");
    saved.add(QStringLiteral("Annotations 1"), text);
    saved.add(QStringLiteral("Annotations 1"), note);
    const QString rel = core::GetDocFolder(s().link, folder) + QStringLiteral("/marked.tif");
    QDir().mkpath(QFileInfo(store + rel).absolutePath());
    {
        imaging::TiffFile f;
        f.appendImage(page);
        f.setAnnotations(1, saved);
        f.saveAs(store + rel);
    }
    addFileRow(doc, rel);
    QFile stored(store + rel);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();

    // Drawn now with the palette's tools, and not saved.
    frmMainQV& w = open(folder, doc);
    imageview::PageView& view = pageView(w);
    ASSERT_TRUE(user::chooseMenu(&main(), {"Annotation", "View Toolbox"}));
    ASSERT_TRUE(view.paletteVisible());
    const auto draw = [&](int tool, const QRect& r) {
        ASSERT_TRUE(
            user::click(view.palette()->findChild<QAbstractButton*>(QStringLiteral("tool%1").arg(tool))));
        ASSERT_TRUE(user::drawWithMouse(view.viewport(), view.toViewport(r.topLeft()).toPoint(),
                                        view.toViewport(r.bottomRight()).toPoint()));
    };
    draw(imageview::PageView::LineTool, QRect(QPoint(40, 40), QPoint(360, 40)));
    draw(imageview::PageView::HollowRectTool, QRect(QPoint(40, 200), QPoint(160, 270)));
    draw(imageview::PageView::HighlighterTool, QRect(QPoint(200, 120), QPoint(340, 180)));
    ASSERT_TRUE(w.pageDocument().isModified());
    const imaging::PageAnnotations shown = w.pageDocument().marks();

    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Document"}));
    ASSERT_EQ(pdfPages(dialog.output), 1);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before) << "the stored page is not changed";
    EXPECT_TRUE(w.pageDocument().isModified());
    EXPECT_EQ(w.pageDocument().marks(), shown);

    // The page went in as one 1-bit image; a highlight is the only other.
    QByteArray list;
    ASSERT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), dialog.output}, &list), 0);
    const QStringList images = QString::fromLatin1(list).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(images.size(), 2) << list.toStdString();
    // page num type width height color comp bpc enc ...
    const QStringList pageImage = images[0].simplified().split(QLatin1Char(' '));
    EXPECT_EQ(pageImage.mid(2, 7), (QStringList{"image", "400", "300", "gray", "1", "1", "image"}))
        << list.toStdString();

    // The sheet as pixels, and the page on it found by its black corners.
    QImage sheet;
    QRect found;
    const auto render = [&](const char* name) {
        const QString prefix =
            QFileInfo(dialog.output).absolutePath() + QLatin1Char('/') + QLatin1String(name);
        ASSERT_EQ(runTool(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                           QStringLiteral("-singlefile"), dialog.output, prefix}),
                  0);
        sheet = QImage(prefix + QStringLiteral(".png"));
        ASSERT_FALSE(sheet.isNull());
        const auto dark = [](QRgb c) { return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90; };
        found = QRect();
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x)
                if (dark(sheet.pixel(x, y))) found |= QRect(x, y, 1, 1);
        ASSERT_GT(found.width(), 100);
    };
    ASSERT_NO_FATAL_FAILURE(render("sheet"));
    const auto at = [&](int x, int y) {
        return sheet.pixel(found.left() + x * (found.width() - 1) / 399,
                           found.top() + y * (found.height() - 1) / 299);
    };
    const auto near = [](QRgb c, QColor want) {
        return qAbs(qRed(c) - want.red()) < 50 && qAbs(qGreen(c) - want.green()) < 50 &&
               qAbs(qBlue(c) - want.blue()) < 50;
    };
    const struct {
        const char* what;
        QPoint where;
        QColor colour;
    } spots[] = {
        {"the red line", {200, 40}, Qt::red},
        {"the red box's edge", {100, 201}, Qt::red},
        {"the highlight over the paper", {270, 127}, QColor(255, 255, 0)},
        {"the print under the highlight", {270, 150}, Qt::black},
        {"the print outside the highlight", {100, 150}, Qt::black},
        {"the note's fill", {240, 260}, QColor(255, 255, 160)},
        {"the paper", {300, 90}, Qt::white},
    };
    for (const auto& spot : spots) {
        const QRgb c = at(spot.where.x(), spot.where.y());
        EXPECT_TRUE(near(c, spot.colour))
            << spot.what << ": " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
    }
    // The saved text, in blue, somewhere in its box.
    bool blue = false;
    for (int y = 70; y < 110 && !blue; ++y)
        for (int x = 40; x < 190 && !blue; ++x)
            blue = near(at(x, y), Qt::blue);
    EXPECT_TRUE(blue) << "the saved text";

    // The group the user hides (the one drawn in now) is not printed; the
    // saved group still is.
    ASSERT_NE(s().handover.AnnotGroupName, QStringLiteral("Annotations 1"));
    ASSERT_TRUE(user::chooseMenu(&main(), {"Annotation", "Hide Annotations"}));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Document"}));
    ASSERT_NO_FATAL_FAILURE(render("hidden"));
    const struct {
        const char* what;
        QPoint where;
        QColor colour;
    } hidden[] = {
        {"the hidden red line", {200, 40}, Qt::white},
        {"the hidden red box's edge", {100, 201}, Qt::white},
        {"the hidden highlight", {270, 127}, Qt::white},
        {"the note of the group still shown", {240, 260}, QColor(255, 255, 160)},
    };
    for (const auto& spot : hidden) {
        const QRgb c = at(spot.where.x(), spot.where.y());
        EXPECT_TRUE(near(c, spot.colour))
            << spot.what << ": " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
    }
}

// Print Folder prints what the viewer shows and would show: the document on
// screen with the mark just drawn and not saved, asking nothing about it and
// leaving it unsaved on screen and the file as it was; and every page, grey
// and colour alike, at its own size and without loss, a grey one in grey.
TEST_P(OutputTest, FolderPrintShowsTheDocumentAsOnScreenAndEveryPageWithoutLoss) {
    const qint32 folder = addFolder();
    // Pixels a JPEG would change; no red in either page.
    QImage grey(301, 203, QImage::Format_Grayscale8);
    QImage colour(257, 199, QImage::Format_RGB32);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 7 + y * 13) % 256);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb(x % 101, (y * 11) % 256, (x * y) % 256));
    grey.setDotsPerMeterX(qRound(150 / 0.0254));
    grey.setDotsPerMeterY(qRound(150 / 0.0254));
    const auto storePage = [&](const QString& name, const QImage& page,
                               const imaging::PageAnnotations& marks = {}) {
        const QString rel = core::GetDocFolder(s().link, folder) + QLatin1Char('/') + name;
        imaging::TiffFile f;
        f.appendImage(page);
        if (!marks.groups.isEmpty()) f.setAnnotations(1, marks);
        f.saveAs(store + rel);
        return rel;
    };
    // The first page holds a red line saved in the group hidden below.
    imaging::PageAnnotations savedLine;
    imaging::Mark line;
    line.kind = imaging::MarkKind::Line;
    line.points = {QPoint(20, 50), QPoint(280, 50)};
    line.color = Qt::red;
    line.lineWidth = 4;
    savedLine.add(QStringLiteral("Annotations 1"), line);
    addFileRow(addDocument(folder), storePage(QStringLiteral("grey.tif"), grey, savedLine));
    const qint32 shownDoc = addDocument(folder);
    const QString shownFile = store + storePage(QStringLiteral("colour.tif"), colour);
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    addFileRow(shownDoc, QString(shownFile).remove(0, store.size()));
    const QByteArray before = bytes(shownFile);

    frmMainQV& w = open(folder, shownDoc);
    imageview::PageView& view = pageView(w);
    ASSERT_TRUE(user::chooseMenu(&main(), {"Annotation", "View Toolbox"}));
    ASSERT_TRUE(user::click(view.palette()->findChild<QAbstractButton*>(
        QStringLiteral("tool%1").arg(imageview::PageView::LineTool))));
    ASSERT_TRUE(user::drawWithMouse(view.viewport(), view.toViewport(QPointF(20, 100)).toPoint(),
                                    view.toViewport(QPointF(230, 100)).toPoint()));
    ASSERT_TRUE(w.pageDocument().isModified());
    const imaging::PageAnnotations drawn = w.pageDocument().marks();

    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w.pageDocument().isModified());
    EXPECT_EQ(w.pageDocument().marks(), drawn);
    EXPECT_EQ(w.model().docs().currentRow(), 1) << "the document with the unsaved mark stays on screen";
    EXPECT_EQ(bytes(shownFile), before);
    ASSERT_EQ(pdfPages(dialog.output), 2);

    // Each page one image of its own size, not a JPEG; the line is no image.
    QByteArray list;
    ASSERT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), dialog.output}, &list), 0);
    const QStringList images = QString::fromLatin1(list).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(images.size(), 2) << list.toStdString();
    const QImage pages[] = {grey, colour};
    for (int i = 0; i < 2; ++i) {
        // page num type width height color comp bpc enc ...
        const QStringList cells = images[i].simplified().split(QLatin1Char(' '));
        EXPECT_EQ(cells.mid(3, 2),
                  (QStringList{QString::number(pages[i].width()), QString::number(pages[i].height())}))
            << list.toStdString();
        EXPECT_EQ(cells.value(8), QStringLiteral("image")) << "Flate, not jpeg: " << list.toStdString();
        EXPECT_EQ(cells.value(5), i == 0 ? QStringLiteral("gray") : QStringLiteral("rgb"))
            << "a grey page stays grey: " << list.toStdString();
    }
    // And every pixel as it is in the file.
    const QString prefix = QFileInfo(dialog.output).absolutePath() + QStringLiteral("/img");
    ASSERT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), dialog.output, prefix}), 0);
    for (int i = 0; i < 2; ++i) {
        const QImage out =
            QImage(prefix + QStringLiteral("-00%1.png").arg(i)).convertToFormat(QImage::Format_RGB32);
        const QImage want = pages[i].convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(out.size(), want.size());
        int changed = 0;
        QPoint first;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (out.pixel(x, y) != want.pixel(x, y) && changed++ == 0) first = QPoint(x, y);
        EXPECT_EQ(changed, 0) << "page " << i + 1 << ", first at " << first.x() << "," << first.y() << ": "
                              << std::hex << out.pixel(first) << " for " << want.pixel(first);
    }

    // The unsaved red line is on the second sheet only.
    const auto redPixels = [&](int page) {
        const QString sheet = QFileInfo(dialog.output).absolutePath() + QStringLiteral("/sheet%1").arg(page);
        if (runTool(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                     QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                     QStringLiteral("-l"), QString::number(page), dialog.output, sheet}) != 0)
            return -1;
        const QImage img(sheet + QStringLiteral(".png"));
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                red += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        return red;
    };
    EXPECT_GT(redPixels(1), 20) << "the saved line";
    EXPECT_GT(redPixels(2), 20);

    // The group the user hid is printed neither from a file nor from the
    // document on screen.
    ASSERT_EQ(s().handover.AnnotGroupName, QStringLiteral("Annotations 1"));
    ASSERT_TRUE(user::chooseMenu(&main(), {"Annotation", "Hide Annotations"}));
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Folder"}));
    ASSERT_EQ(pdfPages(dialog.output), 2);
    EXPECT_EQ(redPixels(1), 0) << "the saved line of the hidden group";
    EXPECT_EQ(redPixels(2), 0) << "the drawn line of the hidden group";
}

TEST_P(OutputTest, DocumentPrintComesBackAfterAnEmptyFolder) {
    const qint32 empty = addFolder();
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeTiff(folder, QStringLiteral("one.tif"), 1));
    frmMainQV& w = open(empty);
    EXPECT_FALSE(child<QAction>(w, "mnuPrintDoc")->isEnabled());
    // The next folder's document is opened from the search or select window.
    s().handover.CurrentMainID = folder;
    workspaceView(w).LoadData(doc);
    ASSERT_TRUE(w.pageDocument().isOpen());
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Print", "Document"}));
    EXPECT_EQ(dialog.pageCounts, QList<int>{1});
}

TEST_P(OutputTest, HelpAboutAndViewerMedia) {
    QStringList opened;
    desktop::setHelperStarter([&opened](const QString& program, const QStringList& args, desktop::OnFailure) {
        opened << QStringList{program} + args;
        return true;
    });
    const QString help = freshDir(QStringLiteral("help")) + QStringLiteral("/Mirl2004.html");
    QFile(help).open(QIODevice::WriteOnly);
    windowhost::setHelpFile(help);
    int media = 0;
    registerDialog(QStringLiteral("frmViewMedia"), [&media] { return ++media, 0; });
    frmMainQV& w = open(addFolder());

    ASSERT_TRUE(user::chooseMenu(&main(), {"Help", "Help Topics"}));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("xdg-open"), help}));
    windowhost::setEdition(windowhost::Edition::Viewer);
    child<QAction>(w, "mnuHelpT")->trigger();
    EXPECT_EQ(opened.size(), 2);
    windowhost::setEdition(windowhost::Edition::Full);

    // A desktop without a browser set up: xdg-open starts, then fails.
    desktop::setHelperStarter({});
    {
        FakeProgram xdgOpen(QStringLiteral("xdg-open"), 3);
        prompt->answer(ui::vbOK,
                       QStringLiteral("could not be shown: no program is set up for it on this computer"));
        ASSERT_TRUE(user::chooseMenu(&main(), {"Help", "Help Topics"}));
        EXPECT_TRUE(waitForBoxes(*prompt, 1));
    }
    windowhost::setHelpFile({});

    child<QAction>(w, "mnuViewMedia")->trigger();
    EXPECT_EQ(media, 1);
    child<QAction>(w, "mnuAbout")->trigger();
    auto* about = main().findChild<QDialog*>(QStringLiteral("frmAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    about->close();
}

} // namespace

MIRL_DB_TEST_SUITE(OutputTest);

// A title names a file here and on the systems a mail goes to.
TEST(OutputFileNames, ATitleIsMadeSafeToNameAFile) {
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        {"Lease", "Lease"},         {"12/31/2024", "12-31-2024"},
        {"a\\b:c", "a-b-c"},        {"Why? <not> \"so\" |*", "Why_ _not_ _so_ __"},
        {"  ..hidden. ", "hidden"}, {"tab\tand\nline", "tab and line"},
        {"bell\x07", "bell_"},      {"../..", "-"},
        {"", "fallback"},           {" . ", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workspace::safeFileName(QString::fromUtf8(c.title), QStringLiteral("fallback")),
                  QString::fromUtf8(c.name))
            << c.title;
    EXPECT_EQ(workspace::safeFileName(QString(150, QLatin1Char('x')), {}).size(), 100);
}

} // namespace mirl::test

#include "OutputTest.moc"
