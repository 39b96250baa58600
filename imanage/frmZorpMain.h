#pragma once
// The status window of the connector's unattended mode: on its timer it logs
// in to the iManage server and files the finished jobs of a multifunction
// device's job folder (JobPoller). Its menu opens the mode's settings.

#include "imanage/JobPoll.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace mirl::imanage {

// "Software\<company>\VedoDirudoz\<major>.0": the mode keeps its settings
// below this root instead of the upload dialog's.
QString pollSettingsRoot();

class frmZorpMain : public QMainWindow {
    Q_OBJECT
public:
    // `timer` and `server` default to a QTimer and the connector's own
    // server calls; tests give a hand-driven clock and a fake server.
    explicit frmZorpMain(std::unique_ptr<PollTimer> timer = {}, PollServer server = {},
                         QWidget* parent = nullptr);
    ~frmZorpMain() override;

    QMenu* mnu_Options = nullptr;
    QAction* mnu_Configure = nullptr;
    QAction* mnu_Exit = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    JobPoller& poller() { return *poller_; }
    // The first status panel's text.
    QString status() const;

    void mnu_Configure_Click();
    void mnu_Exit_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();

    QLabel* panel1_ = nullptr;
    std::unique_ptr<PollTimer> timer_;
    std::unique_ptr<JobPoller> poller_;
    std::function<void()> close_;
};

} // namespace mirl::imanage
