#pragma once
// The scan control of a window, on SANE: the source and settings chosen in
// its dialogs are remembered for the user (ScanSetup), and every scan uses
// what is remembered then. A scan runs off the window thread with a progress
// window and Cancel (ScanRunner.h).

#include "platform/imaging/ImageControls.h"

#include <QString>

class QWidget;

namespace mirl::imageview {

class SaneScanControl final : public imaging::ScanControl {
public:
    // The dialogs are shown over `parent`.
    explicit SaneScanControl(QWidget* parent = nullptr) : parent_(parent) {}

    bool scannerAvailable() override;
    void selectScanner() override;
    void scanPreferences() override;
    FileAt destination() const override { return destination_; }
    void setDestination(const FileAt& file) override { destination_ = file; }
    long startScan() override;

    // Pages of the last scan.
    int pagesScanned() const { return pages_; }

private:
    QWidget* parent_;
    FileAt destination_;
    int pages_ = 0;
};

} // namespace mirl::imageview
