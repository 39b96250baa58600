#pragma once
// The two scanner dialogs: choosing the source scanning uses, and the scan
// settings of that source, built from the options the source itself offers.

#include "platform/imageview/ScanSetup.h"
#include "platform/scanner/Scanner.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QFormLayout;
class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace mirl::imageview {

class ScanSourceDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the sources found; `current` is selected when present.
    explicit ScanSourceDialog(const QString& current, QWidget* parent = nullptr);

    QString chosenSource() const;
    void chooseSource(const QString& deviceName);
    int sourceCount() const;

private:
    QListWidget* list_;
    QList<scanner::DeviceInfo> devices_;
};

class ScanPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the source's options with the setup's values applied (throws
    // MirlError when the source cannot be opened).
    explicit ScanPreferencesDialog(const ScanSetup& setup, QWidget* parent = nullptr);

    // The setup with the values the user set.
    ScanSetup result() const { return setup_; }
    // The options as shown now.
    const QList<scanner::ScanOption>& options() const { return options_; }
    // Sets one value as the user would (the form is rebuilt when the value
    // changes which options apply).
    void setValue(const QString& option, const QVariant& value);

private:
    void rebuild();
    void addRow(const scanner::ScanOption& o);

    ScanSetup setup_;
    QList<scanner::ScanOption> options_;
    QWidget* form_ = nullptr;
    QVBoxLayout* formHolder_;
    QScrollArea* scroll_ = nullptr;
    QCheckBox* advanced_;
};

} // namespace mirl::imageview
