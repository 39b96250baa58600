/*
 * Shows an Outlook-style browser: a tree of the mail stores and their folders, a list of one
 * folder's newest messages, and OK or a double click that stores the selected message as workspace
 * documents. Each slow read runs on its own MailTask (folder tree, listing, save), so a new read
 * of one kind starts only after the last one of that kind ends, and done cancels all three.
 * Control passes from showEvent to a deferred Form_Activate, which opens the mail namespace and
 * fills the tree. A tree click or Refresh fills the list, and SaveEmail reads the message before
 * storeAsDocuments writes the documents in locked steps. Every listing or save disables the
 * controls and sets the busy pointer until its finish callback restores them.
 */
#include "workflow/frmOutlook.h"

#include "core/Session.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/PeerAction.h"
#include "platform/db/LockedSteps.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"
#include "workflow/EmailCapture.h"
#include "workflow/MailAccounts.h"
#include "workflow/MailTask.h"
#include "workflow/MessageList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::workflow {

namespace {

// Per-item data slots shared by tree and list items: key (entry or store ID), image key, tag (a
// message's store ID) and the received time, which MessageListItem is given for the date column.
constexpr int kOutlookKeyRole = Qt::UserRole;
constexpr int kOutlookImageRole = Qt::UserRole + 1;
constexpr int kOutlookTagRole = Qt::UserRole + 2;
constexpr int kOutlookDateRole = Qt::UserRole + 3;

// Key of the root node; it is set apart from the store and folder IDs that the other nodes carry.
const QString kTrunk = QStringLiteral("Trunk");

using ui::px;

// Example: 3 unread gives " (3)"; zero or a negative count adds nothing.
QString unreadSuffix(int unread) {
    return unread > 0 ? QStringLiteral(" (%1)").arg(unread) : QString();
}

// Exact, case-sensitive name match; any other folder, such as "Archive", gets the generic "Fol"
// image.
QString folderImage(const QString& name) {
    static const QList<std::pair<QString, QString>> images{
        {QStringLiteral("Calendar"), QStringLiteral("Cal")},
        {QStringLiteral("Contacts"), QStringLiteral("Con")},
        {QStringLiteral("Deleted Items"), QStringLiteral("Trash")},
        {QStringLiteral("Drafts"), QStringLiteral("Drafts")},
        {QStringLiteral("Inbox"), QStringLiteral("Inbox")},
        {QStringLiteral("Journal"), QStringLiteral("Journal")},
        {QStringLiteral("Notes"), QStringLiteral("Notes")},
        {QStringLiteral("Outbox"), QStringLiteral("Outbox")},
        {QStringLiteral("Sent Items"), QStringLiteral("Sent")},
        {QStringLiteral("Tasks"), QStringLiteral("Tasks")},
    };
    for (const auto& [n, key] : images)
        if (n == name) return key;
    return QStringLiteral("Fol");
}

QIcon outlookIcon(const QString& key) {
    QStyle* st = QApplication::style();
    if (key == QLatin1String("OT")) return st->standardIcon(QStyle::SP_DesktopIcon);
    if (key == QLatin1String("Inbox")) return st->standardIcon(QStyle::SP_DriveNetIcon);
    if (key == QLatin1String("Trash")) return st->standardIcon(QStyle::SP_TrashIcon);
    if (key == QLatin1String("Cal") || key == QLatin1String("Tasks") || key == QLatin1String("Journal"))
        return st->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (key == QLatin1String("Con") || key == QLatin1String("Notes"))
        return st->standardIcon(QStyle::SP_FileDialogInfoView);
    // An empty key (a store not named Mailbox, Public Folders or Personal Folders) gets no icon;
    // any other unknown key gets the folder icon.
    if (key.isEmpty()) return {};
    return st->standardIcon(QStyle::SP_DirIcon);
}

} // namespace

frmOutlook::frmOutlook(core::Session& session, std::function<core::WorkspaceView*()> view, QWidget* parent)
    : QDialog(parent), s_(session), view_(std::move(view)), treeTask_(new MailTask(this)),
      listTask_(new MailTask(this)), saveTask_(new MailTask(this)) {
    build();
}

frmOutlook::frmOutlook(windowhost::WindowContext& ctx) : frmOutlook(ctx.session, workspaceOf(ctx.main)) {}

frmOutlook::~frmOutlook() = default;

// Only the listing and the save set the busy pointer, so it is cleared only when one of them is
// still running; the tree read never sets it. Cancelling all three keeps their finish callbacks
// from touching a closing window.
void frmOutlook::done(int result) {
    // Closed while a listing or a save waited: the pointer they set goes.
    if (listTask_->running() || saveTask_->running()) ui::setBusy(false);
    for (MailTask* t : {treeTask_, listTask_, saveTask_})
        t->cancel();
    QDialog::done(result);
}

bool frmOutlook::working() const {
    return treeTask_->running() || listTask_->running() || saveTask_->running();
}

void frmOutlook::waitForMail() {
    for (MailTask* t : {treeTask_, listTask_, saveTask_})
        t->waitForFinished();
}

void frmOutlook::build() {
    setObjectName(QStringLiteral("frmOutlook"));
    setWindowTitle(QStringLiteral("Outlook"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Picture2 = new QSplitter(Qt::Horizontal, this);
    Picture2->setChildrenCollapsible(false);
    // The splitter is sized in the same design units as the rest through px, so the handle,
    // minimum widths and the split below agree.
    Picture2->setHandleWidth(px(105));
    outer->addWidget(Picture2);

    TreeView1 = new QTreeWidget;
    TreeView1->setHeaderHidden(true);
    // Long names scroll rather than being cut.
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->setMinimumWidth(px(600));
    Picture2->addWidget(TreeView1);

    auto* right = new QWidget;
    right->setMinimumWidth(px(4200));
    Picture2->addWidget(right);
    auto* col = new QVBoxLayout(right);

    auto* row1 = new QHBoxLayout;
    Label1[0] = new QLabel(QStringLiteral("Show"));
    cboTotal = new QComboBox;
    Label1[1] = new QLabel(QStringLiteral("emails"));
    cmdShow = new QPushButton(QStringLiteral("&Refresh"));
    row1->addWidget(Label1[0]);
    row1->addWidget(cboTotal);
    row1->addWidget(Label1[1]);
    row1->addSpacing(px(600));
    row1->addWidget(cmdShow);
    row1->addStretch();
    col->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    Label1[2] = new QLabel(QStringLiteral("Sort order"));
    cboSort = new QComboBox;
    cboSort->setMinimumWidth(px(1665));
    row2->addWidget(Label1[2]);
    row2->addWidget(cboSort);
    row2->addStretch();
    col->addLayout(row2);

    ListView1 = new QTreeWidget;
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setHeaderLabels(
        {QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Received")});
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(true);
    ListView1->setColumnWidth(0, px(2400));
    ListView1->setColumnWidth(1, px(2800));
    col->addWidget(ListView1, 1);

    chkAttachments = new QCheckBox(QStringLiteral("Extract attachments as separate documents"));
    col->addWidget(chkAttachments);

    auto* row3 = new QHBoxLayout;
    const ui::OkCancel okCancel =
        ui::okCancelButtons(this, [this] { SaveEmail(); }, {},
                            {.okCaption = QStringLiteral("&OK"), .cancelCaption = QStringLiteral("&Cancel")});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    for (QPushButton* b : {cmdOK, cmdCancel})
        b->setMinimumWidth(px(1400));
    row3->addSpacing(px(1200));
    row3->addWidget(cmdOK);
    row3->addWidget(cmdCancel);
    row3->addStretch();
    col->addLayout(row3);

    // The choices are there before the size is settled, so the lists fit them.
    AddList();
    // Left pane 3510 and right pane 11220 − 3510 − 105 = 7605, the design width less the handle.
    Picture2->setSizes({px(3510), px(11220 - 3510 - 105)});
    // A fixed dialog of the design size, or larger when its texts need it.
    const QSize hint = sizeHint();
    setFixedSize(qMax(px(11220), hint.width()), qMax(px(6570), hint.height()));

    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { ShowEmails(); });
    connect(cmdShow, &QPushButton::clicked, this, [this] { ShowEmails(); });
    connect(cboSort, qOverload<int>(&QComboBox::activated), this, [this] { SortColumns(); });
    // Refresh is enabled only while the count box has text; AddList's clear briefly empties it.
    connect(cboTotal, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { cmdShow->setEnabled(!t.isEmpty()); });
    // Clicking a header changes only the sort column; the direction still comes from the sort box.
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int c) { ColumnClick(c); });
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { ListViewClick(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { SaveEmail(); });
}

void frmOutlook::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Deferred by a zero timer so the window is on screen before the mail namespace, which may be
    // slow or fail, is opened; activated_ stops later shows from reloading.
    if (!activated_) QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmOutlook::Form_Activate() {
    if (activated_) return;
    activated_ = true;
    // Resets the choices to 25 and Descending before the first listing.
    AddList();
    // Column 2 is "Received", so the list starts newest first.
    iSortKey = 2;
    ShowInbox();
    ListView1->sortItems(iSortKey, Qt::DescendingOrder);
}

void frmOutlook::AddList() {
    cboTotal->clear();
    cboTotal->addItems({QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75"),
                        QStringLiteral("100"), QStringLiteral("150"), QStringLiteral("200"),
                        QStringLiteral("All")});
    cboTotal->setCurrentIndex(0);
    cboSort->clear();
    cboSort->addItems({QStringLiteral("Ascending"), QStringLiteral("Descending")});
    cboSort->setCurrentIndex(1);
    // Applies the newly selected "Descending" to the list and its header.
    SortColumns();
}

void frmOutlook::DisableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{TreeView1, cboTotal, cboSort, chkAttachments, cmdShow,
                                                      cmdOK, cmdCancel})
        w->setEnabled(false);
}

void frmOutlook::EnableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{cboTotal, cboSort, chkAttachments, cmdShow, cmdOK,
                                                      cmdCancel, TreeView1})
        w->setEnabled(true);
}

void frmOutlook::SortOrder() {
    // The header's own order is kept only when the sort box holds neither text; after AddList it
    // always holds one of the two.
    Qt::SortOrder order = ListView1->header()->sortIndicatorOrder();
    if (cboSort->currentText() == QLatin1String("Ascending"))
        order = Qt::AscendingOrder;
    else if (cboSort->currentText() == QLatin1String("Descending"))
        order = Qt::DescendingOrder;
    // QTreeWidget::sortItems also moves the header's sort indicator, which addEntries reads back
    // later.
    ListView1->sortItems(iSortKey, order);
}

void frmOutlook::SortColumns() {
    ui::setBusy(true);
    DisableControls();
    SortOrder();
    EnableControls();
    ui::setBusy(false);
}

void frmOutlook::ColumnClick(int column) {
    ui::setBusy(true);
    iSortKey = column;
    SortOrder();
    ui::setBusy(false);
}

void frmOutlook::ListViewClick() {
    // OK follows the selection so it cannot fire without a chosen message; SaveEmail still checks.
    cmdOK->setEnabled(!ListView1->selectedItems().isEmpty());
}

QString frmOutlook::keyOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, kOutlookKeyRole).toString() : QString();
}

QString frmOutlook::imageOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, kOutlookImageRole).toString() : QString();
}

QTreeWidgetItem* frmOutlook::findNode(const QString& key) const {
    // Walks every node depth-first and returns the first whose key matches, or null.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if (keyOf(*it) == key) return *it;
    return nullptr;
}

QTreeWidgetItem* frmOutlook::addNode(QTreeWidgetItem* parent, const mail::FolderInfo& f,
                                     const QString& image) {
    auto* node = new QTreeWidgetItem(parent);
    // Unread count is folded into the visible text, e.g. "Inbox (4)", while the key stays the bare
    // entry ID.
    node->setText(0, f.name + unreadSuffix(f.unreadCount));
    node->setData(0, kOutlookKeyRole, f.entryId);
    node->setData(0, kOutlookImageRole, image);
    node->setIcon(0, outlookIcon(image));
    return node;
}

// ---- the tree -----------------------------------------------------------------

void frmOutlook::ShowInbox() {
    try {
        // The namespace is opened once and kept; later calls reuse it.
        if (!ns_) ns_ = openMailNamespace();
    } catch (const MirlError& e) {
        ui::setBusy(false);
        // A missing Outlook client gets an information message and closes the window; any other
        // error is only reported and the tree stays as it was.
        if (e.number() == mirl::err::CantCreateObject) {
            ui::MsgBox(QStringLiteral("Microsoft Outlook Client needs to be installed on this workstation."),
                       ui::vbInformation);
            unload();
        } else if (e.number() == 287) {
            unload();
        } else {
            ui::MsgBox(QStringLiteral("ShowInbox: ") + numberDescription(e));
        }
        return;
    }
    TreeView1->clear();
    auto* root = new QTreeWidgetItem(TreeView1);
    root->setText(0,
                  QStringLiteral("Outlook Today - [Mailbox - ") + ns_->currentUser() + QStringLiteral(" ]"));
    root->setData(0, kOutlookKeyRole, kTrunk);
    root->setData(0, kOutlookImageRole, QStringLiteral("OT"));
    root->setIcon(0, outlookIcon(QStringLiteral("OT")));
    const QList<std::shared_ptr<mail::MailStore>> stores = ns_->stores();
    for (const auto& store : stores) {
        const QString name = store->displayName();
        QString image;
        // Only the first seven characters are compared, so "Mailbox - any user" gets the Inbox
        // image.
        if (name.left(7) == QLatin1String("Mailbox"))
            image = QStringLiteral("Inbox");
        else if (name == QLatin1String("Public Folders") || name == QLatin1String("Personal Folders"))
            image = QStringLiteral("Fol");
        // The store's node carries the store ID as its key, which lets the finish callback find it
        // with findNode and lets ShowEmails recognise a store root by key == storeId.
        addNode(root, {store->storeId(), store->storeId(), name, 0, 0}, image);
        root->setExpanded(true);
    }

    // Each store's folders in one listing each, off this thread; a store
    // that fails leaves its node empty and the others go on.
    struct Trees {
        QList<QList<mail::FolderNode>> folders;
        QList<std::optional<MirlError>> errors;
    };
    auto got = std::make_shared<Trees>();
    treeTask_->start(
        [stores, got] {
            mail::TreeRequest request;
            // The request's descend test is true only for folders named "Inbox".
            request.descend = [](const mail::FolderInfo& f) { return f.name == QLatin1String("Inbox"); };
            for (const auto& store : stores) {
                // A slot is appended for every store before its read, so indexes in folders and
                // errors stay aligned with stores even when a store fails.
                got->folders.append(QList<mail::FolderNode>());
                got->errors.append(std::nullopt);
                try {
                    got->folders.last() = store->folderTree(request);
                } catch (const MirlError& e) {
                    // A user cancel ends the whole read; any other error is kept for that store
                    // alone.
                    if (e.number() == mirl::err::DialogCancelled) throw;
                    got->errors.last() = e;
                }
            }
        },
        [this, stores, got](const MailTask::Outcome& failed) {
            // Runs on the window's thread; stores[i] matches slot i because both lists come from
            // the same copy of stores.
            for (qsizetype i = 0; i < got->folders.size(); ++i) {
                if (QTreeWidgetItem* node = findNode(stores[i]->storeId()))
                    AddSubFolders(node, got->folders[i]);
                if (got->errors[i]) ui::MsgBox(numberDescription(*got->errors[i]));
            }
            // failed reports the task's own failure (such as a rethrown cancel) after whatever
            // stores had already been read are shown.
            if (failed) ui::MsgBox(QStringLiteral("ShowInbox: ") + numberDescription(*failed));
        });
}

void frmOutlook::unload() {
    // Only a window the program shows modally unloads itself; one shown
    // otherwise (a preview) stays until its owner closes it.
    if (windowModality() != Qt::NonModal) QTimer::singleShot(0, this, [this] { reject(); });
}

// Relies on parents coming before their children: a folder whose parent ID has not been seen yet
// is skipped, and its whole subtree with it.
void frmOutlook::AddSubFolders(QTreeWidgetItem* storeNode, const QList<mail::FolderNode>& folders) {
    QHash<QString, QTreeWidgetItem*> nodes;
    for (const mail::FolderNode& f : folders) {
        QTreeWidgetItem* parent = f.parentId.isEmpty() ? storeNode : nodes.value(f.parentId);
        if (!parent) continue;
        QTreeWidgetItem* node = addNode(parent, f.info, QStringLiteral("Fol"));
        if (f.info.unreadCount > 0) {
            QFont bold = node->font(0);
            bold.setBold(true);
            node->setFont(0, bold);
        }
        // The generic image set by addNode is replaced by the one for the folder's name, e.g.
        // "Sent Items" becomes "Sent".
        const QString image = folderImage(f.info.name);
        node->setData(0, kOutlookImageRole, image);
        node->setIcon(0, outlookIcon(image));
        nodes.insert(f.info.entryId, node);
    }
}

// ---- the list -----------------------------------------------------------------

void frmOutlook::ShowEmails() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    // Clicks during a running listing, or before the namespace opened, do nothing.
    if (!node || listTask_->running() || !ns_) return;
    setWindowTitle(QStringLiteral("Outlook - ") + node->text(0));
    const QString key = keyOf(node);
    std::shared_ptr<mail::MailStore> store;
    try {
        store = ns_->sharedStoreOf(key);
    } catch (const MirlError& e) {
        ui::MsgBox(numberDescription(e));
        return;
    }
    // A store's own node (key equal to its store ID) has no messages to list.
    const bool storeRoot = key == store->storeId();
    const QString choice = cboTotal->currentText();
    ListView1->setEnabled(false);
    ui::setBusy(true);
    DisableControls();
    struct Listed {
        bool mail = true;
        QList<mail::MessageSummary> messages;
    };
    auto got = std::make_shared<Listed>();
    listTask_->start(
        [store, key, choice, storeRoot, got] {
            // Returns with mail still true, so the finish callback clears the list and leaves it
            // empty.
            if (storeRoot) return;
            // A folder that holds no mail leaves the list as it was.
            if (store->folder(key).defaultItemType != mail::MailItem) {
                got->mail = false;
                return;
            }
            // The newest messages: the last ones to arrive.
            QStringList ids = store->itemIds(key);
            // Item IDs run oldest to newest; with 120 IDs and n = 25, mid(95) keeps the last 25.
            const qint64 n = GetCount(choice, ids.size());
            ids = ids.mid(ids.size() - n);
            got->messages = store->summaries(ids);
        },
        [this, got](const MailTask::Outcome& failed) {
            // On failure mail is still true, so the list is cleared and shows only what was read
            // before the error.
            if (got->mail) {
                ListView1->clear();
                // Sorting the empty list first sets the header's order from the sort box, which
                // addEntries then uses.
                SortOrder();
                addEntries(got->messages);
            }
            endListing();
            if (failed) ui::MsgBox(numberDescription(*failed));
        });
}

void frmOutlook::endListing() {
    ListView1->setEnabled(true);
    EnableControls();
    ui::setBusy(false);
}

// Builds all items first and inserts them in one call with updates off, then sorts once by the
// current column and the header's order.
void frmOutlook::addEntries(const QList<mail::MessageSummary>& messages) {
    const QIcon clip = style()->standardIcon(QStyle::SP_FileIcon);
    const Qt::SortOrder order = ListView1->header()->sortIndicatorOrder();
    ListView1->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> items;
    items.reserve(messages.size());
    for (const mail::MessageSummary& m : messages) {
        auto* item = new MessageListItem(2, kOutlookDateRole);
        // A summary that could not be read shows the placeholder sender and its reason as subject
        // and tooltip, and gets no attachment icon.
        item->setText(0, m.unreadable.isEmpty() ? listText(m.senderName) : QString::fromUtf16(kUnreadable));
        item->setText(1, listText(m.unreadable.isEmpty() ? m.subject : m.unreadable));
        item->setText(
            2, listText(QLocale::system().toString(m.timeReceived.toLocalTime(), QLocale::ShortFormat)));
        item->setData(0, kOutlookKeyRole, m.entryId);
        // The message's store ID is kept beside its entry ID.
        item->setData(0, kOutlookTagRole, m.storeId);
        item->setData(2, kOutlookDateRole, m.timeReceived);
        if (!m.unreadable.isEmpty()) {
            for (int c = 0; c < 3; ++c)
                item->setToolTip(c, unreadableTip(m.unreadable));
        } else if (m.attachmentCount > 0) {
            item->setIcon(0, clip);
            item->setData(0, kOutlookImageRole, QStringLiteral("Attachment"));
            const QString tip = QString::number(m.attachmentCount) + QStringLiteral(" attachment(s)");
            for (int c = 0; c < 3; ++c)
                item->setToolTip(c, tip);
        }
        for (int c = 0; c < 3; ++c) {
            if (m.unread) {
                QFont f = item->font(c);
                f.setBold(true);
                item->setFont(c, f);
            }
            // Importance 2 paints every column red; unread messages are bold in every column.
            if (m.importance == 2) item->setForeground(c, QColor(255, 0, 0));
        }
        items << item;
    }
    ListView1->addTopLevelItems(items);
    ListView1->sortItems(iSortKey, order);
    ListView1->setUpdatesEnabled(true);
}

void frmOutlook::ConnectEmail() {
    if (listTask_->running()) return;
    ui::setBusy(true);
    std::shared_ptr<mail::MailStore> store;
    try {
        // A fresh namespace is opened here; ns_ is neither read nor set.
        const mail::MailNamespace ns = openMailNamespace();
        if (ns.isEmpty())
            throw MirlError(mirl::err::CantCreateObject, QStringLiteral("ConnectEmail"), QString());
        // Only the first store is used, and its Inbox is the folder listed.
        store = ns.stores().first();
        ListView1->clear();
        DisableControls();
        SortOrder();
        setWindowTitle(QStringLiteral("Outlook - ") + ns.currentUser());
    } catch (const MirlError& e) {
        if (e.number() == mirl::err::CantCreateObject)
            ui::MsgBox(
                QStringLiteral("Microsoft Outlook Client is required in order to use this feature in ") +
                    ui::programTitle() + QLatin1Char('.'),
                ui::vbInformation);
        else
            ui::MsgBox(QStringLiteral("ConnectEmail: ") + numberDescription(e));
        EnableControls();
        ui::setBusy(false);
        return;
    }
    // Shared ending for both steps: reports an error, if any, and restores the controls and
    // pointer.
    const auto failed = [this](const MailTask::Outcome& e) {
        if (e) ui::MsgBox(QStringLiteral("ConnectEmail: ") + numberDescription(*e));
        EnableControls();
        ui::setBusy(false);
    };
    // Two steps off this thread: the Inbox's messages, then (after the
    // question for a long "All") their summaries.
    auto ids = std::make_shared<QStringList>();
    listTask_->start([store, ids] { *ids = store->itemIds(mail::inboxId(*store)); },
                     [this, store, ids, failed](const MailTask::Outcome& e) {
                         if (e) return failed(e);
                         const qint64 total = ids->size();
                         const QString choice = cboTotal->currentText();
                         qint64 n = 0;
                         // "All" above 500 messages asks first; e.g. 1200 IDs and Yes gives n =
                         // 1200. No re-enables just the count box and Refresh.
                         if (choice == QLatin1String("All")) {
                             if (total > 500 &&
                                 ui::MsgBox(QStringLiteral("Show all %1 emails. Are you sure?").arg(total),
                                            ui::vbYesNo | ui::vbQuestion) == ui::vbNo) {
                                 cboTotal->setEnabled(true);
                                 cmdShow->setEnabled(true);
                                 ui::setBusy(false);
                                 return;
                             }
                             n = total;
                         } else if (choice.toInt() > 0) {
                             n = GetCount(choice, total);
                         }
                         // Takes the last n IDs, the newest ones, as in ShowEmails.
                         const QStringList chosen = ids->mid(total - n);
                         auto got = std::make_shared<QList<mail::MessageSummary>>();
                         listTask_->start([store, chosen, got] { *got = store->summaries(chosen); },
                                          [this, got, failed](const MailTask::Outcome& e2) {
                                              if (!e2) addEntries(*got);
                                              failed(e2);
                                          });
                     });
}

// ---- the save -------------------------------------------------------------------

void frmOutlook::SaveEmail() {
    QTreeWidgetItem* item = ListView1->currentItem();
    // The current item alone is not enough; it must also be selected.
    if (!item || !item->isSelected()) {
        ui::MsgBox(QStringLiteral("Please select an email."), ui::vbOKOnly | ui::vbExclamation);
        return;
    }
    // Only one save at a time; a second OK while one runs is ignored.
    if (saveTask_->running()) return;
    ui::setBusy(true);
    DisableControls();
    const auto failed = [this](const MirlError& e) {
        ui::MsgBox(QStringLiteral("SaveEmail: ") + numberDescription(e));
        ui::setBusy(false);
        EnableControls();
    };
    try {
        // Opens the namespace here as well, in case Form_Activate could not.
        if (!ns_) ns_ = openMailNamespace();
    } catch (const MirlError& e) {
        return failed(e);
    }
    // The message is read and its body file written off this thread (it may
    // be large, the server slow); the documents are written here once they
    // are there.
    const QString key = item->data(0, kOutlookKeyRole).toString();
    QString bodyPath;
    try {
        // The body file's path is worked out on this thread before the read starts, so a failure
        // here starts no task.
        bodyPath = emailBodyPath(s_);
    } catch (const MirlError& e) {
        return failed(e);
    }
    auto message = std::make_shared<mail::MimeMessage>();
    saveTask_->start(
        [ns = *ns_, key, message, bodyPath] {
            *message = ns.itemFromId(key);
            writeEmailBody(*message, bodyPath);
            if (PeerAction::currentCancelled()) QFile::remove(bodyPath); // the window has gone
        },
        [this, message, bodyPath, failed](const MailTask::Outcome& e) {
            if (e) return failed(*e);
            // The view is looked up only after the read, since the workspace may have changed
            // meanwhile; without one, the written body file is removed and the save reports
            // ObjectNotSet.
            core::WorkspaceView* view = view_ ? view_() : nullptr;
            if (!view) {
                QFile::remove(bodyPath);
                return failed(MirlError(mirl::err::ObjectNotSet, QStringLiteral("SaveEmail"),
                                        QStringLiteral("Object variable not set")));
            }
            storeAsDocuments(*view, message, bodyPath, failed);
        });
}

// Each step's exception is caught and kept in stopped, which ends the run; the finish callback
// then reports it through failed instead of accepting. Only a successful run settles the shown
// documents and accepts the window.
void frmOutlook::storeAsDocuments(core::WorkspaceView& view, std::shared_ptr<const mail::MimeMessage> message,
                                  const QString& bodyPath,
                                  const std::function<void(const MirlError&)>& failed) {
    // Each step (the message, each attachment) is written once another
    // station's change of the documents is over: the window shows the
    // wait, which can be left; what was stored before stays.
    auto save =
        std::make_shared<EmailDocuments>(s_, view, std::move(message), bodyPath, QStringLiteral("htm"),
                                         QStringLiteral("ATT"), chkAttachments->isChecked());
    auto stopped = std::make_shared<std::optional<MirlError>>();
    db::runLockedSteps(
        s_.link.sharedConn(), EmailDocuments::lock(this), save->steps(),
        [save, stopped](int i) {
            try {
                save->step(i);
                return true;
            } catch (const std::exception& e) {
                *stopped = EmailDocuments::failure(e);
                return false;
            }
        },
        [this, save, stopped, failed](int) {
            save->end();
            if (*stopped) return failed(**stopped);
            windowhost::settle(save->shown());
            ui::setBusy(false);
            accept();
        },
        [this, save, failed](const MirlError& e, int) {
            save->end();
            // Any error other than a user cancel is reported; a cancel only restores the controls,
            // keeping the window open with whatever steps were already stored.
            if (e.number() != mirl::err::DialogCancelled) return failed(e);
            // Left by the user: the window stays, to save again.
            ui::setBusy(false);
            EnableControls();
        });
}

} // namespace mirl::workflow
