#include "platform/imageview/SaneScanControl.h"

#include "platform/imageview/ScanDialogs.h"
#include "platform/imageview/ScanRunner.h"
#include "platform/imageview/ScanSetup.h"
#include "platform/scanner/Scanner.h"
#include "platform/ui/ModalRunner.h"

#include <QDialog>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImageView, "mirl.imageview")

namespace mirl::imageview {

bool SaneScanControl::scannerAvailable() {
    return scanner::Scanner::available();
}

void SaneScanControl::selectScanner() {
    ScanSetup setup = ScanSetup::load();
    ScanSourceDialog dialog(setup.source, parent_);
    if (ui::execModal(dialog) != QDialog::Accepted) return;
    const QString chosen = dialog.chosenSource();
    if (chosen.isEmpty() || chosen == setup.source) return;
    // Settings belong to the source they were made for.
    setup.source = chosen;
    setup.options.clear();
    if (!setup.save()) qCWarning(lcImageView) << "the chosen scanning source could not be kept";
}

void SaneScanControl::scanPreferences() {
    ScanPreferencesDialog dialog(ScanSetup::load(), parent_);
    if (ui::execModal(dialog) != QDialog::Accepted) return;
    if (!dialog.result().save()) qCWarning(lcImageView) << "the scan settings could not be kept";
}

long SaneScanControl::startScan() {
    scanner::Scanner s;
    ScanSetup::load().applyTo(s);
    s.setDestination(destination_);
    const long code = scanWithProgress(s, parent_);
    pages_ = s.pagesScanned();
    if (code != scanner::code::Ok) qCInfo(lcImageView) << "scan ended with" << code << s.lastError();
    return code;
}

} // namespace mirl::imageview
