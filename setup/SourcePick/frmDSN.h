#pragma once
// SourcePick's main window: the workstation's data sources with their
// descriptions and image-store roots. Add, Configure and Remove change the
// list only; Save rewrites the store as a whole in one transaction, and
// Cancel or the close box leave it exactly as it was.
//
// Each item keeps its connection string in the stored, enciphered form (item
// data of the first column); the clear string is made only while the
// connection dialog edits it and when the store is written.

#include "setup/SourcePick/SourceList.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::setup {

class DataLinks;

inline const QString kSourcePickTitle = QStringLiteral("Mirl 2004 Data Source");

class frmDSN : public QDialog {
    Q_OBJECT
public:
    explicit frmDSN(DataLinks& links, QWidget* parent = nullptr);
    ~frmDSN() override;

    // Handed over by the entry dialog for a new data source.
    QString DSN;
    QString DSNString;
    QString DSNDesc;
    QString ImagePath;
    // True while the entry dialog serves Add, false while it serves Configure.
    bool NewDSNMode = false;

    QTreeWidget* ListView1;
    QPushButton* cmdAdd;
    QPushButton* cmdConfigure;
    QPushButton* cmdRemove;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Opening the window: makes the store when missing, opens it and loads
    // the list. False after a message when the store cannot be opened; the
    // program then ends.
    bool Load();
    void RetrieveDSN();
    // Rewrites the store from the list; false after its message box.
    bool SaveDSN();

    void cmdAddClick();
    void cmdConfigureClick();
    void cmdRemoveClick();
    void cmdOKClick();
    void ListView1Click();

    // The list, for the entry dialog.
    QTreeWidgetItem* selectedItem() const;
    // The names listed.
    QStringList names() const;
    QTreeWidgetItem* addItem(const QString& name, const QString& storedConnection, const QString& description,
                             const QString& imagePath);
    static QString storedConnection(const QTreeWidgetItem* item);
    static void setStoredConnection(QTreeWidgetItem* item, const QString& stored);
    // Remove and Configure follow whether the list holds items.
    void enableItemCommands();
    void showItem(QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setItemCommands(bool on);
    void setAllCommands(bool on);

    DataLinks& links_;
    SourceList sources_;
};

} // namespace mirl::setup
