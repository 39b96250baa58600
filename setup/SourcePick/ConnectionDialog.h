#pragma once
// "Connection Properties": composes the connection string of a data source's
// main database: an SQLite database file, an ODBC data source of this
// machine, or a database server reached through an ODBC driver, with a Test
// button that opens the connection once.

#include "platform/db/ConnectionFields.h"

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::setup {

class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionDialog(QWidget* parent = nullptr);

    QRadioButton* optFile;
    QRadioButton* optDSN;
    QRadioButton* optServer;
    QLineEdit* txtFile;
    QPushButton* cmdFile;
    QComboBox* cboDSN;
    QComboBox* cboDriver;
    QLineEdit* txtServer;
    QLineEdit* txtPort;
    QLineEdit* txtDatabase;
    QLineEdit* txtUser;
    QLineEdit* txtPwd;
    QPushButton* cmdTest;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Fills the fields from a connection string (items they do not show are
    // kept for the result).
    void setConnectionString(const QString& connectionString);
    // The string the fields make; throws MirlError when they make none.
    QString connectionString() const;
    // After OK: the composed string.
    const QString& result() const { return result_; }

    void kindChanged();
    void cmdFileClick();
    void cmdTestClick();
    void cmdOKClick();

private:
    // The database's options and fields, and the log-in's, in their boxes.
    QGroupBox* buildDatabase();
    QGroupBox* buildLogin();
    db::ConnectionFields fields() const;
    void fillLists();

    QList<QPair<QString, QString>> extra_;
    QString result_;
};

// What the data-source windows ask of the connection dialog: a new
// connection string, or an edit of one.
class DataLinks {
public:
    // The string the user composed; nothing when cancelled.
    std::optional<QString> PromptNew(QWidget* parent);
    // Edits `connectionString` in place; false, leaving it as it was, when
    // cancelled.
    bool PromptEdit(QWidget* parent, QString& connectionString);
};

} // namespace mirl::setup
