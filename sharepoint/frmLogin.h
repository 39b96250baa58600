#pragma once
// The connector's log-in dialog "SharePoint Login". Loading fills the user
// box with the process's domain and user and the address box with the stored
// address; OK is on while user, password and address are all given. OK
// opens the portal's document root with them and, when it opens, closes the
// dialog and shows the transfer window modally; a refused log-in keeps the
// dialog open for another try. The portal is asked on a worker thread
// (ui::PeerTask); closing the dialog meanwhile cancels the log-in.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::ui {
class PeerTask;
}

namespace mirl::sharepoint {

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    QLineEdit* txtUserName = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtServer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblPassword = nullptr; // lblLabels(1)
    QLabel* lblAddress = nullptr;  // lblLabels(3)

    void cmdOK_Click();
    void cmdCancel_Click();
    // Opens the portal's document root with the log-in's address, user and
    // password, then `then` with true, or false after a failure, which it
    // shows.
    void SPConnected(std::function<void(bool)> then);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void okRule();
    ui::PeerTask* task_;
};

} // namespace mirl::sharepoint
