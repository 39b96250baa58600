#pragma once
// "Retention": the folders whose retention period has run out, each with a
// tick; "Purge Now" deletes the ticked folders with everything in them. Shown
// modally after an administrator's log-in when such folders exist.

#include <QDate>
#include <QStringList>
#include <QDialog>

class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace mirl::core {
class Session;
}

namespace mirl::archive {

class frmRet : public QDialog {
    Q_OBJECT
public:
    explicit frmRet(core::Session& s, QWidget* parent = nullptr);

    QTreeWidget* lvw1;
    QPushButton* cmdDel;
    QPushButton* cmdClose;
    QProgressBar* ProgressBar1;

    // The day periods are counted to (today unless set).
    void setToday(const QDate& day) { today_ = day; }

    void GetFolders();
    void DisableCtrls();
    void EnableCtrls();
    // Purges one folder; false (after its box) when it failed.
    bool DelFolder(qint32& mainID);

    void cmdDelClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    QDate today() const { return today_.isValid() ? today_ : QDate::currentDate(); }

    core::Session& s_;
    QDate today_;
    bool purging_ = false;
    // The batches of the purged folders that kept their files, told once.
    QStringList keptFiles_;
};

} // namespace mirl::archive
