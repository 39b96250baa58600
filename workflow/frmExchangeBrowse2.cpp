/*
 * A window that browses the mail stores and saves one chosen mail message into the workspace. The
 * first click on a store node loads its whole folder tree, and a click on a folder fills the list
 * with up to kMaxMessages mail summaries. Each read runs on the single MailTask, whose completion
 * turns the controls back on through setReading. OK reads the full message, writes it to a
 * temporary file with saveMessageChain, then hands the file to EmailDocuments, whose steps run
 * under the shared database lock. The window accepts once the message's image is stored; closing
 * it cancels any running task.
 */
#include "workflow/frmExchangeBrowse2.h"

#include "core/Session.h"
#include "core/pages/DocImport.h"
#include "core/pages/PageDisplay.h"
#include "core/pages/PageFileOps.h"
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
#include "workflow/MessageSave.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::workflow {

namespace {

// These are the data roles on tree nodes and list rows. Key is the store or entry ID. Tag is the
// node kind, or on message rows the message's store ID. Image is the icon key, kept so imageOf can
// read it back. Date holds the QDateTime of the date column.
constexpr int kBrowseKeyRole = Qt::UserRole;
constexpr int kBrowseTagRole = Qt::UserRole + 1;
constexpr int kBrowseImageRole = Qt::UserRole + 2;
constexpr int kBrowseDateRole = Qt::UserRole + 3;

constexpr int kDateColumn = 3;

// A folder with exactly this display name is shown as sent mail: the list names recipients and
// shows sent times.
const QString kSentItems = QStringLiteral("Sent Items");

using ui::px;

// An envelope, closed (unread) or with its flap open (read).
QIcon envelope(bool open) {
    // The drawn envelope is used only when the icon theme has no mail icon.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 90), 1));
    p.setBrush(open ? QColor(250, 250, 240) : QColor(255, 236, 160));
    const QRectF body(1.5, 5.5, 13, 9);
    p.drawRect(body);
    if (open) p.drawPolyline(QPolygonF{{1.5, 5.5}, {8, 1}, {14.5, 5.5}});
    p.drawPolyline(QPolygonF{{1.5, 5.5}, {8, 10.5}, {14.5, 5.5}});
    return QIcon(pm);
}

QIcon imageIcon(const QString& key) {
    QStyle* st = QApplication::style();
    if (key == QLatin1String("closed")) return st->standardIcon(QStyle::SP_DirClosedIcon);
    if (key == QLatin1String("open")) return st->standardIcon(QStyle::SP_DirOpenIcon);
    if (key == QLatin1String("ClosedMail"))
        return QIcon::fromTheme(QStringLiteral("mail-unread"), envelope(false));
    if (key == QLatin1String("OpenMail"))
        return QIcon::fromTheme(QStringLiteral("mail-read"), envelope(true));
    // Any other key, including the empty one given to sent rows, gives no icon.
    return {};
}

void setImage(QTreeWidgetItem* item, const QString& key) {
    item->setData(0, kBrowseImageRole, key);
    item->setIcon(0, imageIcon(key));
}

// The error box of this window: number, space, description.
void errorBox(const MirlError& e) {
    ui::MsgBox(numberDescription(e, QStringLiteral(" ")), ui::vbOKOnly | ui::vbExclamation);
}

} // namespace

frmExchangeBrowse2::frmExchangeBrowse2(core::Session& session, std::function<core::WorkspaceView*()> view,
                                       QWidget* parent)
    : QDialog(parent), s_(session), view_(std::move(view)), task_(new MailTask(this)) {
    build();
}

frmExchangeBrowse2::frmExchangeBrowse2(windowhost::WindowContext& ctx)
    : frmExchangeBrowse2(ctx.session, workspaceOf(ctx.main)) {}

frmExchangeBrowse2::~frmExchangeBrowse2() = default;

void frmExchangeBrowse2::done(int result) {
    // Closed while a read waited: the pointer it set goes, the read too.
    if (task_->running()) ui::setBusy(false);
    // The busy pointer is cleared only when a task was running, matching the setReading(true) made
    // when that task started; the task is then cancelled before the window closes.
    task_->cancel();
    QDialog::done(result);
}

bool frmExchangeBrowse2::working() const {
    return task_->running();
}

void frmExchangeBrowse2::waitForMail() {
    // A save reads the message, then writes its file: a task each.
    while (task_->running())
        task_->waitForFinished();
}

void frmExchangeBrowse2::setReading(bool reading) {
    ui::setBusy(reading);
    tvFolder->setEnabled(!reading);
    lvItems->setEnabled(!reading);
    // When reading ends, OK is recomputed from the list's current selection rather than simply
    // switched back on.
    if (reading)
        cmdOK->setEnabled(false);
    else
        lvItems_ItemClick();
}

void frmExchangeBrowse2::build() {
    setObjectName(QStringLiteral("frmExchangeBrowse2"));
    setWindowTitle(QStringLiteral("Select Template"));
    // Closing deletes the window, and done() cancels the task before that happens.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* col = new QVBoxLayout(this);
    auto* panes = new QHBoxLayout;
    frmExchangeFolders = new QGroupBox(QStringLiteral("Exchange Folders:"));
    tvFolder = new QTreeWidget;
    tvFolder->setHeaderHidden(true);
    tvFolder->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvFolder->header()->setStretchLastSection(false);
    (new QVBoxLayout(frmExchangeFolders))->addWidget(tvFolder);
    panes->addWidget(frmExchangeFolders, 1);

    Frame1 = new QGroupBox(QStringLiteral("Messages:"));
    lvItems = new QTreeWidget;
    lvItems->setRootIsDecorated(false);
    lvItems->setSelectionMode(QAbstractItemView::SingleSelection);
    lvItems->setHeaderLabels(
        {QStringLiteral("From"), QStringLiteral("A"), QStringLiteral("Subject"), QStringLiteral("Received")});
    lvItems->header()->setSectionsClickable(true);
    lvItems->header()->setSortIndicatorShown(true);
    lvItems->header()->setStretchLastSection(false);
    (new QVBoxLayout(Frame1))->addWidget(lvItems);
    panes->addWidget(Frame1, 3);
    col->addLayout(panes, 1);

    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOK_Click(); });
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    for (QPushButton* b : {cmdOK, cmdCancel})
        b->setMinimumWidth(px(1215));
    cmdOK->setEnabled(false);
    col->addLayout(okCancel.row());
    // The starting size is at least the layout's size hint.
    resize(qMax(px(13500), sizeHint().width()), qMax(px(6300), sizeHint().height()));

    connect(tvFolder, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { tvFolder_NodeClick(n); });
    connect(tvFolder, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem* n) { setImage(n, QStringLiteral("open")); });
    connect(tvFolder, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* n) { setImage(n, QStringLiteral("closed")); });
    connect(lvItems->header(), &QHeaderView::sectionClicked, this, [this](int c) { lvItems_ColumnClick(c); });
    connect(lvItems, &QTreeWidget::itemClicked, this, [this] { lvItems_ItemClick(); });
    connect(lvItems, &QTreeWidget::itemDoubleClicked, this, [this] { cmdOK_Click(); });
}

void frmExchangeBrowse2::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The list has its laid-out width only now.
    if (!shown_) setColumnWidths();
    shown_ = true;
    // Loading is deferred until after the show, so the window is on screen before the stores are
    // opened; loaded_ keeps later shows from loading again.
    if (!loaded_) QTimer::singleShot(0, this, [this] { Form_Load(); });
}

void frmExchangeBrowse2::setColumnWidths() {
    const int list = lvItems->contentsRect().width();
    // The attachment column gets a fixed px(400), and the other three share what is left equally,
    // each at least px(600): for a list width W, each wide column is (W - px(400)) / 3.
    const int wide = qMax(px(600), (list - px(400)) / 3);
    lvItems->setColumnWidth(0, wide);
    lvItems->setColumnWidth(1, px(400));
    lvItems->setColumnWidth(2, wide);
    lvItems->setColumnWidth(3, wide);
}

void frmExchangeBrowse2::unload() {
    // The reject is deferred, so it runs after the current handler (Form_Load) has returned rather
    // than inside it.
    QTimer::singleShot(0, this, [this] { reject(); });
}

void frmExchangeBrowse2::Form_Load() {
    // Loading runs once per window, whether it was started by showEvent's timer or by a caller.
    if (loaded_) return;
    loaded_ = true;
    // No message is recorded as chosen until OK is clicked.
    WFTemplateID.clear();
    WFTemplateStoreID.clear();
    setColumnWidths();
    tvFolder->clear();
    auto* root = new QTreeWidgetItem(tvFolder);
    root->setText(0, QStringLiteral("Exchange"));
    root->setData(0, kBrowseKeyRole, QStringLiteral("Exchange"));
    root->setData(0, kBrowseTagRole, QStringLiteral("Exchange"));
    setImage(root, QStringLiteral("closed"));
    try {
        ns_ = openMailNamespace();
        for (const auto& store : ns_->stores()) {
            auto* node = new QTreeWidgetItem(root);
            node->setText(0, store->displayName());
            node->setData(0, kBrowseKeyRole, store->storeId());
            node->setData(0, kBrowseTagRole, QStringLiteral("Infostore"));
            setImage(node, QStringLiteral("closed"));
        }
        root->setExpanded(true);
    } catch (const MirlError& e) {
        ui::setBusy(false);
        // When the mail client cannot be created, the window stays open with only the root node;
        // any other error also closes the window through unload.
        if (e.number() == mirl::err::CantCreateObject) {
            ui::MsgBox(QStringLiteral("Please install Microsoft Outlook in order to use this feature of ") +
                           ui::programTitle() + QLatin1Char('.'),
                       ui::vbInformation);
        } else {
            ui::MsgBox(QStringLiteral("Exchange Browse Error: %1 occurred. Description: %2")
                           .arg(e.number())
                           .arg(e.description()));
            unload();
        }
    }
}

QString frmExchangeBrowse2::keyOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kBrowseKeyRole).toString() : QString();
}

QString frmExchangeBrowse2::tagOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kBrowseTagRole).toString() : QString();
}

QString frmExchangeBrowse2::imageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kBrowseImageRole).toString() : QString();
}

QTreeWidgetItem* frmExchangeBrowse2::findNode(const QString& key) const {
    // This is a depth-first search of the whole tree, and the first node with the key wins. The
    // folder read's completion uses it to find the store node again by key instead of keeping the
    // pointer from the click.
    for (QTreeWidgetItemIterator it(tvFolder); *it; ++it)
        if (keyOf(*it) == key) return *it;
    return nullptr;
}

// ---- the tree -----------------------------------------------------------------

void frmExchangeBrowse2::LoadFolderTree(QTreeWidgetItem* storeNode, const QList<mail::FolderNode>& folders) {
    // Each folder's item is recorded by entry ID, so a later folder whose parentId names it
    // attaches below it. This relies on parents coming before their children in the list.
    QHash<QString, QTreeWidgetItem*> nodes;
    for (const mail::FolderNode& f : folders) {
        QTreeWidgetItem* parent = f.parentId.isEmpty() ? storeNode : nodes.value(f.parentId);
        // A folder whose parent has not appeared earlier in the list is skipped, and so are all
        // its descendants.
        if (!parent) continue;
        auto* node = new QTreeWidgetItem(parent);
        node->setText(0, f.info.name);
        node->setData(0, kBrowseKeyRole, f.info.entryId);
        node->setData(0, kBrowseTagRole, QStringLiteral("Folder"));
        setImage(node, QStringLiteral("closed"));
        nodes.insert(f.info.entryId, node);
    }
}

void frmExchangeBrowse2::tvFolder_NodeClick(QTreeWidgetItem* node) {
    // Clicks are ignored while any read or save is running.
    if (!node || task_->running()) return;
    const QString tag = tagOf(node);
    if (tag == QLatin1String("Exchange")) return;
    const QString key = keyOf(node);
    std::shared_ptr<mail::MailStore> store;
    if (ns_) {
        QTreeWidgetItem* storeNode = node;
        while (storeNode && tagOf(storeNode) != QLatin1String("Infostore"))
            storeNode = storeNode->parent();
        try {
            // If finding the store fails, the click ends through endNodeClick, which still resets
            // the list's sort and selection before showing the error.
            if (storeNode) store = ns_->sharedStoreOf(keyOf(storeNode));
        } catch (const MirlError& e) {
            return endNodeClick(e);
        }
    }
    // A failing step does not stop the ones after it; what failed is told at
    // the end, so an unreadable store does not look like an empty one.
    if (tag == QLatin1String("Infostore") && node->childCount() == 0 && store) {
        // The work runs off this thread and the completion reads the result, so both share it
        // through this pointer.
        auto folders = std::make_shared<QList<mail::FolderNode>>();
        setReading(true);
        mail::TreeRequest whole;
        whole.unreadCounts = false;
        task_->start([store, whole, folders] { *folders = store->folderTree(whole); },
                     [this, key, folders](const MailTask::Outcome& failed) {
                         setReading(false);
                         // The tree is filled even after a failed read, with whatever folders were
                         // collected, possibly none, and then the error is shown.
                         if (QTreeWidgetItem* n = findNode(key)) LoadFolderTree(n, *folders);
                         endNodeClick(failed);
                     });
        return;
    }
    // Store nodes that already have folders end here, with the list's sort and selection reset.
    if (tag != QLatin1String("Folder")) return endNodeClick(std::nullopt);

    // Sent mail is recognised by the folder's display text only, so a sent folder with another
    // name lists senders and received times.
    const bool sent = node->text(0) == kSentItems;
    lvItems->headerItem()->setText(0, sent ? QStringLiteral("To") : QStringLiteral("From"));
    lvItems->headerItem()->setText(kDateColumn, sent ? QStringLiteral("Sent") : QStringLiteral("Received"));
    // The list is emptied before the read, so a failing read never leaves the previous folder's
    // messages showing.
    lvItems->clear();
    if (!store) return endNodeClick(std::nullopt);
    auto messages = std::make_shared<QList<mail::MessageSummary>>();
    setReading(true);
    task_->start(
        [store, key, messages] {
            const QStringList ids = store->itemIds(key);
            // The folder's mail messages from the first on, a few at a time
            // until there are enough (other items do not count).
            for (qsizetype at = 0; at < ids.size() && messages->size() < kMaxMessages; at += kMaxMessages) {
                const QStringList chunk = ids.mid(at, kMaxMessages);
                QList<mail::MessageSummary> read;
                try {
                    read = store->summaries(chunk);
                } catch (const MirlError& e) {
                    // Any other error stops the whole read and reaches the completion as its
                    // failure; the messages already collected are still listed.
                    if (e.number() != mail::err::NotFound) throw;
                    // One of them went away meanwhile: the others still show.
                    for (const QString& id : chunk) {
                        try {
                            // Reading the chunk one ID at a time means a single vanished message
                            // does not drop the rest of the chunk.
                            read << store->summaries({id});
                        } catch (const MirlError& one) {
                            if (one.number() != mail::err::NotFound) throw;
                        }
                    }
                }
                for (const mail::MessageSummary& m : read)
                    if (mail::isMailClass(m.messageClass) && messages->size() < kMaxMessages) *messages << m;
            }
        },
        [this, messages, sent](const MailTask::Outcome& failed) {
            setReading(false);
            // Messages collected before a failure are listed first, then the error is shown.
            addMessages(*messages, sent);
            endNodeClick(failed);
        });
}

void frmExchangeBrowse2::endNodeClick(const std::optional<MirlError>& failed) {
    // Every node click ends with the list sorted newest first and nothing selected, so OK is off.
    order_ = Qt::DescendingOrder;
    SortByDate(1);
    lvItems->clearSelection();
    lvItems->setCurrentItem(nullptr);
    lvItems_ItemClick();
    if (failed) errorBox(*failed);
}

void frmExchangeBrowse2::addMessages(const QList<mail::MessageSummary>& messages, bool sent) {
    QList<QTreeWidgetItem*> items;
    for (const mail::MessageSummary& m : messages) {
        // The item is given the date column and the role that holds the raw date set below.
        auto* item = new MessageListItem(kDateColumn, kBrowseDateRole);
        const QDateTime when = sent ? m.timeSent : m.timeReceived;
        // For an unreadable summary, the sender and attachment count are left blank, its text goes
        // in the subject column, and every column gets the same tooltip.
        if (m.unreadable.isEmpty()) {
            item->setText(0, listText(sent ? m.recipientName : m.senderName));
            item->setText(1, QString::number(m.attachmentCount));
            item->setText(2, listText(m.subject));
        } else {
            item->setText(0, QString::fromUtf16(kUnreadable));
            item->setText(2, listText(m.unreadable));
            for (int c = 0; c < 4; ++c)
                item->setToolTip(c, unreadableTip(m.unreadable));
        }
        // The shown date is in local time and the locale's short format; the QDateTime stored
        // under the date role keeps the exact value.
        item->setText(kDateColumn,
                      listText(QLocale::system().toString(when.toLocalTime(), QLocale::ShortFormat)));
        item->setData(0, kBrowseKeyRole, m.entryId);
        item->setData(0, kBrowseTagRole, m.storeId);
        item->setData(kDateColumn, kBrowseDateRole, when);
        // Sent rows get no icon; the others get a closed envelope when unread and an open one when
        // read.
        setImage(item, sent       ? QString()
                       : m.unread ? QStringLiteral("ClosedMail")
                                  : QStringLiteral("OpenMail"));
        items << item;
    }
    lvItems->addTopLevelItems(items);
}

// ---- the list -----------------------------------------------------------------

void frmExchangeBrowse2::SortByDate(int order) {
    lvItems->setSortingEnabled(false);
    // Turning sorting off also makes the headers unclickable; the list is
    // sorted by its column clicks, so they must stay clickable.
    lvItems->header()->setSectionsClickable(true);
    // Any value other than 0 or 1 only resets the sorting state and leaves the rows as they are.
    if (order != 0 && order != 1) return;
    const Qt::SortOrder o = order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    lvItems->header()->setSortIndicator(kDateColumn, o);
    lvItems->sortItems(kDateColumn, o);
}

void frmExchangeBrowse2::lvItems_ColumnClick(int column) {
    // A single order_ is shared by all columns, and each header click flips it. After endNodeClick
    // sets descending, the first click on any column sorts that column ascending.
    order_ = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (column == kDateColumn) {
        // The date column is sorted through SortByDate, which also keeps the headers clickable.
        SortByDate(order_ == Qt::AscendingOrder ? 0 : 1);
        return;
    }
    lvItems->header()->setSortIndicator(column, order_);
    lvItems->sortItems(column, order_);
}

void frmExchangeBrowse2::lvItems_ItemClick() {
    QTreeWidgetItem* item = lvItems->currentItem();
    // OK is enabled only when the current row is also selected; a row that is current but
    // deselected does not count.
    cmdOK->setEnabled(item && item->isSelected());
}

// ---- the save -------------------------------------------------------------------

void frmExchangeBrowse2::cmdOK_Click() {
    QTreeWidgetItem* item = lvItems->currentItem();
    if (!item || !item->isSelected()) {
        ui::MsgBox(QStringLiteral("Please select an email"));
        return;
    }
    // A second OK while a read or save is running is ignored.
    if (task_->running()) return;
    // These fields keep the chosen message's entry ID, the text of the first column (the sender,
    // or the recipient in sent mail) and the message's store ID.
    WFTemplateID = keyOf(item);
    WFTemplateTitle = item->text(0);
    WFTemplateStoreID = tagOf(item);

    // Up to the file row nothing is stored: a failure leaves everything as it
    // was and the window open.
    try {
        // The namespace is opened here if loading failed to open it.
        if (!ns_) ns_ = openMailNamespace();
    } catch (const MirlError& e) {
        errorBox(e);
        return;
    }
    // The message is read off this thread; it is saved here once it is there.
    auto message = std::make_shared<mail::MimeMessage>();
    setReading(true);
    // The work lambda captures the namespace and the ID by value, so it does not touch the
    // window's members while it runs.
    task_->start([ns = *ns_, id = WFTemplateID, message] { *message = ns.itemFromId(id); },
                 [this, message](const MailTask::Outcome& failed) {
                     setReading(false);
                     // A failed read shows the error and leaves the window open, with OK
                     // recomputed by setReading(false).
                     if (failed) return errorBox(*failed);
                     saveMessage(message);
                 });
}

void frmExchangeBrowse2::saveMessage(std::shared_ptr<const mail::MimeMessage> message) {
    // If there is no view callback, or it returns no workspace, nothing is written and an
    // ObjectNotSet error is shown.
    if (!view_ || !view_()) {
        errorBox(MirlError(mirl::err::ObjectNotSet, QStringLiteral("cmdOK"),
                           QStringLiteral("Object variable or With block variable not set")));
        return;
    }
    QString base;
    try {
        // The base file name comes from the message's subject and sits in the link's temporary
        // folder; if finding that folder throws, the error is shown and nothing is written.
        base = QDir(core::pagefiles::tempFolder(s_.link)).filePath(subjectFileName(message->subject));
    } catch (const MirlError& e) {
        errorBox(e);
        return;
    }
    // A large message takes a while to write: the window stays live, the
    // pointer busy and the controls off until it is written.
    auto written = std::make_shared<QString>();
    setReading(true);
    task_->start(
        [message, base, written] {
            *written = saveMessageChain(*message, base);
            if (PeerAction::currentCancelled()) QFile::remove(*written); // the window has gone
        },
        [this, message, written](const MailTask::Outcome& failed) {
            setReading(false);
            if (failed) return errorBox(*failed);
            // storeMessage checks the view again, since it can have gone while the file was being
            // written.
            storeMessage(message, *written);
        });
}

void frmExchangeBrowse2::storeMessage(std::shared_ptr<const mail::MimeMessage> message,
                                      const QString& written) {
    core::WorkspaceView* view = view_ ? view_() : nullptr;
    if (!view) {
        // With no workspace, the file just written is removed so it is not left behind in the
        // temporary folder.
        QFile::remove(written);
        return errorBox(MirlError(mirl::err::ObjectNotSet, QStringLiteral("cmdOK"),
                                  QStringLiteral("Object variable or With block variable not set")));
    }
    // Each step (the message, each attachment) is written once another
    // station's change of the documents is over: the window shows the
    // wait, which can be left. Once the message is stored the window
    // closes, whatever failed or was left after.
    auto save = std::make_shared<EmailDocuments>(s_, *view, std::move(message), written,
                                                 QFileInfo(written).suffix(), QStringLiteral("rad"), true);
    // stopped holds the failure of a step, to be reported when the steps end.
    auto stopped = std::make_shared<std::optional<MirlError>>();
    const auto ended = [this, save, stopped](std::optional<MirlError> failed) {
        save->end();
        // If the message's image was not stored, the window stays open and only a failure, if any,
        // is settled; otherwise the save's own outcome is settled and the window accepts.
        if (save->saved().imagePath.isEmpty()) {
            if (failed) windowhost::settle(EmailDocuments::messageFailed(*failed));
            return;
        }
        windowhost::settle(save->shownAfter(std::move(failed)));
        accept();
    };
    db::runLockedSteps(
        s_.link.sharedConn(), EmailDocuments::lock(this), save->steps(),
        [save, stopped](int i) {
            // The busy pointer is shown for each step only, not for the wait between steps.
            const ui::BusyScope busy;
            try {
                save->step(i);
                return true;
            } catch (const std::exception& e) {
                *stopped = EmailDocuments::failure(e);
                return false;
            }
        },
        [stopped, ended](int) { ended(*stopped); },
        [ended](const MirlError& e, int) {
            // A DialogCancelled error, from leaving the wait, ends with no error to show; any
            // other error is passed on to ended.
            ended(e.number() == mirl::err::DialogCancelled ? std::nullopt : std::optional<MirlError>(e));
        });
}

} // namespace mirl::workflow
