#pragma once
// The workflow client: starting a workflow from a template kept in the mail
// store. A template is a message of class kTemplateClass whose headers carry
// the start-up prompt (X-Zidadov-Startup-Prompt), one X-Zidadov-Startup-Option
// per option and one X-Zidadov-Role per role. A launch writes one MIME
// message (the description as its text, one part per attached file, the roles
// and their recipients as headers) to the Outbox folder of the session's
// first store. No window code.

#include "workflow/AddressBook.h"

#include "platform/mail/MailStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirl::workflow {

inline const QString kTemplateClass = QStringLiteral("IPM.Zidadov.Flow.Template");
// The class of a launched workflow message.
inline const QString kFlowClass = QStringLiteral("IPM.Zidadov.Flow");

namespace err {
constexpr long UserCancel = -2147221229; // the user dismissed the address book
constexpr long Unresolved = -2147221224; // a name matches no address
constexpr long NoTemplate = 10015;       // launch before a template, or a role without recipients
} // namespace err

// A logged-on mail session: the user's stores and address book.
class MailSession {
public:
    // The configured stores (workflow::openMailNamespace, error 429 when none)
    // each read once, and the address book. A store that cannot be read
    // throws mail::err::StoreFailure.
    static std::shared_ptr<MailSession> logon();
    MailSession(mail::MailNamespace ns, AddressBook book) : ns_(std::move(ns)), book_(std::move(book)) {}

    mail::MailNamespace& ns() { return ns_; }
    const AddressBook& addressBook() const { return book_; }
    // The message by its ID and the ID of the store that holds it.
    mail::MimeMessage getMessage(const QString& entryId, const QString& storeId);

private:
    mail::MailNamespace ns_;
    AddressBook book_;
};

// The names handed to one role and the addresses they resolved to.
class RecipientList {
public:
    // Replaces the names with "a; b; c", to be resolved.
    void addNames(const QString& text);
    // Replaces the names with these recipients; those with an address keep
    // it (an entry chosen in the book, whatever other entry shares its name).
    void addRecipients(const QList<Recipient>& recipients);
    // Matches every name without an address to the one entry of the book it
    // names; throws err::Unresolved naming the first that names none or
    // several.
    void resolve(const AddressBook& book);

    QStringList names() const;
    const QList<Recipient>& resolved() const { return resolved_; }

private:
    QList<Recipient> given_; // address "" until resolved
    QList<Recipient> resolved_;
};

struct FlowRole {
    QString name;
    RecipientList recipients;
};

struct FlowAttachment {
    int kind = 0;
    QString path; // "" = no file
};

class StartDocument {
public:
    void setSession(std::shared_ptr<MailSession> session) { session_ = std::move(session); }
    // Reads the template's title, options and roles; throws 13 for a message
    // of another class, err::NoTemplate without a session.
    void setTemplate(const QString& templateId);

    int startupOptionCount() const { return int(options_.size()); }
    QString startupOption(int i) const { return options_.value(i - 1); } // 1-based
    QString startupPrompt() const { return prompt_; }
    void setStartupOption(const QString& option) { chosenOption_ = option; }
    QString startupOption() const { return chosenOption_; }

    QList<FlowRole>& roles() { return roles_; }
    void setDescription(const QString& text) { description_ = text; }
    QString description() const { return description_; }

    FlowAttachment& addAttachment();
    QList<FlowAttachment>& attachments() { return attachments_; }

    // The message a launch stores (also for tests).
    QByteArray composeMessage() const;
    // Writes the message to the Outbox (made when missing); returns its ID.
    // Throws err::NoTemplate before a template or for a role without
    // recipients, and the store's errors.
    QString launch();

private:
    std::shared_ptr<MailSession> session_;
    QString templateId_;
    QString templateTitle_;
    QString prompt_;
    QStringList options_;
    QString chosenOption_;
    QList<FlowRole> roles_;
    QString description_;
    QList<FlowAttachment> attachments_;
};

// The state the workflow dialogs share for the whole run.
struct WorkflowState {
    QString WFAttachKind;
    QString WFTemplateID;
    QString WFTemplateStoreID;
    QString WFTemplateTitle;
    std::shared_ptr<workflow::MailSession> MailSession;
    std::shared_ptr<StartDocument> WFDocument;
    bool WFRolesAssigned = false;
};

} // namespace mirl::workflow

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::workflow {
// The session's workflow state, made on first use and kept for the rest of
// the run.
WorkflowState& workflowState(core::Session& s);

// Attaches to `flow` the stored files `kind` names: "DOC" the workspace's
// current document's (its image, else its object), "FOLDER" the first file
// of every document listed; nothing without a workspace. Each goes as a copy
// of this account's alone, made from the file opened through the store's
// folders. Returns what is not attached, with why ("the current document
// (it has no stored file)", "document 12 (<path> is a symbolic link, ...)").
// Throws MirlError; what was attached stays.
QStringList attachStoredFiles(core::Session& s, core::WorkspaceView* view, const QString& kind,
                              StartDocument& flow);
} // namespace mirl::workflow
