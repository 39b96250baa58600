#include "platform/mail/MailStore.h"

#include "platform/base/MirlError.h"

namespace mirl::mail {

MailStore::~MailStore() = default;

int itemTypeForName(const QString& name) {
    static const QList<std::pair<QString, int>> types{
        {QStringLiteral("Calendar"), AppointmentItem}, {QStringLiteral("Contacts"), ContactItem},
        {QStringLiteral("Tasks"), TaskItem},           {QStringLiteral("Journal"), JournalItem},
        {QStringLiteral("Notes"), NoteItem},
    };
    for (const auto& [n, t] : types)
        if (n == name) return t;
    return MailItem;
}

QString recipientName(const MimeMessage& m) {
    if (m.to.isEmpty()) return {};
    return m.to.first().name.isEmpty() ? m.to.first().address : m.to.first().name;
}

QString inboxId(MailStore& store) {
    for (const FolderInfo& f : store.topFolders())
        if (f.name == QLatin1String("Inbox")) return f.entryId;
    throw MirlError(err::NotFound, QStringLiteral("MailStore"), QStringLiteral("The store has no Inbox."));
}

std::shared_ptr<MailStore> MailNamespace::sharedStoreOf(const QString& entryId) const {
    for (const auto& s : stores_) {
        const QString id = s->storeId();
        if (entryId == id || entryId.startsWith(id + kIdSeparator)) return s;
    }
    throw MirlError(err::NotFound, QStringLiteral("MailNamespace"),
                    QStringLiteral("The object could not be found."));
}

MailStore& MailNamespace::storeOf(const QString& entryId) const {
    return *sharedStoreOf(entryId);
}

FolderInfo MailNamespace::defaultInbox() const {
    if (stores_.isEmpty())
        throw MirlError(mirl::err::CantCreateObject, QStringLiteral("MailNamespace"),
                        QStringLiteral("No mail store is set up."));
    MailStore& s = *stores_.first();
    return s.folder(inboxId(s));
}

} // namespace mirl::mail
