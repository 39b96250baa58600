#pragma once
// "DocuShare Delete/Archive": finds documents on the DocuShare server by
// their properties and lists them ("<title> (<handle>)"); the selected rows
// are deleted on the server, or first downloaded into a day folder below
// the archive location with one log line each and then deleted. The
// ArchiveFunction setting decides which of the two the window offers. The
// search and the runs are ContentRemoval's; the window holds the criteria,
// the list and its bar.
//
// The workspace's DocuShare archive command (DSArchive) logs on when needed
// and shows the window modally.
//
// The server is asked on a worker thread (ui::PeerTask): the window answers
// while it is slow, its commands wait until a search or run has ended, and
// closing it cancels what runs; a run then stops after the item in hand.

#include "docushare/ContentRemoval.h"

#include <QComboBox>
#include <QDialog>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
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

// The content type list: opening it leaves no entry chosen.
class MimeCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
};

class DSDelete : public QDialog, private RemovalView {
    Q_OBJECT
public:
    explicit DSDelete(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    QGroupBox* Frame2;
    QLineEdit* Text1; // name
    QLineEdit* Text2; // summary
    QLineEdit* Text3; // description
    QLineEdit* Text4; // keywords
    MimeCombo* Combo1;
    QLineEdit* mskDateFrom;
    QLineEdit* mskDateTo;
    QPushButton* Command1[3]; // Find, Cancel, Clear
    QGroupBox* Frame1;
    QListWidget* List1;
    QPushButton* Command2[2]; // Delete, Archive
    // Shown while a delete or archive run works through the selected rows.
    QProgressBar* progress;
    QLabel* labels[7];

    // Called when the archive run closes the window for want of an archive
    // location: the settings dialog is to be shown next.
    std::function<void()> onSettingsWanted;

    void Command1_Click(int index);
    void Command2_Click(int index);
    void mskDateFrom_LostFocus() { dateLostFocus(mskDateFrom); }
    void mskDateTo_LostFocus() { dateLostFocus(mskDateTo); }
    void ClearResults();
    void ClearCriteria();

    // The server number of a result row.
    qint64 numberOfRow(int row) const;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCriteria();
    void buildResults();
    void Form_Load();
    void LoadMimeTypes();
    void DSSearch();
    void dateLostFocus(QLineEdit* box);
    void showCount();

    // ---- RemovalView: what the search and the runs show here ----
    ui::PeerTask& task() override { return *task_; }
    void listed(const QList<FoundRow>& rows) override;
    void runProgress(int done, int total) override;
    void runEnded(const RunEnd& end) override;
    void settingsWanted() override;
    // The boxes, under the hourglass that a search or run keeps until it
    // has ended.
    void tell(core::Outcome o) override;

    ui::PeerTask* task_;
    ContentRemoval removal_;
    // The rows of the run under way, in the order it was given them.
    QList<QListWidgetItem*> runRows_;
};

// The workspace's DocuShare archive command: the full edition only, for a
// user with the DocuShare right and a right to delete or archive; logs on
// with the stored settings unless logged on, then shows DSDelete modally.
void DSArchive(windowhost::WindowContext& ctx);

} // namespace mirl::docushare
