// The workflow client without windows: the vCard address book and its
// resolution rules, reading a template, refusing a launch with an empty
// role, and a launch into the Outbox of an IMAP account.

#include "workflow/WorkflowClient.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MimeMessage.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/MaildirStore.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnv.h"
#include "workflow/AddressBook.h"
#include "cipher/PassPhrase.h"
#include "platform/settings/Registry.h"
#include "workflow/MailAccounts.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>

namespace mirl::test {

namespace {

using namespace mirl::workflow;

QByteArray flowTemplate(const QString& subject) {
    return "From: d@example.org\r\nSubject: " + subject.toUtf8() +
           "\r\nX-Message-Class: IPM.Zidadov.Flow.Template\r\nX-Zidadov-Startup-Prompt: Speed:\r\n"
           "X-Zidadov-Startup-Option: Normal\r\nX-Zidadov-Startup-Option: Urgent\r\n"
           "X-Zidadov-Role: Author\r\nX-Zidadov-Role: Approver\r\nContent-Type: "
           "text/plain\r\n\r\nTemplate\r\n";
}

TEST(AddressBookTest, CardsResolveByNameAddressOrAUniqueBeginning) {
    // Folded lines, escapes, a card with N only, grouped properties, a card
    // without an address (left out), CRLF and LF line ends.
    const AddressBook book = AddressBook::parseVCard(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  Archer\r\nEMAIL;TYPE=work:ann@example.org\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:4.0\nN:Baker;Bob;;;\nitem1.EMAIL:mailto:bob@example.org\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Smith\\, Bea\nEMAIL:bea@example.org\nEMAIL:other@example.org\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Nobody\nEND:VCARD\n");
    ASSERT_EQ(book.entries().size(), 3);
    EXPECT_EQ(book.entries()[0].name, QStringLiteral("Ann Archer"));
    EXPECT_EQ(book.entries()[1].name, QStringLiteral("Bob Baker"));
    EXPECT_EQ(book.entries()[1].address, QStringLiteral("bob@example.org"));
    EXPECT_EQ(book.entries()[2].name, QStringLiteral("Smith, Bea"));
    EXPECT_EQ(book.entries()[2].address, QStringLiteral("bea@example.org"));

    const struct {
        const char* typed;
        const char* address; // nullptr = unresolved
    } cases[] = {
        {"ann archer", "ann@example.org"},
        {"BOB@example.org", "bob@example.org"},
        {" Smi ", "bea@example.org"},
        {"carl@example.net", "carl@example.net"},
        {"Nobody", nullptr},
        {"", nullptr},
        {"carl", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = book.resolve(QString::fromUtf8(c.typed));
        if (!c.address) {
            EXPECT_FALSE(r) << c.typed;
        } else {
            ASSERT_TRUE(r) << c.typed;
            EXPECT_EQ(r->address, QString::fromLatin1(c.address)) << c.typed;
        }
    }
    const AddressBook two = AddressBook::parseVCard("BEGIN:VCARD\nFN:Bob A\nEMAIL:a@x\nEND:VCARD\n"
                                                    "BEGIN:VCARD\nFN:Bob B\nEMAIL:b@x\nEND:VCARD\n"
                                                    "BEGIN:VCARD\nFN:Bob B\nEMAIL:c@x\nEND:VCARD\n");
    EXPECT_FALSE(two.resolve(QStringLiteral("Bob"))); // ambiguous
    // One full name on two cards names both; their addresses tell them apart.
    EXPECT_FALSE(two.resolve(QStringLiteral("bob b")));
    ASSERT_EQ(two.matches(QStringLiteral("bob b")).size(), 2);
    EXPECT_EQ(two.matches(QStringLiteral("bob b"))[1].address, QStringLiteral("c@x"));
    EXPECT_EQ(two.resolve(QStringLiteral("c@x"))->name, QStringLiteral("Bob B"));

    // A role keeps the entry it was given; a bare name that names both is refused.
    RecipientList list;
    list.addRecipients({two.entries()[2]});
    list.resolve(two);
    ASSERT_EQ(list.resolved().size(), 1);
    EXPECT_EQ(list.resolved()[0].address, QStringLiteral("c@x"));
    list.addNames(QStringLiteral("Bob B"));
    EXPECT_THROW(list.resolve(two), MirlError);
    EXPECT_TRUE(list.resolved().isEmpty());
}

TEST(StartDocumentTest, ReadsTheTemplateAndRefusesARoleWithoutRecipients) {
    auto store =
        std::make_shared<mail::MaildirStore>(freshDir(QStringLiteral("maildir")), QStringLiteral("Mail"));
    const QString id = store->append(mail::inboxId(*store), flowTemplate(QStringLiteral("Approval")), true);
    const QString note =
        store->append(mail::inboxId(*store), simpleMail("Note", "a", QDateTime::currentDateTimeUtc()), true);
    auto session =
        std::make_shared<MailSession>(mail::MailNamespace(QStringLiteral("me"), {store}), AddressBook());

    StartDocument doc;
    EXPECT_THROW(doc.launch(), MirlError); // no template yet
    doc.setSession(session);
    try {
        doc.setTemplate(note);
        ADD_FAILURE() << "a plain message taken for a template";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), 13);
    }
    doc.setTemplate(id);
    EXPECT_EQ(doc.startupPrompt(), QStringLiteral("Speed:"));
    EXPECT_EQ(doc.startupOptionCount(), 2);
    EXPECT_EQ(doc.startupOption(2), QStringLiteral("Urgent"));
    ASSERT_EQ(doc.roles().size(), 2);
    EXPECT_EQ(doc.roles()[1].name, QStringLiteral("Approver"));

    doc.roles()[0].recipients.addNames(QStringLiteral("a@example.org"));
    doc.roles()[0].recipients.resolve(session->addressBook());
    try {
        doc.launch();
        ADD_FAILURE() << "launched with an empty role";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), workflow::err::NoTemplate);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Approver")));
    }
    // Handing a role new names replaces the earlier ones.
    doc.roles()[0].recipients.addNames(QStringLiteral("b@example.org; c@example.org"));
    EXPECT_EQ(doc.roles()[0].recipients.names().size(), 2);
    EXPECT_TRUE(doc.roles()[0].recipients.resolved().isEmpty());
}

TEST(MailSettings, StoresTemplatesTheAddressBookAndTheImapPasswordComeFromTheUsersMailGroup) {
    // A Maildir and a template made by hand, as a site sets them up: the
    // template is a plain message file in a folder's cur directory.
    const QString maildir = freshDir(QStringLiteral("Maildir"));
    for (const char* sub : {"cur", "new", "tmp", ".Flows/cur", ".Flows/new", ".Flows/tmp"})
        ASSERT_TRUE(QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub)));
    QFile flow(maildir + QStringLiteral("/.Flows/cur/approval.eml"));
    ASSERT_TRUE(flow.open(QIODevice::WriteOnly));
    flow.write(flowTemplate(QStringLiteral("Approval")));
    flow.close();
    const QString book = freshDir(QStringLiteral("book")) + QStringLiteral("/contacts.vcf");
    QFile cards(book);
    ASSERT_TRUE(cards.open(QIODevice::WriteOnly));
    cards.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Archer\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    cards.close();
    const QString mail = QStringLiteral("Software\\Mirl 2004\\Mail");
    using settings::Hive;
    settings::Registry::set(Hive::CurrentUser, mail, QStringLiteral("MaildirPath"), maildir);
    settings::Registry::set(Hive::CurrentUser, mail, QStringLiteral("MaildirName"), QStringLiteral("Office"));
    settings::Registry::set(Hive::CurrentUser, mail, QStringLiteral("AddressBook"), book);

    const std::shared_ptr<MailSession> session = MailSession::logon();
    ASSERT_EQ(session->ns().stores().size(), 1);
    mail::MailStore& store = *session->ns().stores().first();
    EXPECT_EQ(store.displayName(), QStringLiteral("Office"));
    QString flows;
    for (const mail::FolderInfo& f : store.topFolders())
        if (f.name == QLatin1String("Flows")) flows = f.entryId;
    ASSERT_FALSE(flows.isEmpty());
    ASSERT_EQ(store.itemIds(flows).size(), 1);
    StartDocument doc;
    doc.setSession(session);
    doc.setTemplate(store.itemIds(flows).first());
    EXPECT_EQ(doc.roles().size(), 2);
    ASSERT_EQ(session->addressBook().entries().size(), 1);
    EXPECT_EQ(session->addressBook().entries()[0].address, QStringLiteral("ann@example.org"));

    // "Mirl2004 --store-imap-password" with the password piped in stores it
    // enciphered, in a file only its owner reads.
    char program[] = "Mirl2004";
    char option[] = "--store-imap-password";
    char* argv[] = {program, option, nullptr};
    const int code =
        withInput(QStringLiteral("pässwörd\n").toUtf8(), [&] { return storeImapPasswordCommand(2, argv); });
    ASSERT_EQ(code, 0);
    const QString stored = settings::Registry::get(Hive::CurrentUser, mail, QStringLiteral("ImapPassword"));
    EXPECT_FALSE(stored.contains(QStringLiteral("pässwörd")));
    EXPECT_EQ(cipher::decipherStored(stored), QStringLiteral("pässwörd"));
    EXPECT_EQ(QFile::permissions(mailSettingsFile()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(StartDocumentTest, ALaunchLandsInTheOutboxOfAnImapAccount) {
    const auto account = testImapAccount();
    if (!account) GTEST_SKIP() << "no IMAP test server";
    auto store = std::make_shared<mail::ImapStore>(*account);
    const QString templates =
        store->createFolder(QString(), QStringLiteral("Flows %1").arg(QDateTime::currentMSecsSinceEpoch()));
    const QString id = store->append(templates, flowTemplate(QStringLiteral("Approval")), true);
    setMailNamespaceFactory([store] { return mail::MailNamespace(QStringLiteral("me"), {store}); });
    std::shared_ptr<MailSession> session = MailSession::logon();
    setMailNamespaceFactory({});

    const QString file = freshDir(QStringLiteral("files")) + QStringLiteral("/page.tif");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, '\x01'));
    f.close();

    StartDocument doc;
    doc.setSession(session);
    doc.setTemplate(id);
    for (FlowRole& r : doc.roles()) {
        r.recipients.addNames(QStringLiteral("x@example.org"));
        r.recipients.resolve(session->addressBook());
    }
    doc.setDescription(QStringLiteral("Sent over IMAP"));
    doc.addAttachment().path = file;
    doc.addAttachment(); // no file: no part
    const QString sent = doc.launch();
    bool outbox = false;
    for (const mail::FolderInfo& fi : store->topFolders())
        outbox = outbox || (fi.name == QLatin1String("Outbox") && sent.startsWith(fi.entryId));
    EXPECT_TRUE(outbox) << sent.toStdString();
    const mail::MimeMessage m = store->open(sent);
    EXPECT_EQ(m.subject, QStringLiteral("Sent over IMAP"));
    EXPECT_EQ(m.messageClass, kFlowClass);
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments[0].fileName, QStringLiteral("page.tif"));
    EXPECT_EQ(m.attachments[0].bytes(), QByteArray(5000, '\x01'));
}

} // namespace

} // namespace mirl::test

namespace mirl::workflow {
namespace {

// Addresses come from a file: one with a line break (an escaped "\n" in
// EMAIL) or another control character never reaches a header, and one
// that is not ASCII keeps its characters instead of turning into "?".
TEST(AddressBookTest, AddressesAreCheckedAndEncodedForTheHeader) {
    const AddressBook book = AddressBook::parseVCard(
        "BEGIN:VCARD\nFN:Eve\nEMAIL:eve@example.org\\nBcc: all@example.org\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Tab\nEMAIL:tab\t@example.org\nEMAIL:tab@example.org\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Zoë Ünal\\nBcc: all@example.org\nEMAIL:zoë@bücher.example\nEND:VCARD\n");
    ASSERT_EQ(book.entries().size(), 2);
    EXPECT_EQ(book.entries()[0].address, QStringLiteral("tab@example.org"));
    // The header is ASCII but for the local part, on one line, and reads
    // back as the entry (the domain in its IDNA form).
    const QByteArray zoe = mailboxHeader(book.entries()[1]);
    EXPECT_FALSE(zoe.contains('\n')) << zoe.toStdString();
    EXPECT_TRUE(zoe.endsWith(QStringLiteral("<zoë@xn--bcher-kva.example>").toUtf8())) << zoe.toStdString();
    const mail::MimeMessage read = mail::MimeMessage::parse("To: " + zoe + "\r\n\r\n");
    ASSERT_EQ(read.to.size(), 1);
    EXPECT_EQ(read.to[0].name, QStringLiteral("Zoë Ünal\nBcc: all@example.org"));
    // Refused: what breaks the header, and what the mail reader would read
    // back as no address or as another one (an address book drops those).
    for (const char* bad : {"a@b\r\nBcc: c@d", "a@b\x01", "a b@c", "<a@b>", "a@b,c@d", "a@@b", "@b", "a@"})
        EXPECT_NE(test::errorOf([&] { mailboxHeader({QStringLiteral("X"), QString::fromLatin1(bad)}); }), 0) << bad;
    for (const char* bad : {".@e", "a.@e", ".a@e", "a..b@e", "a@.e", "a@e..f", "a@e.", "a@xn--a.example"}) {
        EXPECT_NE(test::errorOf([&] { mailboxHeader({QStringLiteral("X"), QString::fromLatin1(bad)}); }), 0) << bad;
        EXPECT_TRUE(AddressBook::parseVCard("BEGIN:VCARD\nFN:X\nEMAIL:" + QByteArray(bad) + "\nEND:VCARD\n")
                        .entries()
                        .isEmpty())
            << bad;
    }
    for (const char* good : {"a.b@e.example", "o'brien+tag@example.org", "x-y_z@a-b.example", "#!$%&*/=?^`{|}~@e"}) {
        const mail::MimeMessage back =
            mail::MimeMessage::parse("To: " + mailboxHeader({QStringLiteral("X"), QString::fromLatin1(good)}) + "\r\n\r\n");
        ASSERT_EQ(back.to.size(), 1) << good;
        EXPECT_EQ(back.to[0].address, QString::fromLatin1(good));
    }
    EXPECT_FALSE(book.resolve(QStringLiteral("x@y\nBcc: z@w")));
}

// Cards as older address books write them: a quoted-printable name (2.1,
// its lines broken with "="), and names in a character set the card names.
TEST(AddressBookTest, QuotedPrintableAndNamedCharacterSetsAreDecoded) {
    QByteArray cards = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg\r\n"
                       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B6rg M=C3=BC=\r\nller\r\n"
                       "EMAIL;INTERNET:joerg@example.org\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Gr=FCn;Ren=E9\r\n"
                       "EMAIL:rene@example.org\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=Windows-1252:";
    cards += "Fran\xe7ois \x93" "Fran\x94 L\xe9vy\r\nEMAIL:francois@example.org\r\nEND:VCARD\r\n";
    const AddressBook book = AddressBook::parseVCard(cards);
    ASSERT_EQ(book.entries().size(), 3);
    EXPECT_EQ(book.entries()[0].name, QStringLiteral("Jörg Müller"));
    EXPECT_EQ(book.entries()[1].name, QStringLiteral("René Grün"));
    EXPECT_EQ(book.entries()[2].name, QStringLiteral("François \u201cFran\u201d Lévy"));
    EXPECT_EQ(book.resolve(QStringLiteral("jörg")).value_or(Recipient{}).address, QStringLiteral("joerg@example.org"));
}

} // namespace
} // namespace mirl::workflow
