#pragma once
// The "Access Logging" dialog: the master switch above the eleven switches
// of the kinds of action. While the master switch is off the others are
// unavailable and unchecked; OK writes all twelve.

#include "admin/AccessLogStore.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace mirl::admin {

class AdminSession;
class frmManager;

class frmAccessLog : public QDialog {
    Q_OBJECT
public:
    frmAccessLog(AdminSession& session, frmManager* console, QWidget* parent = nullptr);

    // ---- Controls (in the switch table's order) ----------------------------
    std::array<QCheckBox*, accesslog::kSwitchCount> chk;
    QCheckBox* chkLogging;
    QGroupBox* Frame1; // "Options:"
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Shows a stored row (the console's EditLog); nothing for an empty table.
    void showSwitches(const std::optional<accesslog::Values>& values);

    // ---- Public operations -------------------------------------------------
    void UpdateLog();
    void ClearAll();
    void EnableAll();
    void DisableAll();

private:
    void loggingClicked();

    AdminSession& s_;
    frmManager* console_;
};

} // namespace mirl::admin
