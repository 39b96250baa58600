#pragma once
// "Outlook": picks one message from the user's mail stores so that it
// becomes the file of the workspace's current document (and, on request, each
// attachment a document of its own). The folder tree shows the stores, their
// top folders and the folders below each Inbox, with unread counts; the list
// shows the newest messages of the chosen folder (count choice), sorted by a
// column, unread ones bold, important ones red, with an attachment mark.
// The stores are read on worker threads (the folder tree, a listing, the
// chosen message), so a big mailbox or a slow server never freezes the
// window. The document form's "Email..." source shows it modally.

#include "platform/base/MirlError.h"
#include "platform/mail/MailStore.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::mail {
class MimeMessage;
}

namespace mirl::windowhost {
struct WindowContext;
}

namespace mirl::workflow {

class MailTask;

class frmOutlook : public QDialog {
    Q_OBJECT
public:
    // `view` gives the workspace whose current document the save fills.
    frmOutlook(core::Session& session, std::function<core::WorkspaceView*()> view, QWidget* parent = nullptr);
    explicit frmOutlook(windowhost::WindowContext& ctx);
    ~frmOutlook() override;

    // ---- Controls ----------------------------------------------------------
    QSplitter* Picture2; // the splitter between the tree pane and the rest
    QTreeWidget* TreeView1;
    QLabel* Label1[3];
    QComboBox* cboTotal;
    QComboBox* cboSort;
    QPushButton* cmdShow;
    QTreeWidget* ListView1;
    QCheckBox* chkAttachments;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    int iSortKey = 2;

    // ---- Operations --------------------------------------------------------
    void Form_Activate();
    void ConnectEmail();
    void AddList();
    void SaveEmail();
    void SortOrder();
    void SortColumns();
    void DisableControls();
    void EnableControls();
    void ShowInbox();
    void ShowEmails();
    void ColumnClick(int column);
    void ListViewClick();

    // Whether the tree, a listing or a message is still being read.
    bool working() const;
    // Waits until they are read and shown (tests; the window itself is
    // told when they are there).
    void waitForMail();

    // The tree node's key ("Trunk" for the root), its image key.
    static QString keyOf(const QTreeWidgetItem* node);
    static QString imageOf(const QTreeWidgetItem* node);
    QTreeWidgetItem* findNode(const QString& key) const;

    // Closing the window drops what it still reads.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build();
    // A store's folders below its node: its top folders and the folders
    // below each Inbox, parents first.
    void AddSubFolders(QTreeWidgetItem* storeNode, const QList<mail::FolderNode>& folders);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const mail::FolderInfo& f, const QString& image);
    void addEntries(const QList<mail::MessageSummary>& messages);
    void endListing();
    void unload();
    // The message read, saved as the current document of `view` (and its
    // attachments as documents), step by step; `failed` tells a failure.
    void storeAsDocuments(core::WorkspaceView& view, std::shared_ptr<const mail::MimeMessage> message,
                          const QString& bodyPath, const std::function<void(const MirlError&)>& failed);

    core::Session& s_;
    std::function<core::WorkspaceView*()> view_;
    std::optional<mail::MailNamespace> ns_;
    bool activated_ = false;
    MailTask* treeTask_;
    MailTask* listTask_;
    MailTask* saveTask_;
};


} // namespace mirl::workflow
