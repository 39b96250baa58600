/*
 * Turns the pipe-separated Filter into the prompt service's form and runs one Open-file choice
 * through the window's choose, keeping the chosen paths and, after a real choice, the folder of
 * the first one for the next call that gives no InitDir.
 */
#include "core/viewer/CommonDialog.h"

#include "platform/base/MirlError.h"

#include <QFileInfo>

namespace mirl::core {

QString CommonDialog::qtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns.isEmpty()) patterns = QStringLiteral("*");
        if (description.isEmpty() && patterns == QLatin1String("*")) continue;
        out << QStringLiteral("%1 (%2)").arg(description.isEmpty() ? patterns : description, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

void CommonDialog::ShowOpen() {
    ui::FileDialogRequest req;
    req.title = DialogTitle;
    req.filter = qtFilter(Filter);
    req.initialDir = InitDir.isEmpty() ? lastFolder_ : InitDir;
    req.multiSelect = (Flags & cdlOFNAllowMultiselect) != 0;
    files_ = choose(req);
    // Without multi-select only the first path the window returned is kept.
    if (!req.multiSelect && files_.size() > 1) files_ = files_.mid(0, 1);
    FileName = files_.value(0);
    if (files_.isEmpty()) {
        if (CancelError)
            throw MirlError(mirl::err::DialogCancelled, QStringLiteral("CommonDialog"),
                            QStringLiteral("Cancel was selected."));
        return;
    }
    // A cancel returns above, so lastFolder_ still points where the previous choice was made.
    lastFolder_ = QFileInfo(FileName).absolutePath();
}

} // namespace mirl::core
