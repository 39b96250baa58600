/*
 * A peer task named Mail that passes the store-failure code to PeerTask.
 */
#include "workflow/MailTask.h"

#include "platform/mail/MailStore.h"

namespace mirl::workflow {

MailTask::MailTask(QObject* owner) : PeerTask(owner, QStringLiteral("Mail"), mail::err::StoreFailure) {}

} // namespace mirl::workflow
