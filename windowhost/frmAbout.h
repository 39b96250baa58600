#pragma once
// The about window: names the running program and its version and links to
// the maker's web site.

#include <QDialog>

class QLabel;
class QPushButton;

namespace mirl::windowhost {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    static QString webAddress();

    QLabel* Image1;
    QLabel* lblVersion;
    QLabel* Label2; // one-line legal notice
    QLabel* Label3; // the paragraph on legal protection
    QLabel* Label1; // the link
    QPushButton* cmdOK;

    // Opens the web address; failures are not reported.
    void Label1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormLoad();
};

} // namespace mirl::windowhost
