/*
 * Lets an https address through without a question, and otherwise asks the user before a log-on
 * sends credentials in the clear.
 */
#include "platform/ui/PlainAddress.h"

#include "platform/ui/Prompt.h"

namespace mirl::ui {

bool confirmUnprotectedAddress(const QString& address, const QString& title) {
    if (address.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) return true;
    return MsgBox(QStringLiteral("The address ") + address +
                      QStringLiteral(" does not use https: the user name and password are sent unprotected. "
                                     "Log on anyway?"),
                  vbYesNo | vbExclamation | vbDefaultButton2, title) == vbYes;
}

} // namespace mirl::ui
