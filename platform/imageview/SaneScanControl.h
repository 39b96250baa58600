#pragma once
// The scan control of a window, on SANE: the source and settings chosen in
// its dialogs are remembered for the user (scanner::ScanSetup), and every
// scan uses what is remembered then. The sources are looked for while the
// windows go on (SourceFinder.h), once for a command: the availability
// query keeps what it found for the dialog or scan that follows. A scan
// runs off the window thread with a progress window and Cancel
// (ScanRunner.h).

#include "platform/imaging/ImageControls.h"
#include "platform/scanner/SourceList.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace mirl::imageview {

class SaneScanControl final : public imaging::ScanControl {
public:
    // The dialogs are shown over `parent`.
    explicit SaneScanControl(QWidget* parent = nullptr) : parent_(parent) {}

    // Throws MirlError when the search was cancelled or found no answer.
    bool scannerAvailable() override;
    // A source chosen is taken as it is: no search.
    bool scannerChosenOrAvailable() override;
    void selectScanner() override;
    void scanPreferences() override;
    FileAt destination() const override { return destination_; }
    void setDestination(const FileAt& file) override { destination_ = file; }
    long startScan() override;

    QString lastError() const override { return lastError_; }
    int pagesScanned() const override { return pages_; }
    QStringList notices() const override { return notices_; }

private:
    // What the last availability query found, else a new search.
    QList<scanner::DeviceInfo> takeSources();

    QWidget* parent_;
    FileAt destination_;
    int pages_ = 0;
    QString lastError_;
    QStringList notices_;
    std::optional<QList<scanner::DeviceInfo>> sources_;
};

} // namespace mirl::imageview
