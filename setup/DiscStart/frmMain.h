#pragma once
// "Mirl 2004 Installation": the launcher in the root folder of the
// installation disc. Five entries, each a caption and a click area below
// it: install (starts Install/setup and closes), view the readme, browse the
// disc, visit the maker's web site, exit.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace mirl::setup {

// What the launcher asks of the desktop, by argument lists only; tests
// record it instead.
struct DiscDesktop {
    // Starts a program without waiting for it.
    std::function<bool(const QString& program, const QStringList& args, const QString& workingDir)> startDetached;
    // Opens a file, folder or address in the user's program for it;
    // `failed` learns, maybe later, why the desktop could not.
    std::function<void(const QUrl& url, std::function<void(const QString& reason)> failed)> openUrl;

    static DiscDesktop system();
};

// A label that reports a left click (the click areas).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class frmMain : public QWidget {
    Q_OBJECT
public:
    // `discRoot`: the folder the launcher was started from.
    explicit frmMain(const QString& discRoot, DiscDesktop desktop = DiscDesktop::system(), QWidget* parent = nullptr);

    // Captions, top to bottom.
    QLabel* Label1; // "Install Mirl 2004"
    QLabel* Label2; // "View Readme File"
    QLabel* Label9; // "Browse CD"
    QLabel* Label3; // the web site
    QLabel* Label4; // "Exit"
    // Their click areas, in the same order.
    ClickLabel* Label5;
    ClickLabel* Label6;
    ClickLabel* Label10;
    ClickLabel* Label7;
    ClickLabel* Label8;

    static QString webAddress();
    QString setupProgram() const; // <disc>/Install/setup
    QString readmeFile() const;   // <disc>/readme.txt

    // Each says why and what to do instead when the desktop cannot open
    // what it asks for.
    void OpenExplorer(const QString& folder);
    // Starts the set-up program and closes the launcher.
    void Install();
    // Why the set-up program at `setup` did not start, and what to do.
    static QString setupFailureText(const QString& setup);
    void ViewReadme();
    void OpenWebSite();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // `cannot` words the message from the reason the desktop gave.
    void open(const QUrl& url, std::function<QString(const QString& reason)> cannot);

    QString root_;
    DiscDesktop desktop_;
};

} // namespace mirl::setup
