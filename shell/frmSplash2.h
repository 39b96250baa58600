#pragma once
// The start-up splash. Two seconds after it opens its timer hands over:
// station name, settings, first-run flag, settings saved, main window shown.

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;

namespace mirl::core {
class Session;
}

namespace mirl::windowhost {
class Ticker;
}

namespace mirl::shell {

class frmSplash2 : public QDialog {
    Q_OBJECT
public:
    // showMainWindow is the last step of the hand-over.
    frmSplash2(core::Session& session, std::function<void()> showMainWindow, QWidget* parent = nullptr);
    ~frmSplash2() override;

    QLabel* Label2; // "Version x.y.z"
    QLabel* Label1; // the notice
    QLabel* Image1; // the product picture
    windowhost::Ticker& Timer1() { return *timer_; }

    // The hand-over; the timer's only action.
    void UnloadForm();

private:
    core::Session& s_;
    std::function<void()> showMain_;
    std::unique_ptr<windowhost::Ticker> timer_;
};

} // namespace mirl::shell
