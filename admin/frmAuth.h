#pragma once
// The "Authentication" dialog: the database's log-in mode (the program's own
// names and passwords, or the session's account checked against a directory
// source without a password), the source, and the import of a source's
// accounts into the program's accounts. Imported accounts get no usable
// password; they sign on through their directory, and an administrator
// gives one a password in the user dialog when it is to log in by name.
// A source's accounts are listed on a worker thread: the dialog answers
// while a directory is slow, and closing it ends the listing.

#include "admin/AuthEditor.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace mirl::ui {
class PeerTask;
}

namespace mirl::admin {

class AdminSession;
class frmManager;

class frmAuth : public QDialog {
    Q_OBJECT
public:
    // Constructing the dialog is its opening: the sources, the stored mode
    // and source, and that source's accounts are shown.
    frmAuth(AdminSession& session, frmManager* console, QWidget* parent = nullptr);

    // ---- Controls ----------------------------------------------------------
    QGroupBox* Frame1; // "Authentication Mode:"
    QRadioButton* optAuth0;
    QRadioButton* optAuth1;
    QLabel* Label1; // "Select a Domain"
    QComboBox* cboDomains;
    QLabel* Label2; // "Active Directory Users"
    QTreeWidget* lvwAD;
    QPushButton* cmdSave;
    QPushButton* cmdClose;

    // ---- Public operations -------------------------------------------------
    void ListDomains();
    int GetMode();
    QString GetSavedDomain();
    void AddColumns();
    void DispADUsers(const QString& domain);
    // The import of the accounts ticked, then the mode's save, each once
    // another station's change of what it writes is over (the dialog shows
    // the wait, which can be left: nothing more is then saved).
    void AddUser();
    void SaveAuthMode();

    // ---- Events ------------------------------------------------------------
    void optAuthClick();
    void cboDomainsClick();
    void cmdSaveClick();

    // Lists a source on a worker thread; closing the dialog cancels it.
    ui::PeerTask* listing() const { return listing_; }
    void done(int result) override;

private:
    void buildControls();
    // The stored mode and source, and that source's accounts.
    void opening();
    void showListing(const directory::Listing& l);
    // After the mode's save ended with `told`: the dialog closes once it is
    // saved.
    void modeSaved(const core::Outcome& told);
    // Save and Close back, after a save that was left or failed.
    void saveLeft();

    AdminSession& session_;
    frmManager* console_;
    ui::PeerTask* listing_;
    AuthEditor editor_;
};

} // namespace mirl::admin
