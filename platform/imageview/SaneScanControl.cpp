#include "platform/imageview/SaneScanControl.h"

#include "platform/base/MirlError.h"
#include "platform/imageview/ScanDialogs.h"
#include "platform/imageview/ScanRunner.h"
#include "platform/imageview/SourceFinder.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/scanner/Scanner.h"
#include "platform/ui/ModalRunner.h"

#include <QDialog>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcImageView, "mirl.imageview")

namespace mirl::imageview {

// The scanner's results pass through as the control's own.
static_assert(scanner::code::Ok == imaging::ScanControl::kScanned);
static_assert(scanner::code::PartlyScanned == imaging::ScanControl::kPartlyScanned);

using scanner::ScanSetup;

bool SaneScanControl::scannerAvailable() {
    sources_.reset();
    sources_ = findSources(parent_);
    return !sources_->isEmpty();
}

bool SaneScanControl::scannerChosenOrAvailable() {
    if (ScanSetup::load().source.isEmpty()) return scannerAvailable();
    sources_.reset();
    return true;
}

QList<scanner::DeviceInfo> SaneScanControl::takeSources() {
    if (!sources_) return findSources(parent_);
    return *std::exchange(sources_, std::nullopt);
}

void SaneScanControl::selectScanner() {
    ScanSetup setup = ScanSetup::load();
    ScanSourceDialog dialog(setup.source, takeSources(), parent_);
    if (ui::execModal(dialog) != QDialog::Accepted) return;
    const QString chosen = dialog.chosenSource();
    if (chosen.isEmpty() || chosen == setup.source) return;
    // Settings belong to the source they were made for.
    setup.source = chosen;
    setup.options.clear();
    if (!setup.save()) qCWarning(lcImageView) << "the chosen scanning source could not be kept";
}

void SaneScanControl::scanPreferences() {
    ScanSetup setup = ScanSetup::load();
    // No source chosen yet: the settings are made for the first one found,
    // which scans then use.
    if (setup.source.isEmpty()) {
        const QList<scanner::DeviceInfo> found = takeSources();
        if (found.isEmpty())
            throw MirlError(scanner::code::NoScanner, QStringLiteral("Scanner"),
                            QStringLiteral("No scanner was found."));
        setup.source = found.first().name;
    } else {
        sources_.reset();
    }
    std::optional<ScanPreferencesDialog> dialog;
    try {
        dialog.emplace(setup, parent_);
    } catch (const ClosedMidRead&) {
        // The user closed the window (or the program) meanwhile: that, not
        // the reading's end, is what was asked for.
        return;
    }
    if (ui::execModal(*dialog) != QDialog::Accepted) return;
    if (!dialog->result().save()) qCWarning(lcImageView) << "the scan settings could not be kept";
}

long SaneScanControl::startScan() {
    ScanSetup setup = ScanSetup::load();
    pages_ = 0;
    lastError_.clear();
    notices_.clear();
    if (setup.source.isEmpty()) {
        QList<scanner::DeviceInfo> found;
        try {
            found = takeSources();
        } catch (const MirlError& e) {
            // A search the user cancelled ends the scan as a cancelled scan
            // does; a search without an answer says why.
            if (e.number() == scanner::code::Cancelled) return e.number();
            throw;
        }
        if (found.isEmpty()) {
            lastError_ = QStringLiteral("No scanner was found.");
            return scanner::code::NoScanner;
        }
        setup.source = found.first().name;
    } else {
        sources_.reset();
    }
    scanner::Scanner s;
    setup.applyTo(s);
    s.setDestination(destination_);
    const long code = scanWithProgress(s, parent_);
    pages_ = s.pagesScanned();
    notices_ = s.notices();
    if (code != scanner::code::Ok) {
        lastError_ = s.lastError();
        qCInfo(lcImageView) << "scan ended with" << code << lastError_;
    }
    return code;
}

} // namespace mirl::imageview
