/*
 * Starts a workflow by mail. MailSession wraps a logged-on mail namespace and its address book.
 * RecipientList turns typed names into resolved addresses. StartDocument reads a template message,
 * gathers its roles, a chosen option and attachments, and then builds the outgoing message and
 * stores it. The order is: setTemplate, recipients added and resolved for each role, attachments
 * added, then launch, which composes the message and appends it to the first store's Outbox.
 * attachStoredFiles feeds a StartDocument with private copies of stored document files and lists
 * those it could not attach.
 */
#include "workflow/WorkflowClient.h"

#include "core/Session.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/StorePaths.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/mail/MimeWriter.h"
#include "workflow/MailAccounts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSysInfo>
#include <QUuid>

namespace mirl::workflow {

namespace {

const QString kWorkflowClientSource = QStringLiteral("StartDocument");

// A user name that is already a mail address is used as is. Otherwise the part before any '@' is
// joined to the machine's host name: "Jane Doe" on host pc1 gives "Jane_Doe@pc1" when
// isMailAddress refuses the blank.
QString senderAddress(const QString& user) {
    if (isMailAddress(user)) return user;
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) host = QStringLiteral("localhost");
    // An account name with blanks and the like still gives an address.
    QString local = user.section(QLatin1Char('@'), 0, 0);
    // Each character is tested on its own as the local part of "c@x", and one that fails becomes
    // '_'.
    for (QChar& c : local)
        if (!isMailAddress(QString(c) + QStringLiteral("@x"))) c = QLatin1Char('_');
    // An empty local part, from a user of "" or "@host", becomes "mirl".
    return (local.isEmpty() ? QStringLiteral("mirl") : local) + QLatin1Char('@') + host;
}

} // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<MailSession> MailSession::logon() {
    mail::MailNamespace ns = openMailNamespace();
    // Each store's top folders are listed once before the session is made; the lists are not kept
    // here.
    for (const auto& store : ns.stores())
        store->topFolders();
    return std::make_shared<MailSession>(std::move(ns), AddressBook::load());
}

mail::MimeMessage MailSession::getMessage(const QString& entryId, const QString& storeId) {
    mail::MailStore& store = ns_.storeOf(storeId);
    // Both ids are mapped to their stores and compared by identity, so an entry from a different
    // store is refused with NotFound rather than opened.
    if (&ns_.storeOf(entryId) != &store)
        throw MirlError(mail::err::NotFound, QStringLiteral("MailSession"),
                        QStringLiteral("The message is not in that store."));
    return store.open(entryId);
}

// ---------------------------------------------------------------------------

void RecipientList::addNames(const QString& text) {
    QList<Recipient> names;
    // Names are trimmed, blank entries are skipped, and addresses are left empty for resolve(): "
    // Ann ; ;Bob" gives Ann and Bob.
    for (const QString& n : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) names << Recipient{n.trimmed(), QString()};
    addRecipients(names);
}

void RecipientList::addRecipients(const QList<Recipient>& recipients) {
    // Replaces the whole list and drops any earlier resolution, so resolve() must run again before
    // resolved() is read.
    given_ = recipients;
    resolved_.clear();
}

QStringList RecipientList::names() const {
    QStringList out;
    for (const Recipient& r : given_)
        out << r.name;
    return out;
}

void RecipientList::resolve(const AddressBook& book) {
    QList<Recipient> out;
    for (const Recipient& given : given_) {
        // An entry that already has an address is kept as given, without a lookup.
        if (!given.address.isEmpty()) {
            out << given;
            continue;
        }
        const QList<Recipient> found = book.matches(given.name);
        // A name needs exactly one match in the book; none or several throws Unresolved. resolved_
        // is assigned only at the end, so a throw leaves it as it was.
        if (found.size() != 1)
            throw MirlError(err::Unresolved, QStringLiteral("Recipients"),
                            (found.isEmpty() ? QStringLiteral("The name \"%1\" matches no address.")
                                             : QStringLiteral("The name \"%1\" matches several addresses."))
                                .arg(given.name));
        out << found.first();
    }
    resolved_ = out;
}

// ---------------------------------------------------------------------------

void StartDocument::setTemplate(const QString& templateId) {
    if (!session_)
        throw MirlError(err::NoTemplate, kWorkflowClientSource,
                        QStringLiteral("The document has no mail session."));
    const mail::MimeMessage m = session_->ns().itemFromId(templateId);
    // A wrong message class throws before any field of the document changes.
    if (m.messageClass != kTemplateClass)
        throw MirlError(mirl::err::TypeMismatch, kWorkflowClientSource,
                        QStringLiteral("The message is no workflow template."));
    templateId_ = templateId;
    templateTitle_ = m.subject;
    const QStringList prompts = m.headerValues(QStringLiteral("X-Zidadov-Startup-Prompt"));
    // value(0) gives an empty prompt when the header is absent; only the first prompt is used.
    prompt_ = prompts.value(0);
    options_ = m.headerValues(QStringLiteral("X-Zidadov-Startup-Option"));
    // A new template drops the earlier option and roles. Each role starts with no recipients, and
    // roles with empty names are skipped.
    chosenOption_.clear();
    roles_.clear();
    for (const QString& r : m.headerValues(QStringLiteral("X-Zidadov-Role")))
        if (!r.isEmpty()) roles_.append(FlowRole{r, {}});
}

FlowAttachment& StartDocument::addAttachment() {
    // The returned reference points into the list and stays valid only until the next append.
    attachments_.append(FlowAttachment{});
    return attachments_.last();
}

QByteArray StartDocument::composeMessage() const {
    if (templateId_.isEmpty() || !session_)
        throw MirlError(err::NoTemplate, kWorkflowClientSource,
                        QStringLiteral("No workflow template was chosen."));
    QList<Recipient> to;
    QStringList roleHeaders;
    for (const FlowRole& role : roles_) {
        // Every role must have resolved recipients; one empty role throws before anything is
        // written.
        if (role.recipients.resolved().isEmpty())
            throw MirlError(err::NoTemplate, kWorkflowClientSource,
                            QStringLiteral("The role %1 has no recipients.").arg(role.name));
        QStringList people;
        for (const Recipient& r : role.recipients.resolved()) {
            people << (r.name == r.address ? r.address
                                           : r.name + QStringLiteral(" <") + r.address + QLatin1Char('>'));
            // Recipients are merged across roles by address, ignoring case. For example, role A
            // with x@y and role B with X@Y and z@w give To x@y and z@w, while each role header
            // still lists all of its own people.
            bool known = false;
            for (const Recipient& t : to)
                known = known || t.address.compare(r.address, Qt::CaseInsensitive) == 0;
            if (!known) to << r;
        }
        roleHeaders << role.name + QStringLiteral(": ") + people.join(QStringLiteral("; "));
    }

    // Written with GMime: every text from users, templates and files is
    // encoded where it needs it, so none can start a header of its own.
    mail::MimeWriter out;
    const QString user = session_->ns().currentUser();
    const QString from = senderAddress(user);
    checkMailAddress(from);
    // The display name is left empty when the user name already is the address.
    out.setFrom({user == from ? QString() : user, from});
    for (const Recipient& r : to) {
        checkMailAddress(r.address);
        out.addTo({r.name == r.address ? QString() : r.name, r.address});
    }
    out.setSubject(description_);
    out.setDate(QDateTime::currentDateTimeUtc());
    out.setMessageId(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral("@mirl.workflow"));
    out.addHeader("X-Message-Class", kFlowClass);
    out.addHeader("X-Zidadov-Template", templateTitle_);
    out.addHeader("X-Zidadov-Template-ID", templateId_);
    if (!chosenOption_.isEmpty()) out.addHeader("X-Zidadov-Startup-Option", chosenOption_);
    for (const QString& h : roleHeaders)
        out.addHeader("X-Zidadov-Role", h);
    out.setText(description_);

    QMimeDatabase types;
    for (const FlowAttachment& a : attachments_) {
        // Attachments without a path are skipped; the MIME type comes from QMimeDatabase for the
        // file.
        if (a.path.isEmpty()) continue;
        out.attachFile(a.path, types.mimeTypeForFile(a.path).name());
    }
    return out.toBytes();
}

QString StartDocument::launch() {
    const QByteArray raw = composeMessage();
    // Only the first store is used. Among top folders named Outbox in any case, the last one
    // listed wins, and one is created when none exists.
    mail::MailStore& store = *session_->ns().stores().first();
    QString outbox;
    for (const mail::FolderInfo& f : store.topFolders())
        if (f.name.compare(QLatin1String("Outbox"), Qt::CaseInsensitive) == 0) outbox = f.entryId;
    if (outbox.isEmpty()) outbox = store.createFolder(QString(), QStringLiteral("Outbox"));
    // The message is appended already marked seen; launch returns whatever the store's append
    // returns.
    return store.append(outbox, raw, /*seen=*/true);
}

// ---------------------------------------------------------------------------

WorkflowState& workflowState(core::Session& s) {
    return s.subsystems.get<WorkflowState>();
}

namespace {

bool present(const QVariant& v) {
    // Null values and empty-string values both count as absent.
    return !v.isNull() && !v.toString().isEmpty();
}

// Attaches the stored file `stored` below the store, opened through its
// folders, as a copy of this account's alone (the flow reads it when it is
// sent); "" when it is attached, else why not.
QString attach(core::Session& s, StartDocument& flow, const QString& stored) {
    if (stored.isEmpty()) return QStringLiteral("it has no stored file");
    QString why;
    // A blank ImageStoragePath leaves no file and no reason, which reads as "it has no stored
    // file".
    const OpenedFilePtr file = s.link.ImageStoragePath.trimmed().isEmpty()
                                   ? nullptr
                                   : core::openStoredFile(s.link.ImageStoragePath, stored, why);
    if (!file) return why.isEmpty() ? QStringLiteral("it has no stored file") : why;
    // The copy is named after the last part of the stored path after core::slashes; the flow
    // attaches the copy's path, not the stored one.
    core::PrivateCopy copy(*file, QFileInfo(core::slashes(stored)).fileName());
    copy.keep();
    FlowAttachment& a = flow.addAttachment();
    a.kind = 0;
    a.path = copy.path();
    return {};
}

} // namespace

QStringList attachStoredFiles(core::Session& s, core::WorkspaceView* view, const QString& kind,
                              StartDocument& flow) {
    QStringList missing;
    if (kind == QLatin1String("DOC")) {
        db::Recordset* rows = view ? &view->docPathRows() : nullptr;
        QString stored;
        // Only the current row is read, and only when the recordset is open, not empty and on a
        // record. Column 2 is preferred, then column 3.
        if (rows && rows->isOpen() && rows->recordCount() > 0 && !rows->bof() && !rows->eof()) {
            const QVariant image = rows->value(2), object = rows->value(3);
            if (present(image))
                stored = image.toString();
            else if (present(object))
                stored = object.toString();
        }
        // An empty `stored` still goes through attach(), so a missing file is reported rather than
        // skipped.
        const QString why = attach(s, flow, stored);
        if (!why.isEmpty()) missing << QStringLiteral("the current document (%1)").arg(why);
    } else if (kind == QLatin1String("FOLDER") && view) {
        db::Connection& conn = s.link.sharedConn();
        for (const qint32 docID : view->docIds()) {
            const db::Recordset rows = core::documentFileRows(conn, docID);
            // Only the first row's imagepath is used for each document.
            const QVariant image =
                rows.recordCount() > 0 ? rows.value(QStringLiteral("imagepath")) : QVariant();
            const QString why = attach(s, flow, present(image) ? image.toString() : QString());
            // Each failure is listed with its document id and reason, for example "document 42 (it
            // has no stored file)".
            if (!why.isEmpty()) missing << QStringLiteral("document %1 (%2)").arg(docID).arg(why);
        }
    }
    return missing;
}

} // namespace mirl::workflow
