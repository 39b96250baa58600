#pragma once
// "Schema Build Utility": an installer picks a database server, logs in to
// it, picks one of its databases and creates the suite's tables, their seed
// rows and the program's login there. It makes no database of its own.

#include "login/ServerOwner.h"
#include "setup/SchemaBuild/SchemaBuilder.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace mirl::setup {


// The title of every box the program shows without one of its own.
inline const QString kSchemaBuildTitle = QStringLiteral("Administration");

class frmDbUtility : public QDialog, public login::ServerOwner {
    Q_OBJECT
public:
    explicit frmDbUtility(QWidget* parent = nullptr);
    ~frmDbUtility() override;

    QLabel* Label4;
    QFrame* Frame1;
    QLabel* Label1;
    QComboBox* cboType;
    QLabel* Label2;
    QComboBox* cboServers;
    QLabel* Label3;
    QComboBox* cboDB;
    QPushButton* cmdCreate;
    QPushButton* cmdCancel;

    // The server connection the log-in dialog opens; a fresh one before each
    // log-in. isConnected, Login and Pwd (an empty login means the session's
    // own account) are the dialog's to set.
    db::Connection& SQLServer() override;
    QString serverName() const override;
    QString loginConnectionString() const override;
    // The server list's text when it last got the focus.
    QString RememberedServer;
    // The login role the programs connect with.
    QString LoginRole = QStringLiteral("mirluser");

    // This machine's ODBC drivers and data-source names; tests give their own.
    std::function<QStringList()> listDrivers;
    std::function<QStringList()> listDataSources;

    // Opening the window.
    void Load();
    void ListAllServers();
    void DisableAll();
    void AddDB();
    // Creates the schema in the chosen database; on success shows its
    // message and closes the window, which ends the program.
    void SchemaBuild();

    void cboTypeClick();
    void cboServersFocus();
    void cboServersClick();
    void cboDBClick();
    void cmdCreateClick();
    void cmdCancelClick();

    // The connection string for the chosen server with the log-in given,
    // on `database` (the server's own "postgres" when empty).
    QString serverConnectionString(const QString& database) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint(QWidget* w, bool on);

    SchemaBuilder builder_;
    QString adminPassword_;
    QString loginPassword_;
};

} // namespace mirl::setup
