#pragma once
// "Data Source": the name, description and image folder of a data source,
// for Add (then a new connection is composed) or Configure (the name stays;
// the connection is edited). OK changes the main window's list only.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::setup {

class DataLinks;
class frmDSN;

class frmEnterDSN : public QDialog {
    Q_OBJECT
public:
    frmEnterDSN(frmDSN& owner, DataLinks& links);

    QLabel* Label1; // "Data Source Name:"
    QLabel* Label2; // "Description:"
    QLabel* Label3; // "Image Storage Path:"
    QLineEdit* txtDSN;
    QLineEdit* txtDesc;
    QLineEdit* txtImagePath;
    QPushButton* cmdBrowse;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // The folder dialog; "" when cancelled.
    QString fBrowseForFolder(const QString& sPrompt);

    void cmdOKClick();
    void cmdBrowseClick();

    // The image path as it is kept: trimmed, one trailing "/" dropped unless
    // it is the root folder.
    static QString cleanImagePath(const QString& path);

private:
    void boxLeft(QLineEdit* box);
    void updateOK();

    frmDSN& owner_;
    DataLinks& links_;
};

} // namespace mirl::setup
