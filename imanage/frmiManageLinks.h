#pragma once
// The unattended mode's settings dialog: the device's output folder and the
// custom fields the jobs fill, each with the description it is included
// under ("MFDLocation", "nrCustom1".."nrCustom30" of the connector's key).

#include "imanage/LinkSettings.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace mirl::imanage {

class frmiManageLinks : public QDialog {
    Q_OBJECT
public:
    explicit frmiManageLinks(QWidget* parent = nullptr);

    QGroupBox* fraiManageLinks = nullptr;
    QLineEdit* txtMFDLocation = nullptr;
    QPushButton* cmdMDFBrowse = nullptr;
    // Elements 1..30; element 0 is unused.
    std::array<QCheckBox*, kCustomFields + 1> chkCustom{};
    std::array<QLineEdit*, kCustomFields + 1> txtDescription{};
    // Element 0 "OK", element 1 "Cancel".
    std::array<QPushButton*, 2> cmdLinks{};

    void chkCustom_Click(int index);
    void cmdLinks_Click(int index);
    void cmdMDFBrowse_Click();

private:
    void Form_Load();
};

} // namespace mirl::imanage
