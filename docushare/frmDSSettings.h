#pragma once
// "DocuShare/MFD Settings": the DocuShare site, the device's shared folder,
// the archive path and period, and whether found DocuShare content is
// deleted or archived; its "&Proxy Setting" opens the proxy dialog. Accept
// stores each value at once and clears the log-on state, so that the next
// DocuShare action logs on with the new values (SiteSettings.h).
//
// "Proxy Settings" (frmProxy): whether a proxy is used, its host and port,
// stored with all settings at OK.

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::core {
class Session;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::docushare {

class frmDSSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmDSSettings(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    QFrame* Frame1;
    QLabel* lblFrame1;
    QLineEdit* DSSiteName;
    QLineEdit* txtDocuCentre;
    QPushButton* cmdBrowseDC;
    QLineEdit* DSArchPath;
    QPushButton* cmdBrowse;
    QLineEdit* DSArchDate;
    QPushButton* cmdProxy;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QPushButton* cmdAccept;
    QPushButton* cmdCancel;

    void cmdAccept_Click();
    void cmdCancel_Click();
    void cmdBrowse_Click();
    void cmdBrowseDC_Click();
    void cmdProxy_Click();
    // The folder picker; "" when cancelled.
    QString fBrowseForFolder(const QString& prompt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();

    core::Session& s_;
    windowhost::MainCommands& main_;
};

class frmProxy : public QDialog {
    Q_OBJECT
public:
    explicit frmProxy(core::Session& s, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QCheckBox* Check1;
    QLineEdit* txtHostName;
    QLineEdit* txtPort;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    void Check1_Click();
    void cmdOK_Click();

private:
    core::Session& s_;
};

} // namespace mirl::docushare
