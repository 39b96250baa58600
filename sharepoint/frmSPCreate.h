#pragma once
// "SharePoint Folder Title": the title of the portal folder a dropped local
// folder is uploaded into. The transfer window sets the target address in
// Label2 and shows it modally; Create closes it with the title in SPNewName
// and SPCreateCancelled false, any other way out leaves SPCreateCancelled
// true.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::sharepoint {

class frmSPCreate : public QDialog {
    Q_OBJECT
public:
    explicit frmSPCreate(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* txtTitle;
    QPushButton* cmdCreate;

    bool SPCreateCancelled = true;
    QString SPNewName;

    void cmdCreate_Click();
};

} // namespace mirl::sharepoint
