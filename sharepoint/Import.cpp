#include "sharepoint/Import.h"

#include "platform/ui/Prompt.h"

namespace mirl::sharepoint {

// Bodies follow in the next change.
ImportOutcome SPTV_OLEDragDrop(const ImportDrop&) {
    ui::MsgBox(QStringLiteral("Import is not part of this build yet."));
    return {};
}

QString progressText(int value, int total) {
    if (total <= 0) return {};
    return QString::number(qRound(double(value) / total * 100)) + QLatin1Char('%');
}

QString GetTempFile(const QString&, qint32, QString&) {
    return {};
}

} // namespace mirl::sharepoint
