#pragma once
// "Select Template": the older e-mail capture window. A tree of the mail
// stores and their folders; a folder lists its first twenty mail messages
// (sender or, in "Sent Items", recipient, attachment count, subject, date),
// newest first; OK saves the chosen message as the file of the workspace's
// current document (rich text, else an Outlook message file when it has
// attachments, else HTML or plain text) and each attachment as a new
// document of the current folder. The stores are read on a worker thread
// (the folder tree, a listing, the chosen message), so a slow server never
// freezes the window; Cancel closes it meanwhile. Registered by name; no
// command shows it.

#include "platform/base/MirlError.h"
#include "platform/mail/MailStore.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::windowhost {
struct WindowContext;
}

namespace mirl::workflow {

class MailTask;

class frmExchangeBrowse2 : public QDialog {
    Q_OBJECT
public:
    // At most this many messages are listed of a folder.
    static constexpr int kMaxMessages = 20;

    frmExchangeBrowse2(core::Session& session, std::function<core::WorkspaceView*()> view, QWidget* parent = nullptr);
    explicit frmExchangeBrowse2(windowhost::WindowContext& ctx);
    ~frmExchangeBrowse2() override;

    // ---- Controls ----------------------------------------------------------
    QGroupBox* frmExchangeFolders;
    QTreeWidget* tvFolder;
    QGroupBox* Frame1;
    QTreeWidget* lvItems;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // The chosen message: entry ID, store ID and list text.
    QString WFTemplateID;
    QString WFTemplateStoreID;
    QString WFTemplateTitle;

    // ---- Operations --------------------------------------------------------
    void Form_Load();
    void tvFolder_NodeClick(QTreeWidgetItem* node);
    void lvItems_ColumnClick(int column);
    void lvItems_ItemClick();
    void cmdOK_Click();
    // 0 oldest first, 1 newest first; anything else only switches the
    // list's own sorting off.
    void SortByDate(int order);

    // Node and item data: key, tag ("Exchange", "Infostore", "Folder"),
    // image key.
    static QString keyOf(const QTreeWidgetItem* item);
    static QString tagOf(const QTreeWidgetItem* item);
    static QString imageOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* findNode(const QString& key) const;

    // Whether a folder tree, a listing or a message is still being read.
    bool working() const;
    // Waits until it is read and shown (tests).
    void waitForMail();

    // Closing the window drops what it still reads.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build();
    // The store's whole folder tree below its node, parents first.
    void LoadFolderTree(QTreeWidgetItem* storeNode, const QList<mail::FolderNode>& folders);
    void addMessages(const QList<mail::MessageSummary>& messages, bool sent);
    // After a node's click is done: newest first, nothing selected.
    void endNodeClick(const std::optional<MirlError>& failed);
    // Writes the message's file off this thread, then stores it.
    void saveMessage(std::shared_ptr<const mail::MimeMessage> message);
    void storeMessage(std::shared_ptr<const mail::MimeMessage> message, const QString& written);
    // The controls a running read must not start another from.
    void setReading(bool reading);
    void setColumnWidths();
    void unload();

    core::Session& s_;
    std::function<core::WorkspaceView*()> view_;
    std::optional<mail::MailNamespace> ns_;
    MailTask* task_;
    Qt::SortOrder order_ = Qt::DescendingOrder;
    bool loaded_ = false;
    bool shown_ = false;
};

} // namespace mirl::workflow
