#include "workflow/WorkflowClient.h"

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "workflow/MailAccounts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

namespace mirl::workflow {

namespace {

const QString kSource = QStringLiteral("StartDocument");

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray b = data.toBase64();
    QByteArray out;
    out.reserve(b.size() + b.size() / 38 + 2);
    for (int i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

// filename="a.pdf", or the RFC 2231 form for other names.
QByteArray fileNameParam(const char* param, const QString& name) {
    if (plainAscii(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\')))
        return QByteArray(param) + "=\"" + name.toLatin1() + '"';
    return QByteArray(param) + "*=UTF-8''" + QUrl::toPercentEncoding(name);
}

QString senderAddress(const QString& user) {
    if (isMailAddress(user)) return user;
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) host = QStringLiteral("localhost");
    // An account name with blanks and the like still gives an address.
    QString local = user.section(QLatin1Char('@'), 0, 0);
    for (QChar& c : local)
        if (!isMailAddress(QString(c) + QStringLiteral("@x"))) c = QLatin1Char('_');
    return (local.isEmpty() ? QStringLiteral("mirl") : local) + QLatin1Char('@') + host;
}

} // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<MailSession> MailSession::logon() {
    mail::MailNamespace ns = openMailNamespace();
    for (const auto& store : ns.stores())
        store->topFolders();
    return std::make_shared<MailSession>(std::move(ns), AddressBook::load());
}

mail::MimeMessage MailSession::getMessage(const QString& entryId, const QString& storeId) {
    mail::MailStore& store = ns_.storeOf(storeId);
    if (&ns_.storeOf(entryId) != &store)
        throw MirlError(mail::err::NotFound, QStringLiteral("MailSession"),
                        QStringLiteral("The message is not in that store."));
    return store.open(entryId);
}

// ---------------------------------------------------------------------------

void RecipientList::addNames(const QString& text) {
    QList<Recipient> names;
    for (const QString& n : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) names << Recipient{n.trimmed(), QString()};
    addRecipients(names);
}

void RecipientList::addRecipients(const QList<Recipient>& recipients) {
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
        if (!given.address.isEmpty()) {
            out << given;
            continue;
        }
        const QList<Recipient> found = book.matches(given.name);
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
        throw MirlError(err::NoTemplate, kSource, QStringLiteral("The document has no mail session."));
    const mail::MimeMessage m = session_->ns().itemFromId(templateId);
    if (m.messageClass != kTemplateClass)
        throw MirlError(13, kSource, QStringLiteral("The message is no workflow template."));
    templateId_ = templateId;
    templateTitle_ = m.subject;
    const QStringList prompts = m.headerValues(QStringLiteral("X-Zidadov-Startup-Prompt"));
    prompt_ = prompts.value(0);
    options_ = m.headerValues(QStringLiteral("X-Zidadov-Startup-Option"));
    chosenOption_.clear();
    roles_.clear();
    for (const QString& r : m.headerValues(QStringLiteral("X-Zidadov-Role")))
        if (!r.isEmpty()) roles_.append(FlowRole{r, {}});
}

FlowAttachment& StartDocument::addAttachment() {
    attachments_.append(FlowAttachment{});
    return attachments_.last();
}

QByteArray StartDocument::composeMessage() const {
    if (templateId_.isEmpty() || !session_)
        throw MirlError(err::NoTemplate, kSource, QStringLiteral("No workflow template was chosen."));
    QList<Recipient> to;
    QList<QByteArray> roleHeaders;
    for (const FlowRole& role : roles_) {
        if (role.recipients.resolved().isEmpty())
            throw MirlError(err::NoTemplate, kSource,
                            QStringLiteral("The role %1 has no recipients.").arg(role.name));
        QStringList people;
        for (const Recipient& r : role.recipients.resolved()) {
            people << (r.name == r.address ? r.address
                                           : r.name + QStringLiteral(" <") + r.address + QLatin1Char('>'));
            bool known = false;
            for (const Recipient& t : to)
                known = known || t.address.compare(r.address, Qt::CaseInsensitive) == 0;
            if (!known) to << r;
        }
        roleHeaders << "X-Zidadov-Role: " +
                           headerText(role.name + QStringLiteral(": ") + people.join(QStringLiteral("; ")));
    }

    const QByteArray boundary = "=_flow_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString user = session_->ns().currentUser();
    QByteArray out;
    out += "From: " + mailboxHeader({user, senderAddress(user)}) + "\r\n";
    if (!to.isEmpty()) {
        QList<QByteArray> boxes;
        for (const Recipient& r : to)
            boxes << mailboxHeader(r);
        out += "To: " + boxes.join(",\r\n ") + "\r\n";
    }
    out += "Subject: " + headerText(description_) + "\r\n";
    out += "Date: " +
           QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() +
           " +0000\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + "@mirl.workflow>\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "X-Message-Class: " + kFlowClass.toLatin1() + "\r\n";
    out += "X-Zidadov-Template: " + headerText(templateTitle_) + "\r\n";
    out += "X-Zidadov-Template-ID: " + headerText(templateId_) + "\r\n";
    if (!chosenOption_.isEmpty()) out += "X-Zidadov-Startup-Option: " + headerText(chosenOption_) + "\r\n";
    for (const QByteArray& h : roleHeaders)
        out += h + "\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";

    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(description_.toUtf8());

    QMimeDatabase types;
    for (const FlowAttachment& a : attachments_) {
        if (a.path.isEmpty()) continue;
        QFile f(a.path);
        if (!f.open(QIODevice::ReadOnly))
            throw MirlError(mirl::err::FileNotFound, kSource,
                            QStringLiteral("File not found: %1").arg(a.path));
        const QString name = QFileInfo(a.path).fileName();
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + types.mimeTypeForFile(a.path).name().toLatin1() + "; " +
               fileNameParam("name", name) + "\r\n";
        out += "Content-Disposition: attachment; " + fileNameParam("filename", name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(f.readAll());
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

QString StartDocument::launch() {
    const QByteArray raw = composeMessage();
    mail::MailStore& store = *session_->ns().stores().first();
    QString outbox;
    for (const mail::FolderInfo& f : store.topFolders())
        if (f.name.compare(QLatin1String("Outbox"), Qt::CaseInsensitive) == 0) outbox = f.entryId;
    if (outbox.isEmpty()) outbox = store.createFolder(QString(), QStringLiteral("Outbox"));
    return store.append(outbox, raw, /*seen=*/true);
}

// ---------------------------------------------------------------------------

WorkflowState& workflowState(core::Handover& handover) {
    if (!handover.Workflow) handover.Workflow = std::make_shared<WorkflowState>();
    return *handover.Workflow;
}

} // namespace mirl::workflow
