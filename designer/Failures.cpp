#include "designer/Failures.h"

#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

#include <exception>

namespace mirl::designer {

MirlError currentError() {
    try {
        throw;
    } catch (const MirlError& e) {
        return e;
    } catch (const std::exception& e) {
        return MirlError(0, QString(), QString::fromUtf8(e.what()));
    } catch (...) {
        return MirlError(0, QString(), QStringLiteral("Unknown error."));
    }
}

void report(const QString& text) {
    ui::MsgBox(text, ui::vbOKOnly);
    ui::setBusy(false);
}

QString numberDescription(const MirlError& e, const QString& between) {
    return QString::number(e.number()) + between + e.description();
}

QString sourceNumberDescription(const MirlError& e) {
    return e.source() + QStringLiteral(" - ") + numberDescription(e);
}

} // namespace mirl::designer
