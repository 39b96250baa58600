// Starting a workflow from the workspace on both database kinds: the
// attachment choice, the template browser over a Maildir store, the role
// window with its address book, and the launch into the Outbox read back by
// Python's e-mail package; history rows, failed launches and missing files.

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MaildirStore.h"
#include "platform/settings/Registry.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/workflow/MailWindows.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workflow/MailAccounts.h"
#include "workflow/RegisterWindows.h"
#include "workflow/WorkflowClient.h"
#include "workflow/frmAddressBook.h"
#include "workflow/frmExchangeBrowse.h"
#include "workflow/frmFlowAttachment.h"
#include "workflow/frmRoles.h"
#include "workflow/frmStartProps.h"
#include "workspace/frmMainQV.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace mirl::test {

namespace {

using namespace mirl::workflow;
namespace user = mirl::test::user;

// The address book that SetUp writes as a vCard file, with six cards in all. "B" must match
// exactly Bob Baker and Bea Brown, in that order. The two "John Smith" cards share a name but
// differ in address. One card has no EMAIL line. Bob's card is version 4.0 and carries its EMAIL
// behind a group prefix, so the parser must accept both that form and the typed 3.0 form on Ann's
// card.
const char* const kVCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Archer\r\nN:Archer;Ann;;;\r\n"
    "EMAIL;TYPE=INTERNET:ann@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob Baker\r\nitem1.EMAIL:bob@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bea Brown\r\nEMAIL:bea@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Address\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:John Smith\r\nEMAIL:john@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:John Smith\r\nEMAIL:jsmith@example.net\r\nEND:VCARD\r\n";

// Builds a raw message with CRLF line endings. Its From, To and Date are fixed. It then adds the
// subject, the class header, the prompt header (only when a prompt is given), one option header
// per option and one role header per role, each in the order passed, and finally a blank line and
// a text/plain body. The class defaults to the template class. The browser test passes "IPM.Note"
// instead to show that other classes are left out of the list. With no roles, no role header is
// written and Start can enable at once.
QByteArray templateMail(const QString& subject, const QStringList& roles, const QStringList& options = {},
                        const QString& prompt = {}, const QString& cls = kTemplateClass) {
    QByteArray raw = "From: Designer <designer@example.org>\r\nTo: flows@example.org\r\n"
                     "Date: Mon, 01 Dec 2003 09:00:00 +0000\r\nSubject: " +
                     subject.toUtf8() + "\r\nX-Message-Class: " + cls.toUtf8() + "\r\n";
    if (!prompt.isEmpty()) raw += "X-Zidadov-Startup-Prompt: " + prompt.toUtf8() + "\r\n";
    for (const QString& o : options)
        raw += "X-Zidadov-Startup-Option: " + o.toUtf8() + "\r\n";
    for (const QString& r : roles)
        raw += "X-Zidadov-Role: " + r.toUtf8() + "\r\n";
    return raw + "Content-Type: text/plain\r\n\r\nA workflow template.\r\n";
}

// The messages as Python's e-mail package reads them (one interpreter for
// all: it takes a while to start).
QList<QJsonObject> pythonReads(const QStringList& files) {
    // For each file named after the script, the script parses the file with the default policy. It
    // collects each attachment's filename and the SHA-256 of its decoded content; text parts
    // decode to str and are encoded back to bytes first. It also collects the To addresses, the
    // class, the first option header (or ''), every role header, the stripped plain body and the
    // defect count. It prints one JSON array in argument order, so entry i belongs to files[i].
    static const char* const script = R"(
import email, email.policy, hashlib, json, sys
out = []
for f in sys.argv[1:]:
    m = email.message_from_binary_file(open(f, 'rb'), policy=email.policy.default)
    parts = []
    for p in m.iter_attachments():
        data = p.get_content()
        if isinstance(data, str): data = data.encode()
        parts.append({'fileName': p.get_filename(), 'sha256': hashlib.sha256(data).hexdigest()})
    body = m.get_body(('plain',))
    out.append({'subject': str(m['subject']), 'to': [a.addr_spec for a in m['to'].addresses] if m['to'] else [],
                'class': str(m['x-message-class']), 'option': str(m['x-zidadov-startup-option'] or ''),
                'roles': [str(r) for r in m.get_all('x-zidadov-role') or []],
                'body': body.get_content().strip() if body else None, 'parts': parts, 'defects': len(m.defects)})
print(json.dumps(out))
)";
    QProcess py;
    py.start(QStringLiteral("python3"),
             QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + files);
    // msLeft() bounds the wait by the time the suite still has, rather than by a fixed timeout.
    py.waitForFinished(test::msLeft());
    const QByteArray out = py.readAllStandardOutput();
    // On a non-zero exit, the interpreter's stderr goes into the failure message, so a parse error
    // in the script is visible.
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    QList<QJsonObject> messages;
    for (const QJsonValue& v : QJsonDocument::fromJson(out).array())
        messages << v.toObject();
    EXPECT_EQ(messages.size(), files.size());
    // Pads with empty objects after a short or unparsable output, so callers that index read[i]
    // still get an object. Its fields then read as empty values, and the size mismatch has already
    // been reported.
    while (messages.size() < files.size())
        messages << QJsonObject();
    return messages;
}

// Gives the file's SHA-256 as lowercase hex, the same form as Python's hexdigest(), so the two
// strings can be compared directly.
QString sha256(const QString& file) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// A Maildir whose writes can be made to fail.
class FlakyStore : public mail::MaildirStore {
public:
    using MaildirStore::MaildirStore;
    // When failAppend is set, it throws before delegating, so no file reaches the Maildir. The
    // failed-launch test expects the "Disk full" description to appear in the error prompt.
    QString append(const QString& folderId, const QByteArray& raw, bool seen) override {
        if (failAppend)
            throw MirlError(mail::err::StoreFailure, QStringLiteral("Maildir"), QStringLiteral("Disk full"));
        return MaildirStore::append(folderId, raw, seen);
    }
    // When failRead is set, listing a folder throws. The browser then reports the error and must
    // show an empty list.
    QStringList itemIds(const QString& folderId) override {
        if (failRead) throw MirlError(mail::err::StoreFailure, QStringLiteral("Maildir"), QStringLiteral("Unreadable"));
        return MaildirStore::itemIds(folderId);
    }
    // Both flags start false; each test that sets one clears it again before going on.
    bool failAppend = false;
    bool failRead = false;
};

} // namespace

class StartWorkflowTest : public WorkspaceTest {
protected:
    // The early return keeps a skipped or already failing base setup from touching a Maildir that
    // was never made. The store is named "Personal Folders", the text the browser shows for the
    // store node. The address book path is stored in the settings registry so that address-book
    // loading reads the vCard above. The LogEnabled and LogWF rights make launches write history
    // rows; one test turns LogWF off to show that nothing is recorded.
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        maildir = freshDir(QStringLiteral("maildir"));
        mailStore = std::make_shared<FlakyStore>(maildir, QStringLiteral("Personal Folders"));
        QFile book(freshDir(QStringLiteral("book")) + QStringLiteral("/contacts.vcf"));
        book.open(QIODevice::WriteOnly);
        book.write(kVCard);
        book.close();
        settings::Registry::set(settings::Hive::CurrentUser, QStringLiteral("Software\\Mirl 2004\\Mail"),
                                QStringLiteral("AddressBook"), book.fileName());
        // The lambda captures this, so every log-on gets a namespace holding this fixture's
        // current mailStore.
        setMailNamespaceFactory(
            [this] { return mail::MailNamespace(QStringLiteral("tester"), {mailStore}); });
        // The id returned here is the Flows folder that the templates are appended to and that the
        // browser steps open.
        flows = mailStore->createFolder(QString(), QStringLiteral("Flows"));
        workflow::registerWindows(registry);
        s().rights.LogEnabled = true;
        s().rights.LogWF = true;
    }
    void TearDown() override {
        // The factory is cleared before the base teardown, so nothing can reach a lambda that
        // points into this fixture after it is gone.
        setMailNamespaceFactory({});
        WorkspaceTest::TearDown();
    }

    QStringList history() {
        // Each row comes back with its columns joined by "|", as in "Function|MainID|DocID".
        // HistID order is the order in which the rows were written.
        return rows(QStringLiteral("select Funct, MainID, DocID from tblHistory order by HistID"));
    }

    // The Outbox messages' files.
    QStringList outbox() {
        QStringList files;
        // Messages sit in subdirectories of the Outbox folder, hence the recursive walk. The order
        // of the files returned is not fixed, so callers either expect one file or check every
        // file the same way.
        QDirIterator it(maildir + QStringLiteral("/.Outbox"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // Plays the browser as the user: opens the store, then the folder named
    // `folder`, clicks the template titled `title` and, with `ok`, OK.
    static void pickTemplate(frmExchangeBrowse& b, const QString& folder, const QString& title,
                             bool ok = true) {
        // The store is the first child of the first top-level item, and clicking it loads its
        // folders. A folder or title that is not found is simply not clicked. An empty title
        // therefore leaves no template chosen and OK off, which the text-fit test relies on with
        // ok false.
        QTreeWidgetItem* storeNode = b.tvFolder->topLevelItem(0)->child(0);
        user::click(b.tvFolder, storeNode);
        for (int i = 0; i < storeNode->childCount(); ++i)
            if (storeNode->child(i)->text(0) == folder) user::click(b.tvFolder, storeNode->child(i));
        for (int i = 0; i < b.lvItems->count(); ++i)
            if (b.lvItems->item(i)->text() == title) user::click(b.lvItems, b.lvItems->item(i));
        if (ok) user::click(b.btnResponse[0]);
    }
    static ScriptedModal::Step browse(const QString& title) {
        // Used as a queued step for the browser that Browse opens. It always looks in the Flows
        // folder created in SetUp.
        return [title](QDialog& d) {
            pickTemplate(static_cast<frmExchangeBrowse&>(d), QStringLiteral("Flows"), title);
        };
    }
    // The attachment window: option `kind` (0..2), then OK.
    static ScriptedModal::Step attach(int kind) {
        // The check confirms that clicking the option selected it before OK reads the choice.
        return [kind](QDialog& d) {
            auto& a = static_cast<frmFlowAttachment&>(d);
            clickMark(a.Option1[kind]);
            EXPECT_TRUE(a.Option1[kind]->isChecked());
            user::click(a.cmdOK);
        };
    }
    // The address book as the user fills it: the names typed on the "To"
    // line, then OK.
    static ScriptedModal::Step typeTo(const QString& names) {
        // The title check makes sure the step ran against the address book and not some other
        // dialog.
        return [names](QDialog& d) {
            auto& ab = static_cast<frmAddressBook&>(d);
            EXPECT_EQ(ab.windowTitle(), QStringLiteral("Global Address Book"));
            user::type(ab.txtTo, names);
            user::click(ab.cmdOK);
        };
    }
    // The role window: each role clicked, "To..." and its address-book step
    // (queued after this one), then OK.
    static ScriptedModal::Step assignEveryRole() {
        // Each "To..." click opens an address book that takes the next queued step. A caller must
        // therefore queue one address-book step per role, in list order, after this one.
        return [](QDialog& d) {
            auto& r = static_cast<frmRoles&>(d);
            for (int i = 0; i < r.RoleList->count(); ++i) {
                user::click(r.RoleList, r.RoleList->item(i));
                user::click(r.cmdTo);
            }
            user::click(r.cmdOK);
        };
    }

    // Scripts every workflow dialog: the attachment `kind` (0..2), template
    // `title`, the names typed in the address book for each role, the
    // description; `start` presses Start, else Cancel.
    void play(ScriptedModal& modal, int kind, const QString& title, const QStringList& recipients,
              const QString& description = "Review it", bool start = true) {
        // Steps are queued in the order the dialogs open: the attachment window, the start window,
        // the browser (opened by its Browse), then the role window and the address books. Roles is
        // clicked only when it is enabled, that is when the template has roles. recipients needs
        // one entry per role. For example, "Approval" with the single role "Approver" and {"Ann
        // Archer; Bob Baker"} queues one role step and one address-book step.
        modal.then(QStringLiteral("frmFlowAttachment"), attach(kind))
            .then(QStringLiteral("frmStartProps"),
                  [=](QDialog& d) {
                      auto& sp = static_cast<frmStartProps&>(d);
                      user::click(sp.cmdBrowse);
                      if (sp.cmdRoles->isEnabled()) user::click(sp.cmdRoles);
                      user::type(sp.txtWFDescription, description);
                      user::click(start ? sp.cmdStart : sp.cmdCancel);
                  })
            .then(QStringLiteral("frmExchangeBrowse"), browse(title));
        // With no recipients, no role or address-book steps are queued, which fits a template
        // without roles.
        if (recipients.isEmpty()) return;
        modal.then(QStringLiteral("frmRoles"), assignEveryRole());
        for (const QString& names : recipients)
            modal.then(QStringLiteral("frmAddressBook"), typeTo(names));
    }

    // The workspace's Workflow button as the user clicks it.
    static void clickToolButton(workspace::frmMainQV& ws, const QString& key) {
        // The button is looked up through the toolbar's widget for the named action, so the click
        // goes through the real toolbar. The assertion returns from this helper early when the
        // action has no widget there.
        QWidget* button = child<QToolBar>(ws, "Toolbar1")->widgetForAction(child<QAction>(ws, key));
        ASSERT_NE(button, nullptr) << key.toStdString();
        user::click(button);
    }

    QString maildir;
    // This is held as the derived type so that tests can reach failAppend and failRead.
    std::shared_ptr<FlakyStore> mailStore;
    // The id of the Flows folder, into which tests append their templates.
    QString flows;
};

MIRL_DB_TEST_SUITE(StartWorkflowTest);

// The three cases show the default choice: the document when its file exists, else the folder,
// else nothing. An empty folder enables neither and selects option 2. A document without a file
// enables only the folder and selects 1. A document with a file enables both and selects 0.
TEST_P(StartWorkflowTest, TheAttachmentChoiceFollowsWhatTheWorkspaceShows) {
    const qint32 empty = addFolder();
    const qint32 folder = addFolder();
    const qint32 noFile = addDocument(folder);
    const qint32 withFile = addDocument(folder);
    addFileRow(withFile, storeFile(folder, QStringLiteral("a.txt")));

    struct Case {
        qint32 mainID, docID;
        bool docOn, folderOn;
        int selected;
    };
    for (const Case& c : {Case{empty, 0, false, false, 2}, Case{folder, noFile, false, true, 1},
                          Case{folder, withFile, true, true, 0}}) {
        workspace::frmMainQV& ws = open(c.mainID, c.docID);
        // The window reads the workspace through this getter, so each case sees the folder and
        // document just opened.
        frmFlowAttachment w(s(), [&ws] { return &ws; });
        EXPECT_EQ(w.Option1[0]->isEnabled(), c.docOn) << c.docID;
        EXPECT_EQ(w.Option1[1]->isEnabled(), c.folderOn) << c.docID;
        EXPECT_TRUE(w.Option1[c.selected]->isChecked()) << c.docID;
    }

    // OK takes the kind; Cancel, and closing by the frame, keep it and cancel.
    frmFlowAttachment w(s(), [] { return nullptr; });
    // Keeps Qt from deleting this stack object when it closes, so it can be checked after close()
    // and destroyed normally.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    user::click(w.cmdOK);
    // With no workspace, the default is the none option, and OK stores "NONE".
    EXPECT_EQ(workflowState(s()).WFAttachKind, QStringLiteral("NONE"));
    EXPECT_EQ(w.result(), QDialog::Accepted);
    user::click(w.cmdCancel);
    EXPECT_EQ(w.result(), QDialog::Rejected);
    // The result is set to Accepted first, so the Rejected that follows can only come from closing
    // by the frame.
    w.setResult(QDialog::Accepted);
    w.show();
    w.close();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(workflowState(s()).WFAttachKind, QStringLiteral("NONE"));
}

TEST_P(StartWorkflowTest, TheBrowserListsOnlyTemplatesAndReadsAStoreOnce) {
    // Flows gets three messages, but only two are templates; the "IPM.Note" one must not be
    // listed. Archive holds one more template, and Empty is a root folder with none.
    mailStore->append(flows, templateMail(QStringLiteral("Approval"), {QStringLiteral("Approver")}), true);
    mailStore->append(
        flows, templateMail(QStringLiteral("Plain note"), {}, {}, {}, QStringLiteral("IPM.Note")), true);
    mailStore->append(flows, templateMail(QStringLiteral("Review"), {}), true);
    const QString sub = mailStore->createFolder(flows, QStringLiteral("Archive"));
    mailStore->append(sub, templateMail(QStringLiteral("Old"), {}), true);
    mailStore->createFolder(QString(), QStringLiteral("Empty"));

    WorkflowState& st = workflowState(s());
    // The browser reads the session from the state, so logging on must come first.
    st.MailSession = MailSession::logon();
    // A title set beforehand shows whether the browser writes results it should not.
    st.WFTemplateTitle = QStringLiteral("earlier");
    frmExchangeBrowse b(st);
    ASSERT_TRUE(b.loaded());
    QTreeWidgetItem* storeNode = b.tvFolder->topLevelItem(0)->child(0);
    EXPECT_EQ(storeNode->text(0), QStringLiteral("Personal Folders"));
    user::click(b.tvFolder, storeNode);
    const int folders = storeNode->childCount();
    // A second click on the store must not add its folders again.
    user::click(b.tvFolder, storeNode);
    EXPECT_EQ(storeNode->childCount(), folders);

    QTreeWidgetItem* flowNode = nullptr;
    for (int i = 0; i < storeNode->childCount(); ++i)
        if (storeNode->child(i)->text(0) == QLatin1String("Flows")) flowNode = storeNode->child(i);
    ASSERT_NE(flowNode, nullptr);
    // Two clicks on Flows give the same two templates and still one subfolder, so reloading
    // neither duplicates items nor lists non-templates.
    for (int twice = 0; twice < 2; ++twice) {
        user::click(b.tvFolder, flowNode);
        ASSERT_EQ(b.lvItems->count(), 2);
        EXPECT_EQ(b.lvItems->item(0)->text(), QStringLiteral("Approval"));
        EXPECT_EQ(b.lvItems->item(1)->text(), QStringLiteral("Review"));
        ASSERT_EQ(flowNode->childCount(), 1);
    }
    user::click(b.tvFolder, flowNode->child(0));
    ASSERT_EQ(b.lvItems->count(), 1);
    EXPECT_EQ(b.lvItems->item(0)->text(), QStringLiteral("Old"));
    // A folder without templates shows none, not the last folder's, whether
    // it is clicked or reached with the keys; so does one that cannot be read.
    QTreeWidgetItem* empty = nullptr;
    for (int i = 0; i < storeNode->childCount(); ++i)
        if (storeNode->child(i)->text(0) == QLatin1String("Empty")) empty = storeNode->child(i);
    ASSERT_NE(empty, nullptr);
    user::click(b.tvFolder, empty);
    EXPECT_EQ(b.lvItems->count(), 0);
    user::click(b.tvFolder, flowNode->child(0));
    ASSERT_EQ(b.lvItems->count(), 1);
    // above() gives a row's top edge, which decides between Up and Down. The loop reaches Empty by
    // keys alone, at most eight presses, to show that a change of current item, and not only a
    // click, clears the list.
    const auto above = [&](QTreeWidgetItem* n) { return b.tvFolder->visualItemRect(n).top(); };
    for (int i = 0; i < 8 && b.tvFolder->currentItem() != empty; ++i)
        user::press(b.tvFolder, above(b.tvFolder->currentItem()) > above(empty) ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_EQ(b.tvFolder->currentItem(), empty);
    EXPECT_EQ(b.lvItems->count(), 0);
    user::click(b.tvFolder, flowNode->child(0));
    ASSERT_EQ(b.lvItems->count(), 1);
    // A folder that cannot be read brings up the queued error box, and the list is emptied rather
    // than left showing Archive's item.
    mailStore->failRead = true;
    prompt->answer(ui::vbOK, QStringLiteral("Enumerate Folders Error"));
    user::click(b.tvFolder, flowNode);
    EXPECT_EQ(b.lvItems->count(), 0);
    mailStore->failRead = false;

    // Without a choice OK is off and Enter does nothing: the window and the
    // earlier results stay.
    EXPECT_FALSE(b.btnResponse[0]->isEnabled());
    // With nothing chosen, Enter neither closes the browser nor changes the earlier title.
    user::pressEnter(b.lvItems);
    EXPECT_TRUE(b.isVisible());
    EXPECT_EQ(st.WFTemplateTitle, QStringLiteral("earlier"));
    user::click(b.tvFolder, flowNode);
    user::click(b.lvItems, b.lvItems->item(1));
    EXPECT_TRUE(b.btnResponse[0]->isEnabled());
    user::click(b.tvFolder, storeNode); // a store click leaves the list, unselected
    EXPECT_EQ(b.lvItems->count(), 2);
    EXPECT_FALSE(b.btnResponse[0]->isEnabled());
    // A double click accepts. It stores the title, the store id and the template's id, which opens
    // to the same subject.
    user::doubleClick(b.lvItems, b.lvItems->item(1));
    EXPECT_EQ(st.WFTemplateTitle, QStringLiteral("Review"));
    EXPECT_EQ(st.WFTemplateStoreID, mailStore->storeId());
    EXPECT_EQ(mailStore->open(st.WFTemplateID).subject, QStringLiteral("Review"));
}

TEST_P(StartWorkflowTest, StartWaitsUntilEveryRoleHasResolvedRecipients) {
    // Two roles, two startup options and a prompt, so the start window has a label and a combo to
    // fill in and roles to resolve.
    mailStore->append(
        flows,
        templateMail(QStringLiteral("Approval"), {QStringLiteral("Author"), QStringLiteral("Approver")},
                     {QStringLiteral("Normal"), QStringLiteral("Urgent")}, QStringLiteral("Speed:")),
        true);
    WorkflowState& st = workflowState(s());
    frmStartProps sp(s(), [] { return nullptr; });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    // Before a template is chosen, both Start and the option combo are off.
    EXPECT_FALSE(sp.cmdStart->isEnabled());
    EXPECT_FALSE(sp.Combo1->isEnabled());
    {
        ScriptedModal modal;
        modal.then(QStringLiteral("frmExchangeBrowse"), browse(QStringLiteral("Approval")));
        user::click(sp.cmdBrowse);
    }
    EXPECT_EQ(sp.lblWFTemplateTitle->text(), QStringLiteral("Approval"));
    // The description defaults to the template's title, and the combo starts on the first option.
    EXPECT_EQ(sp.txtWFDescription->text(), QStringLiteral("Approval"));
    EXPECT_EQ(sp.lblStartupOption->text(), QStringLiteral("Speed:"));
    EXPECT_EQ(sp.Combo1->count(), 2);
    EXPECT_EQ(sp.Combo1->currentText(), QStringLiteral("Normal"));
    EXPECT_TRUE(sp.cmdRoles->isEnabled());
    // Start stays off while the roles have no recipients.
    EXPECT_FALSE(sp.cmdStart->isEnabled());

    // The role window is opened directly on the same state that the start window filled in.
    frmRoles r(st);
    ASSERT_EQ(r.RoleList->count(), 2);
    // "To..." waits for a role to be chosen.
    EXPECT_FALSE(r.cmdTo->isEnabled());
    user::click(r.RoleList, r.RoleList->item(0));
    EXPECT_TRUE(r.cmdTo->isEnabled());
    {
        ScriptedModal modal;
        // An unknown name resolves to nothing.
        modal.then(QStringLiteral("frmAddressBook"), typeTo(QStringLiteral("Nobody")));
        // "Nobody" matches no entry, so the resolve error box appears and the role stays without
        // recipients.
        prompt->answer(ui::vbOK,
                       QStringLiteral("Unable to resolve address for one or more specified recipients"));
        user::click(r.cmdTo);
        EXPECT_TRUE(r.DisplayName->text().isEmpty());
        // A name that stands for several entries ("B" is Bob and Bea) asks
        // which; cancelled, the book stays open, and leaving it shows nothing.
        modal.then(QStringLiteral("frmAddressBook"), [](QDialog& d) {
            auto& ab = static_cast<frmAddressBook&>(d);
            user::type(ab.txtTo, QStringLiteral("ann; B"));
            user::click(ab.cmdOK);
            EXPECT_TRUE(ab.isVisible());
            user::pressEscape(ab.txtTo);
        });
        modal.then(QStringLiteral("frmCheckNames"), [](QDialog& d) {
            auto& check = static_cast<frmCheckNames&>(d);
            ASSERT_EQ(check.lstMatches->topLevelItemCount(), 2);
            EXPECT_EQ(check.lstMatches->topLevelItem(0)->text(1), QStringLiteral("bob@example.org"));
            EXPECT_EQ(check.lstMatches->topLevelItem(1)->text(1), QStringLiteral("bea@example.org"));
            user::click(check.cmdCancel);
        });
        user::click(r.cmdTo);
        EXPECT_TRUE(r.DisplayName->text().isEmpty());
        // One name and one bare address, both found in the book, are shown by display name in the
        // order typed.
        modal.then(QStringLiteral("frmAddressBook"), typeTo(QStringLiteral("ann; bob@example.org")));
        user::click(r.cmdTo);
        EXPECT_EQ(r.DisplayName->text(), QStringLiteral("Ann Archer; Bob Baker"));
        // OK stays off while the second role has no recipients.
        EXPECT_FALSE(r.cmdOK->isEnabled());
        user::click(r.RoleList, r.RoleList->item(1));
        EXPECT_TRUE(r.DisplayName->text().isEmpty());
        // An address that is not in the book is still accepted as the second role's recipient, and
        // OK enables.
        modal.then(QStringLiteral("frmAddressBook"), typeTo(QStringLiteral("carl@example.net")));
        user::click(r.cmdTo);
    }
    EXPECT_TRUE(r.cmdOK->isEnabled());
    user::click(r.RoleList, r.RoleList->item(0));
    EXPECT_EQ(r.DisplayName->text(), QStringLiteral("Ann Archer; Bob Baker"));
    // The resolved list keeps the typed order: Ann first, then Bob.
    const QList<Recipient>& first = st.WFDocument->roles()[0].recipients.resolved();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[1].address, QStringLiteral("bob@example.org"));

    // Cancel leaves Start as it was; OK opens it.
    {
        ScriptedModal modal;
        // The window opens with no role chosen: "To..." waits for a click.
        modal.then(QStringLiteral("frmRoles"), [](QDialog& d) {
            auto& r = static_cast<frmRoles&>(d);
            user::bringToFront(&r);
            user::settle();
            EXPECT_TRUE(r.RoleList->hasFocus());
            EXPECT_FALSE(r.cmdTo->isEnabled());
            EXPECT_TRUE(r.DisplayName->text().isEmpty());
            user::click(r.RoleList, r.RoleList->item(1));
            EXPECT_TRUE(r.cmdTo->isEnabled());
            user::click(r.cmdCancel);
        });
        user::click(sp.cmdRoles);
        EXPECT_FALSE(sp.cmdStart->isEnabled());
        // One "Bea Brown" step for each of the template's two roles.
        modal.then(QStringLiteral("frmRoles"), assignEveryRole())
            .then(QStringLiteral("frmAddressBook"), typeTo(QStringLiteral("Bea Brown")))
            .then(QStringLiteral("frmAddressBook"), typeTo(QStringLiteral("Bea Brown")));
        user::click(sp.cmdRoles);
    }
    EXPECT_TRUE(sp.cmdStart->isEnabled());

    // An empty description is refused before anything is sent.
    user::type(sp.txtWFDescription, QString());
    user::press(sp.txtWFDescription, Qt::Key_Backspace);
    prompt->answer(ui::vbOK, QStringLiteral("The flow Description cannot be blank."));
    user::click(sp.cmdStart);
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(sp.cmdBrowse->isEnabled());
}

TEST_P(StartWorkflowTest, TheChosenEntryIsTheRecipientWhenTwoShareAName) {
    mailStore->append(flows, templateMail(QStringLiteral("Approval"), {QStringLiteral("Approver")}), true);
    const qint32 folder = addFolder();
    open(folder, addDocument(folder));
    // Each launch goes through the File menu and picks option 2 (no attachment). It chooses
    // "Approval" and hands its single role's address book to the given step.
    const auto launch = [&](const ScriptedModal::Step& book, const QString& description) {
        ScriptedModal modal;
        modal
            .then(QStringLiteral("frmFlowAttachment"), attach(2))
            .then(QStringLiteral("frmStartProps"),
                  [=](QDialog& d) {
                      auto& sp = static_cast<frmStartProps&>(d);
                      user::click(sp.cmdBrowse);
                      user::click(sp.cmdRoles);
                      user::type(sp.txtWFDescription, description);
                      user::click(sp.cmdStart);
                  })
            .then(QStringLiteral("frmExchangeBrowse"), browse(QStringLiteral("Approval")))
            .then(QStringLiteral("frmRoles"), assignEveryRole())
            .then(QStringLiteral("frmAddressBook"), book);
        user::chooseMenu(&main(), {QStringLiteral("File"), QStringLiteral("Start Workflow")});
    };
    // The second of two "John Smith" entries, chosen from the list.
    launch(
        [](QDialog& d) {
            auto& ab = static_cast<frmAddressBook&>(d);
            // The test takes list index 4 to be the second "John Smith" and asserts its address
            // before using it. "To..." then puts only the shared name on the line, so the entry
            // that was clicked must be what OK resolves.
            QTreeWidgetItem* second = ab.lstEntries->topLevelItem(4);
            ASSERT_TRUE(second && second->text(1) == QStringLiteral("jsmith@example.net"));
            user::click(ab.lstEntries, second);
            user::click(ab.cmdTo);
            EXPECT_EQ(ab.txtTo->text(), QStringLiteral("John Smith"));
            user::click(ab.cmdOK);
        },
        QStringLiteral("chosen"));
    // The name typed: the user is asked which of the two is meant.
    launch(
        [](QDialog& d) {
            auto& ab = static_cast<frmAddressBook&>(d);
            // A nested modal handles the check-names window that Enter opens inside the address
            // book. There, "john smith" in lower case matches both cards, and a double click on
            // the second one chooses it.
            ScriptedModal check;
            check.then(QStringLiteral("frmCheckNames"), [](QDialog& c) {
                auto& names = static_cast<frmCheckNames&>(c);
                ASSERT_EQ(names.lstMatches->topLevelItemCount(), 2);
                user::doubleClick(names.lstMatches, names.lstMatches->topLevelItem(1));
            });
            user::type(ab.txtTo, QStringLiteral("john smith"));
            user::pressEnter(ab.txtTo);
        },
        QStringLiteral("typed"));

    const QStringList files = outbox();
    ASSERT_EQ(files.size(), 2);
    // Both launches, through the list and through typing, must address the second card, and the
    // role header must carry its address.
    for (const QString& file : files) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const mail::MimeMessage m = mail::MimeMessage::parse(f.readAll());
        ASSERT_EQ(m.to.size(), 1) << m.subject.toStdString();
        EXPECT_EQ(m.to[0].name, QStringLiteral("John Smith"));
        EXPECT_EQ(m.to[0].address, QStringLiteral("jsmith@example.net"));
        EXPECT_EQ(m.headerValues(QStringLiteral("X-Zidadov-Role")),
                  QStringList{QStringLiteral("Approver: John Smith <jsmith@example.net>")});
    }
    // One "Workflow Sent" row per launch gives two rows.
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tblHistory where Funct = ?"),
                   {QStringLiteral("Desktop Client - Workflow Sent")}),
              QStringList{QStringLiteral("2")});
}

TEST_P(StartWorkflowTest, LaunchesForTheDocumentAndForTheFolderWriteTheOutboxMessage) {
    // One role and two options. The launch is expected to send the first option, "Normal", since
    // the steps never change the combo.
    mailStore->append(flows,
                      templateMail(QStringLiteral("Approval"), {QStringLiteral("Approver")},
                                   {QStringLiteral("Normal"), QStringLiteral("Urgent")}),
                      true);
    const qint32 folder = addFolder();
    const qint32 first = addDocument(folder);
    const qint32 second = addDocument(folder);
    const qint32 third = addDocument(folder);
    // A TIFF, a PDF with a non-ASCII name, and a text file whose stored copy is deleted next, so
    // the folder launch meets a missing file.
    addFileRow(first, storeTiff(folder, QStringLiteral("scan one.tif")));
    addFileRow(second, storeFile(folder, QStringLiteral("Übersicht.pdf"), "second file"));
    addFileRow(third, storeFile(folder, QStringLiteral("gone.txt"), "x"));
    // The stored file's path is the store root plus the document's ImagePath row.
    QFile::remove(store +
                  rows(QStringLiteral("select ImagePath from tblDocPath where DocID=?"), {third}).value(0));

    // The current document, the folder, nothing (with logging off). Each
    // message is moved aside to be read at the end.
    const QString sent = freshDir(QStringLiteral("sent"));
    // Each launch must leave exactly one Outbox message. Moving it aside keeps the next launch's
    // count and file apart from the earlier ones.
    const auto takeSent = [&](const QString& name) {
        EXPECT_EQ(outbox().size(), 1);
        QFile::rename(outbox().value(0), sent + QLatin1Char('/') + name);
        return sent + QLatin1Char('/') + name;
    };
    workspace::frmMainQV& ws = open(folder, first);
    {
        ScriptedModal modal;
        // Option 0 attaches the current document. The non-ASCII description checks that the
        // subject and body survive encoding.
        play(modal, 0, QStringLiteral("Approval"), {QStringLiteral("Ann Archer; Bob Baker")},
             QStringLiteral("Please approve ü"));
        user::chooseMenu(&main(), {QStringLiteral("File"), QStringLiteral("Start Workflow")});
    }
    const QString docMail = takeSent(QStringLiteral("doc.eml"));
    // The launch writes an access row and a sent row, both for the folder and the current
    // document. The sent row comes first in HistID order.
    const QString access =
        QStringLiteral("Desktop Client - Workflow Access|%1|%2").arg(folder).arg(s().handover.CurrentDocID);
    const QString sentRow =
        QStringLiteral("Desktop Client - Workflow Sent|%1|%2").arg(folder).arg(s().handover.CurrentDocID);
    EXPECT_EQ(history(), (QStringList{sentRow, access}));

    // The document whose file is missing is named and left out.
    {
        ScriptedModal modal;
        play(modal, 1, QStringLiteral("Approval"), {QStringLiteral("Bea Brown")});
        // The folder launch names the document whose file is missing, with its full path, in a
        // box, and goes on without it.
        prompt->answer(ui::vbOK,
                       QStringLiteral("not attached: document %1 (%2 is missing.).")
                           .arg(third)
                           .arg(store + rows(QStringLiteral("select ImagePath from tblDocPath where DocID=?"), {third})
                                            .value(0)));
        clickToolButton(ws, QStringLiteral("Workflow"));
    }
    const QString folderMail = takeSent(QStringLiteral("folder.eml"));
    // The folder launch adds its own two rows, making four.
    EXPECT_EQ(history().size(), 4);

    // With LogWF off, the third launch, which attaches nothing, writes no history rows, so the
    // count stays at four.
    s().rights.LogWF = false;
    {
        ScriptedModal modal;
        play(modal, 2, QStringLiteral("Approval"), {QStringLiteral("Bea Brown")});
        user::chooseMenu(&main(), {QStringLiteral("File"), QStringLiteral("Start Workflow")});
    }
    const QString noneMail = takeSent(QStringLiteral("none.eml"));
    EXPECT_EQ(history().size(), 4);

    // One interpreter run reads all three messages; read[i] belongs to the i-th file passed.
    const QList<QJsonObject> read = pythonReads({docMail, folderMail, noneMail});
    const QJsonObject& m = read[0];
    EXPECT_EQ(m[QStringLiteral("subject")].toString(), QStringLiteral("Please approve ü"));
    EXPECT_EQ(m[QStringLiteral("body")].toString(), QStringLiteral("Please approve ü"));
    EXPECT_EQ(m[QStringLiteral("class")].toString(), kFlowClass);
    EXPECT_EQ(m[QStringLiteral("option")].toString(), QStringLiteral("Normal"));
    EXPECT_EQ(m[QStringLiteral("to")].toArray(),
              (QJsonArray{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")}));
    EXPECT_EQ(
        m[QStringLiteral("roles")].toArray(),
        QJsonArray{QStringLiteral("Approver: Ann Archer <ann@example.org>; Bob Baker <bob@example.org>")});
    // Zero defects means Python parsed the message without repairing anything.
    EXPECT_EQ(m[QStringLiteral("defects")].toInt(), 0);
    const QString firstFile =
        store + rows(QStringLiteral("select ImagePath from tblDocPath where DocID=?"), {first}).value(0);
    // The single part keeps the original file name and hashes to the stored file's bytes.
    EXPECT_EQ(m[QStringLiteral("parts")].toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("fileName"), QStringLiteral("scan one.tif")},
                                      {QStringLiteral("sha256"), sha256(firstFile)}}}));

    // One part per document with a file, in list order.
    const QJsonArray parts = read[1][QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject()[QStringLiteral("fileName")].toString(), QStringLiteral("scan one.tif"));
    EXPECT_EQ(parts[1].toObject()[QStringLiteral("fileName")].toString(), QStringLiteral("Übersicht.pdf"));
    EXPECT_EQ(
        parts[1].toObject()[QStringLiteral("sha256")].toString(),
        QString::fromLatin1(QCryptographicHash::hash("second file", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(read[1][QStringLiteral("to")].toArray(), QJsonArray{QStringLiteral("bea@example.org")});

    // The message launched with option 2 carries no parts.
    EXPECT_TRUE(read[2][QStringLiteral("parts")].toArray().isEmpty());
}

TEST_P(StartWorkflowTest, AFailedLaunchIsReportedKeepsTheWindowOpenAndRecordsNoSending) {
    mailStore->append(flows, templateMail(QStringLiteral("Notice"), {}), true);
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeFile(folder, QStringLiteral("a.txt")));
    open(folder, doc);

    // The start window gets the open workspace, and the attachment kind is set on the state
    // directly, with no attachment window.
    frmStartProps sp(s(), [this] { return loaded(); });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    workflowState(s()).WFAttachKind = QStringLiteral("DOC");
    sp.show();
    {
        ScriptedModal modal;
        modal.then(QStringLiteral("frmExchangeBrowse"), browse(QStringLiteral("Notice")));
        user::click(sp.cmdBrowse);
    }
    // "Notice" has no roles, so choosing it enables Start at once.
    ASSERT_TRUE(sp.cmdStart->isEnabled()); // no roles: Start at once
    // Every append now throws. The queued box must carry the store's "Disk full" description.
    mailStore->failAppend = true;
    prompt->answer(ui::vbOK,
                   QStringLiteral("Launch Flow Error: -2147467259 occurred. Description: Disk full"));
    user::click(sp.cmdStart);
    // After the failure the window stays up with Start and Cancel on, and no history row is
    // written.
    EXPECT_TRUE(sp.isVisible());
    EXPECT_TRUE(sp.cmdStart->isEnabled());
    EXPECT_TRUE(sp.cmdCancel->isEnabled());
    EXPECT_TRUE(history().isEmpty());

    // The second try sends one message with the one attachment.
    mailStore->failAppend = false;
    // The retry sends one message with the document's single attachment and hides the window. It
    // writes only a "Workflow Sent" row, and the mail session is released afterwards.
    user::click(sp.cmdStart);
    EXPECT_FALSE(sp.isVisible());
    ASSERT_EQ(outbox().size(), 1);
    QFile f(outbox().value(0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(mail::MimeMessage::parse(f.readAll()).attachments.size(), 1);
    EXPECT_EQ(history(),
              QStringList{
                  QStringLiteral("Desktop Client - Workflow Sent|%1|%2").arg(folder).arg(s().handover.CurrentDocID)});
    EXPECT_FALSE(workflowState(s()).MailSession);
}

TEST_P(StartWorkflowTest, WithoutAMailStoreTheLogOnSaysTheClientIsMissing) {
    // Every log-on throws CantCreateObject, the case of a namespace with no mail store.
    setMailNamespaceFactory([]() -> mail::MailNamespace {
        throw MirlError(mirl::err::CantCreateObject, QStringLiteral("MailAccounts"),
                        QStringLiteral("No mail store."));
    });
    frmStartProps sp(s(), [] { return nullptr; });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    prompt->answer(ui::vbOK,
                   QStringLiteral("Please make sure Workflow Client is installed and configured properly."));
    // Browse turns the log-on failure into the box with the missing-client title, and Start stays
    // off.
    user::click(sp.cmdBrowse);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Missing Zidadov Client"));
    EXPECT_FALSE(sp.cmdStart->isEnabled());
}

TEST_P(StartWorkflowTest, TabTakesTheButtonsInTheirRowFromLeftToRight) {
    frmStartProps sp(s(), [] { return nullptr; });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    QList<QWidget*> buttons;
    // Walks the focus chain from Browse once around and keeps only push buttons. Browse itself is
    // the starting point and so is not among them.
    for (QWidget* w = sp.cmdBrowse->nextInFocusChain(); w != sp.cmdBrowse; w = w->nextInFocusChain())
        if (qobject_cast<QPushButton*>(w)) buttons << w;
    EXPECT_EQ(buttons, (QList<QWidget*>{sp.cmdRoles, sp.cmdStart, sp.cmdCancel}));
}

TEST_P(StartWorkflowTest, TheWindowsTextsFit) {
    // The long title and the single role give the browser and role windows real text to fit.
    mailStore->append(
        flows,
        templateMail(QStringLiteral("A template with a rather long title"), {QStringLiteral("Reviewer")}),
        true);
    WorkflowState& st = workflowState(s());
    expectTextsFit([this] { return new frmFlowAttachment(s(), [] { return nullptr; }); });
    expectTextsFit([this] { return new frmStartProps(s(), [] { return nullptr; }); });
    // The browser is logged on and opened at Flows with no template chosen, so its list has text
    // in it while OK stays unpressed.
    expectTextsFit([&] {
        st.MailSession = MailSession::logon();
        auto* b = new frmExchangeBrowse(st);
        pickTemplate(*b, QStringLiteral("Flows"), QString(), false);
        return b;
    });
    // The role window needs a document with a session and at least one role before it can be
    // built.
    st.WFDocument = std::make_shared<StartDocument>();
    st.WFDocument->setSession(MailSession::logon());
    st.WFDocument->roles().append(FlowRole{QStringLiteral("Reviewer"), {}});
    expectTextsFit([&] { return new frmRoles(st); });
    expectTextsFit(
        [] { return new frmAddressBook(AddressBook::load(), QStringLiteral("Global Address Book")); });
    // The check-names window is given the book's two "John Smith" matches, the longest list that
    // the vCard data produces for one name.
    expectTextsFit([] {
        const AddressBook book = AddressBook::load();
        return new frmCheckNames(QStringLiteral("John Smith"), book.matches(QStringLiteral("John Smith")));
    });
}

} // namespace mirl::test
