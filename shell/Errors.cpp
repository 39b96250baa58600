/*
 * Turns the failure being handled into a MirlError and formats it as one line of text.
 */
#include "shell/Errors.h"

#include <exception>

namespace mirl::shell {

MirlError currentError() {
    try {
        // Rethrowing the current exception lets the catch clauses sort it by type. A bare throw
        // outside a handler calls std::terminate.
        throw;
    } catch (const MirlError& e) {
        return e;
    } catch (const std::exception& e) {
        return MirlError(0, QStringLiteral("Mirl"), QString::fromUtf8(e.what()));
    } catch (...) {
        return MirlError(0, QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
    }
}

QString sourceNumberDescription(const MirlError& e) {
    return QStringLiteral("%1 - %2 - %3").arg(e.source()).arg(e.number()).arg(e.description());
}

} // namespace mirl::shell
