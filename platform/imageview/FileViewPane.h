#pragma once
// The pane that stands in the viewer's place for files that are not page
// images (PDF, office documents, text, HTML): it hands the file to the
// program the desktop associates with it and says how that went (on its
// way, shown, or why not), with a button to open it again.

#include "platform/imaging/ImageControls.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace mirl::imageview {

// Opens files through the desktop's xdg-open, which reports a failure.
class DesktopViewer final : public imaging::ExternalViewer {
public:
    bool open(const QString& path, Failed failed, Shown shown) override;
};

class FileViewPane : public QWidget, public imaging::FileView {
    Q_OBJECT
public:
    // The viewer is not owned; nullptr uses the desktop's.
    explicit FileViewPane(imaging::ExternalViewer* viewer = nullptr, QWidget* parent = nullptr);

    void setExternalViewer(imaging::ExternalViewer* viewer);

    // Hands the file to the external viewer; "" or "about:blank" empties the pane.
    void navigate(const QString& path) override;
    void navigate(const QString& path, const QString& shownAs) override;
    QString location() const override { return location_; }
    bool viewVisible() const override { return !isHidden(); }
    void setViewVisible(bool on) override { setVisible(on); }

    QString message() const;

private:
    void openAgain();
    void handOver();

    imaging::ExternalViewer* viewer_;
    DesktopViewer desktop_;
    QString location_;
    QString shownAs_; // how the file is named to the user
    int handOvers_ = 0;
    QLabel* text_;
    QPushButton* open_;
};

} // namespace mirl::imageview
