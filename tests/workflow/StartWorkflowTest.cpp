// Starting a workflow from the workspace on both database kinds: the
// attachment choice, the template browser over a Maildir store, the role
// window with its address book, and the launch into the Outbox read back by
// Python's e-mail package; history rows, failed launches and missing files.

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MaildirStore.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalRunner.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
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
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace mirl::test {

namespace {

using namespace mirl::workflow;

const char* const kVCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Archer\r\nN:Archer;Ann;;;\r\n"
    "EMAIL;TYPE=INTERNET:ann@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob Baker\r\nitem1.EMAIL:bob@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bea Brown\r\nEMAIL:bea@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Address\r\nEND:VCARD\r\n";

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
    py.waitForFinished(60000);
    const QByteArray out = py.readAllStandardOutput();
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    QList<QJsonObject> messages;
    for (const QJsonValue& v : QJsonDocument::fromJson(out).array())
        messages << v.toObject();
    EXPECT_EQ(messages.size(), files.size());
    while (messages.size() < files.size())
        messages << QJsonObject();
    return messages;
}

QString sha256(const QString& file) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// A Maildir whose writes can be made to fail.
class FlakyStore : public mail::MaildirStore {
public:
    using MaildirStore::MaildirStore;
    QString append(const QString& folderId, const QByteArray& raw, bool seen) override {
        if (failAppend)
            throw MirlError(mail::err::StoreFailure, QStringLiteral("Maildir"), QStringLiteral("Disk full"));
        return MaildirStore::append(folderId, raw, seen);
    }
    bool failAppend = false;
};

} // namespace

class StartWorkflowTest : public WorkspaceTest {
protected:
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
        setMailNamespaceFactory(
            [this] { return mail::MailNamespace(QStringLiteral("tester"), {mailStore}); });
        flows = mailStore->createFolder(QString(), QStringLiteral("Flows"));
        workflow::registerWindows(registry);
        s().LogEnabled = true;
        s().LogWF = true;
    }
    void TearDown() override {
        ui::setModalHandler({});
        setMailNamespaceFactory({});
        WorkspaceTest::TearDown();
    }

    QStringList history() {
        return rows(QStringLiteral("select Funct, MainID, DocID from tblHistory order by HistID"));
    }

    // The Outbox messages' files.
    QStringList outbox() {
        QStringList files;
        QDirIterator it(maildir + QStringLiteral("/.Outbox"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // Plays the browser: opens the store, then the folder named `folder`,
    // picks the template titled `title`.
    static void pickTemplate(frmExchangeBrowse& b, const QString& folder, const QString& title,
                             bool ok = true) {
        QTreeWidgetItem* storeNode = b.tvFolder->topLevelItem(0)->child(0);
        b.tvFolderNodeClick(storeNode);
        for (int i = 0; i < storeNode->childCount(); ++i)
            if (storeNode->child(i)->text(0) == folder) b.tvFolderNodeClick(storeNode->child(i));
        for (int i = 0; i < b.lvItems->count(); ++i)
            if (b.lvItems->item(i)->text() == title) b.lvItems->item(i)->setSelected(true);
        if (ok) b.btnResponseClick(0);
    }

    // Plays every workflow dialog: the attachment `kind` (0..2), template
    // `title`, recipients per role (typed in the address book), the
    // description; `start` presses Start.
    void play(int kind, const QString& title, const QStringList& recipients,
              const QString& description = "Review it", bool start = true) {
        ui::setModalHandler([=, this](QDialog& d) -> int {
            if (auto* a = qobject_cast<frmFlowAttachment*>(&d)) {
                a->Option1[kind]->setChecked(true);
                a->cmdOKClick();
            } else if (auto* sp = qobject_cast<frmStartProps*>(&d)) {
                sp->cmdBrowseClick();
                if (sp->cmdRoles->isEnabled()) sp->cmdRolesClick();
                sp->txtWFDescription->setText(description);
                if (start && sp->cmdStart->isEnabled()) sp->cmdStartClick();
            } else if (auto* b = qobject_cast<frmExchangeBrowse*>(&d)) {
                pickTemplate(*b, QStringLiteral("Flows"), title);
            } else if (auto* r = qobject_cast<frmRoles*>(&d)) {
                for (int i = 0; i < r->RoleList->count(); ++i) {
                    r->RoleList->setCurrentRow(i);
                    r->cmdToClick();
                }
                if (r->cmdOK->isEnabled()) r->cmdOKClick();
            } else if (auto* ab = qobject_cast<frmAddressBook*>(&d)) {
                ab->txtTo->setText(recipients.value(typed++));
                return QDialog::Accepted;
            }
            return d.result();
        });
    }

    QString maildir;
    std::shared_ptr<FlakyStore> mailStore;
    QString flows;
    int typed = 0;
};

MIRL_DB_TEST_SUITE(StartWorkflowTest);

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
        frmFlowAttachment w(s(), [&ws] { return &ws; });
        EXPECT_EQ(w.Option1[0]->isEnabled(), c.docOn) << c.docID;
        EXPECT_EQ(w.Option1[1]->isEnabled(), c.folderOn) << c.docID;
        EXPECT_TRUE(w.Option1[c.selected]->isChecked()) << c.docID;
    }

    // OK takes the kind; Cancel, and closing by the frame, keep it and cancel.
    frmFlowAttachment w(s(), [] { return nullptr; });
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.cmdOKClick();
    EXPECT_EQ(workflowState(s()).WFAttachKind, QStringLiteral("NONE"));
    EXPECT_FALSE(s().DialogCancelled);
    w.cmdCancelClick();
    EXPECT_TRUE(s().DialogCancelled);
    s().DialogCancelled = false;
    w.show();
    w.close();
    EXPECT_TRUE(s().DialogCancelled);
    EXPECT_EQ(workflowState(s()).WFAttachKind, QStringLiteral("NONE"));
}

TEST_P(StartWorkflowTest, TheBrowserListsOnlyTemplatesAndReadsAStoreOnce) {
    mailStore->append(flows, templateMail(QStringLiteral("Approval"), {QStringLiteral("Approver")}), true);
    mailStore->append(
        flows, templateMail(QStringLiteral("Plain note"), {}, {}, {}, QStringLiteral("IPM.Note")), true);
    mailStore->append(flows, templateMail(QStringLiteral("Review"), {}), true);
    const QString sub = mailStore->createFolder(flows, QStringLiteral("Archive"));
    mailStore->append(sub, templateMail(QStringLiteral("Old"), {}), true);

    WorkflowState& st = workflowState(s());
    st.MailSession = MailSession::logon();
    st.WFTemplateTitle = QStringLiteral("earlier");
    frmExchangeBrowse b(st);
    ASSERT_TRUE(b.loaded());
    QTreeWidgetItem* storeNode = b.tvFolder->topLevelItem(0)->child(0);
    EXPECT_EQ(storeNode->text(0), QStringLiteral("Personal Folders"));
    b.tvFolderNodeClick(storeNode);
    const int folders = storeNode->childCount();
    b.tvFolderNodeClick(storeNode);
    EXPECT_EQ(storeNode->childCount(), folders);

    QTreeWidgetItem* flowNode = nullptr;
    for (int i = 0; i < storeNode->childCount(); ++i)
        if (storeNode->child(i)->text(0) == QLatin1String("Flows")) flowNode = storeNode->child(i);
    ASSERT_NE(flowNode, nullptr);
    for (int twice = 0; twice < 2; ++twice) {
        b.tvFolderNodeClick(flowNode);
        ASSERT_EQ(b.lvItems->count(), 2);
        EXPECT_EQ(b.lvItems->item(0)->text(), QStringLiteral("Approval"));
        EXPECT_EQ(b.lvItems->item(1)->text(), QStringLiteral("Review"));
        ASSERT_EQ(flowNode->childCount(), 1);
    }
    b.tvFolderNodeClick(flowNode->child(0));
    ASSERT_EQ(b.lvItems->count(), 1);
    EXPECT_EQ(b.lvItems->item(0)->text(), QStringLiteral("Old"));

    // OK without a choice keeps the window and the earlier results.
    prompt->answer(ui::vbOK, QStringLiteral("Please select a workflow template."));
    b.btnResponseClick(0);
    EXPECT_EQ(st.WFTemplateTitle, QStringLiteral("earlier"));
    b.tvFolderNodeClick(flowNode);
    b.lvItems->item(1)->setSelected(true);
    EXPECT_TRUE(b.btnResponse[0]->isEnabled());
    b.tvFolderNodeClick(storeNode); // a store click leaves the list, unselected
    EXPECT_EQ(b.lvItems->count(), 2);
    EXPECT_FALSE(b.btnResponse[0]->isEnabled());
    b.lvItems->item(1)->setSelected(true);
    b.lvItemsDblClick();
    EXPECT_EQ(st.WFTemplateTitle, QStringLiteral("Review"));
    EXPECT_EQ(st.WFTemplateStoreID, mailStore->storeId());
    EXPECT_EQ(mailStore->open(st.WFTemplateID).subject, QStringLiteral("Review"));
}

TEST_P(StartWorkflowTest, StartWaitsUntilEveryRoleHasResolvedRecipients) {
    mailStore->append(
        flows,
        templateMail(QStringLiteral("Approval"), {QStringLiteral("Author"), QStringLiteral("Approver")},
                     {QStringLiteral("Normal"), QStringLiteral("Urgent")}, QStringLiteral("Speed:")),
        true);
    WorkflowState& st = workflowState(s());
    frmStartProps sp(s(), [] { return nullptr; });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(sp.cmdStart->isEnabled());
    EXPECT_FALSE(sp.Combo1->isEnabled());
    ui::setModalHandler([this](QDialog& d) -> int {
        if (auto* b = qobject_cast<frmExchangeBrowse*>(&d))
            pickTemplate(*b, QStringLiteral("Flows"), "Approval");
        return d.result();
    });
    sp.cmdBrowseClick();
    EXPECT_EQ(sp.lblWFTemplateTitle->text(), QStringLiteral("Approval"));
    EXPECT_EQ(sp.txtWFDescription->text(), QStringLiteral("Approval"));
    EXPECT_EQ(sp.lblStartupOption->text(), QStringLiteral("Speed:"));
    EXPECT_EQ(sp.Combo1->count(), 2);
    EXPECT_EQ(sp.Combo1->currentText(), QStringLiteral("Normal"));
    EXPECT_TRUE(sp.cmdRoles->isEnabled());
    EXPECT_FALSE(sp.cmdStart->isEnabled());

    frmRoles r(st);
    ASSERT_EQ(r.RoleList->count(), 2);
    EXPECT_FALSE(r.cmdTo->isEnabled());
    QString typedText;
    bool dismiss = false;
    ui::setModalHandler([&](QDialog& d) -> int {
        auto& ab = dynamic_cast<frmAddressBook&>(d);
        EXPECT_EQ(ab.windowTitle(), QStringLiteral("Global Address Book"));
        ab.txtTo->setText(typedText);
        return dismiss ? QDialog::Rejected : QDialog::Accepted;
    });
    r.RoleList->setCurrentRow(0);
    EXPECT_TRUE(r.cmdTo->isEnabled());
    // An unknown name and an ambiguous one ("B" is Bob and Bea) resolve to nothing.
    for (const char* bad : {"Nobody", "ann; B"}) {
        typedText = QString::fromLatin1(bad);
        prompt->answer(ui::vbOK,
                       QStringLiteral("Unable to resolve address for one or more specified recipients"));
        r.cmdToClick();
        EXPECT_TRUE(r.DisplayName->text().isEmpty());
    }
    dismiss = true; // no message
    r.cmdToClick();
    dismiss = false;
    typedText = QStringLiteral("ann; bob@example.org");
    r.cmdToClick();
    EXPECT_EQ(r.DisplayName->text(), QStringLiteral("Ann Archer; Bob Baker"));
    EXPECT_FALSE(r.cmdOK->isEnabled());
    r.RoleList->setCurrentRow(1);
    EXPECT_TRUE(r.DisplayName->text().isEmpty());
    typedText = QStringLiteral("carl@example.net");
    r.cmdToClick();
    EXPECT_TRUE(r.cmdOK->isEnabled());
    r.RoleList->setCurrentRow(0);
    EXPECT_EQ(r.DisplayName->text(), QStringLiteral("Ann Archer; Bob Baker"));
    const QList<Recipient>& first = st.WFDocument->roles()[0].recipients.resolved();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[1].address, QStringLiteral("bob@example.org"));

    // Cancel leaves Start as it was; OK opens it.
    ui::setModalHandler(
        [](QDialog& d) -> int { return qobject_cast<frmRoles*>(&d) ? QDialog::Rejected : 0; });
    sp.cmdRolesClick();
    EXPECT_FALSE(sp.cmdStart->isEnabled());
    ui::setModalHandler([this](QDialog& d) -> int {
        if (auto* roles = qobject_cast<frmRoles*>(&d)) {
            for (int i = 0; i < 2; ++i) {
                roles->RoleList->setCurrentRow(i);
                roles->cmdToClick();
            }
            roles->cmdOKClick();
        } else if (auto* ab = qobject_cast<frmAddressBook*>(&d)) {
            ab->txtTo->setText(QStringLiteral("Bea Brown"));
            return QDialog::Accepted;
        }
        return d.result();
    });
    sp.cmdRolesClick();
    EXPECT_TRUE(sp.cmdStart->isEnabled());

    // An empty description is refused before anything is sent.
    sp.txtWFDescription->clear();
    prompt->answer(ui::vbOK, QStringLiteral("The flow Description cannot be blank."));
    sp.cmdStartClick();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(sp.cmdBrowse->isEnabled());
}

TEST_P(StartWorkflowTest, LaunchesForTheDocumentAndForTheFolderWriteTheOutboxMessage) {
    mailStore->append(flows,
                      templateMail(QStringLiteral("Approval"), {QStringLiteral("Approver")},
                                   {QStringLiteral("Normal"), QStringLiteral("Urgent")}),
                      true);
    const qint32 folder = addFolder();
    const qint32 first = addDocument(folder);
    const qint32 second = addDocument(folder);
    const qint32 third = addDocument(folder);
    addFileRow(first, storeTiff(folder, QStringLiteral("scan one.tif")));
    addFileRow(second, storeFile(folder, QStringLiteral("Übersicht.pdf"), "second file"));
    addFileRow(third, storeFile(folder, QStringLiteral("gone.txt"), "x"));
    QFile::remove(store +
                  rows(QStringLiteral("select ImagePath from tblDocPath where DocID=?"), {third}).value(0));

    // The current document, the folder, nothing (with logging off). Each
    // message is moved aside to be read at the end.
    const QString sent = freshDir(QStringLiteral("sent"));
    const auto takeSent = [&](const QString& name) {
        EXPECT_EQ(outbox().size(), 1);
        QFile::rename(outbox().value(0), sent + QLatin1Char('/') + name);
        return sent + QLatin1Char('/') + name;
    };
    workspace::frmMainQV& ws = open(folder, first);
    play(0, QStringLiteral("Approval"), {QStringLiteral("Ann Archer; Bob Baker")},
         QStringLiteral("Please approve ü"));
    ws.mnuWorkflow->trigger();
    const QString docMail = takeSent(QStringLiteral("doc.eml"));
    const QString access =
        QStringLiteral("Desktop Client - Workflow Access|%1|%2").arg(folder).arg(s().CurrentDocID);
    const QString sentRow =
        QStringLiteral("Desktop Client - Workflow Sent|%1|%2").arg(folder).arg(s().CurrentDocID);
    EXPECT_EQ(history(), (QStringList{sentRow, access}));

    // The document whose file is missing is named and left out.
    typed = 0;
    play(1, QStringLiteral("Approval"), {QStringLiteral("Bea Brown")});
    prompt->answer(ui::vbOK, QStringLiteral("not attached: document %1.").arg(third));
    ws.ButtonClick(QStringLiteral("Workflow"));
    const QString folderMail = takeSent(QStringLiteral("folder.eml"));
    EXPECT_EQ(history().size(), 4);

    s().LogWF = false;
    typed = 0;
    play(2, QStringLiteral("Approval"), {QStringLiteral("Bea Brown")});
    ws.mnuWorkflow->trigger();
    const QString noneMail = takeSent(QStringLiteral("none.eml"));
    EXPECT_EQ(history().size(), 4);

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
    EXPECT_EQ(m[QStringLiteral("defects")].toInt(), 0);
    const QString firstFile =
        store + rows(QStringLiteral("select ImagePath from tblDocPath where DocID=?"), {first}).value(0);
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

    EXPECT_TRUE(read[2][QStringLiteral("parts")].toArray().isEmpty());
}

TEST_P(StartWorkflowTest, AFailedLaunchIsReportedKeepsTheWindowOpenAndRecordsNoSending) {
    mailStore->append(flows, templateMail(QStringLiteral("Notice"), {}), true);
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeFile(folder, QStringLiteral("a.txt")));
    open(folder, doc);

    frmStartProps sp(s(), [this] { return loaded(); });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    workflowState(s()).WFAttachKind = QStringLiteral("DOC");
    ui::setModalHandler([this](QDialog& d) -> int {
        if (auto* b = qobject_cast<frmExchangeBrowse*>(&d))
            pickTemplate(*b, QStringLiteral("Flows"), "Notice");
        return d.result();
    });
    sp.show();
    sp.cmdBrowseClick();
    ASSERT_TRUE(sp.cmdStart->isEnabled()); // no roles: Start at once
    mailStore->failAppend = true;
    prompt->answer(ui::vbOK,
                   QStringLiteral("Launch Flow Error: -2147467259 occurred. Description: Disk full"));
    sp.cmdStartClick();
    EXPECT_TRUE(sp.isVisible());
    EXPECT_TRUE(sp.cmdStart->isEnabled());
    EXPECT_TRUE(sp.cmdCancel->isEnabled());
    EXPECT_TRUE(history().isEmpty());

    // The second try sends one message with the one attachment.
    mailStore->failAppend = false;
    sp.cmdStartClick();
    EXPECT_FALSE(sp.isVisible());
    ASSERT_EQ(outbox().size(), 1);
    QFile f(outbox().value(0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(mail::MimeMessage::parse(f.readAll()).attachments.size(), 1);
    EXPECT_EQ(history(),
              QStringList{
                  QStringLiteral("Desktop Client - Workflow Sent|%1|%2").arg(folder).arg(s().CurrentDocID)});
    EXPECT_FALSE(workflowState(s()).MailSession);
}

TEST_P(StartWorkflowTest, WithoutAMailStoreTheLogOnSaysTheClientIsMissing) {
    setMailNamespaceFactory([]() -> mail::MailNamespace {
        throw MirlError(mirl::err::CantCreateObject, QStringLiteral("MailAccounts"),
                        QStringLiteral("No mail store."));
    });
    frmStartProps sp(s(), [] { return nullptr; });
    sp.setAttribute(Qt::WA_DeleteOnClose, false);
    prompt->answer(ui::vbOK,
                   QStringLiteral("Please make sure Workflow Client is installed and configured properly."));
    sp.cmdBrowseClick();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Missing Zidadov Client"));
    EXPECT_FALSE(sp.cmdStart->isEnabled());
}

TEST_P(StartWorkflowTest, TheWindowsTextsFit) {
    mailStore->append(
        flows,
        templateMail(QStringLiteral("A template with a rather long title"), {QStringLiteral("Reviewer")}),
        true);
    WorkflowState& st = workflowState(s());
    expectTextsFit([this] { return new frmFlowAttachment(s(), [] { return nullptr; }); });
    expectTextsFit([this] { return new frmStartProps(s(), [] { return nullptr; }); });
    expectTextsFit([&] {
        st.MailSession = MailSession::logon();
        auto* b = new frmExchangeBrowse(st);
        pickTemplate(*b, QStringLiteral("Flows"), QString(), false);
        return b;
    });
    st.WFDocument = std::make_shared<StartDocument>();
    st.WFDocument->setSession(MailSession::logon());
    st.WFDocument->roles().append(FlowRole{QStringLiteral("Reviewer"), {}});
    expectTextsFit([&] { return new frmRoles(st); });
    expectTextsFit(
        [] { return new frmAddressBook(AddressBook::load(), QStringLiteral("Global Address Book")); });
}

} // namespace mirl::test
