#pragma once
// The two scanner dialogs: choosing the source scanning uses, and the scan
// settings of that source, built from the options the source itself offers.

#include "platform/scanner/ScanSetup.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/SourceList.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace mirl::imageview {

class ScanSourceDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the sources found; `current` is selected when present.
    ScanSourceDialog(const QString& current, const QList<scanner::DeviceInfo>& sources,
                     QWidget* parent = nullptr);

    QString chosenSource() const;
    void chooseSource(const QString& deviceName);
    int sourceCount() const;

private:
    QListWidget* list_;
};

class ScanPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the source's options with the setup's values applied (throws
    // MirlError when the source cannot be opened). Kept values the source
    // does not take are left out of the setup, and the dialog says which.
    explicit ScanPreferencesDialog(const scanner::ScanSetup& setup, QWidget* parent = nullptr);

    // The setup with the values the user set.
    scanner::ScanSetup result() const { return setup_; }
    // The options as shown now.
    const QList<scanner::ScanOption>& options() const { return options_; }
    // Sets one value as the user would (the form is rebuilt when the value
    // changes which options apply).
    void setValue(const QString& option, const QVariant& value);

private:
    // Sets the option's value in the setup, in its place or last.
    void put(const QString& option, const QVariant& value);
    // Reads the options again and shows them; returns the settings the
    // source did not take, which leave the setup.
    QList<scanner::LeftOutSetting> rebuild();
    // Asks the source for its options with the setup applied; returns what
    // it did not take.
    QList<scanner::LeftOutSetting> readOptions();
    // Builds the form of the options read, in their groups.
    void showOptions();
    // The editor of one option, which sets the value the user leaves in it.
    QWidget* editorFor(const scanner::ScanOption& o);
    // Tells, above the settings, which kept ones were left out.
    void tellLeftOut(const QList<scanner::LeftOutSetting>& left);

    scanner::ScanSetup setup_;
    QList<scanner::ScanOption> options_;
    QWidget* form_ = nullptr;
    QVBoxLayout* formHolder_;
    QScrollArea* scroll_ = nullptr;
    QCheckBox* advanced_;
    QLabel* leftOut_;
    QStringList leftOutWhy_;
};

} // namespace mirl::imageview
