/*
 * Turns whatever exception is being handled into a MirlError, and builds from one the texts that
 * handlers show.
 */
#include "platform/base/MirlError.h"

namespace mirl {

MirlError currentError(const QString& source, const QString& unknown) {
    try {
        // Rethrows the active exception so the clauses below can sort it by type; with no
        // exception active, std::terminate runs.
        throw;
    } catch (const MirlError& e) {
        return e;
    } catch (const std::exception& e) {
        return MirlError(0, source, QString::fromUtf8(e.what()));
    } catch (...) {
        return MirlError(0, source, unknown);
    }
}

QString numberDescription(const MirlError& e, const QString& between) {
    return QString::number(e.number()) + between + e.description();
}

QString sourceNumberDescription(const MirlError& e) {
    return e.source() + QStringLiteral(" - ") + numberDescription(e);
}

} // namespace mirl
