#pragma once
// "Create DocuShare Collection": title (required), summary, description and
// keywords of a new collection inside collection CollNum, which the
// DocuShare window sets before it shows the dialog modally. Create makes the
// collection, closes the dialog and reloads the selected collection of the
// browser; after a failure the dialog stays open. The server is asked on a
// worker thread; closing the dialog meanwhile cancels the wait.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::core {
class Session;
}
namespace mirl::ui {
class PeerTask;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::docushare {

class frmDSCreate : public QDialog {
    Q_OBJECT
public:
    explicit frmDSCreate(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    qint64 CollNum = 0;

    QLabel* Label1[4];
    QLineEdit* txtTitle;
    QLineEdit* txtSummary;
    QLineEdit* txtDesc;
    QLineEdit* txtKeywords;
    QPushButton* cmdCreate;

    void cmdCreate_Click();
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    core::Session& s_;
    windowhost::MainCommands& main_;
    ui::PeerTask* task_;
};

} // namespace mirl::docushare
