/*
 * A template picker that walks the mail session held in the shared WorkflowState. Form_Load adds
 * an "Exchange" root with one node per store. A click on a store node reads its top folders once.
 * A click on a folder refills the list with that folder's template-class messages and rebuilds its
 * subfolders. Tree nodes keep their key and tag in item data roles, and list items keep the
 * message ID and store ID. Accepting copies the chosen item's ID, store ID and subject into the
 * state, and the destructor releases the state's session whatever the outcome.
 */
#include "workflow/frmExchangeBrowse.h"

#include "platform/base/MirlError.h"
#include "platform/mail/MailStore.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "workflow/WorkflowClient.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::workflow {

namespace {

// Tree nodes and list items share these roles. The key is a store ID or an entry ID. The tag is
// the node kind on tree nodes but the holding store's ID on list items.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
constexpr long kAccessDenied = -2147024891; // E_ACCESSDENIED

QIcon folderIcon(bool open) {
    return QApplication::style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
}

// Called only from the catch blocks below; it names this dialog as the source and supplies a
// fallback description.
MirlError frmExchangeBrowseFailure(const QString& source) {
    return currentError(source, QStringLiteral("Unknown error"));
}

} // namespace

frmExchangeBrowse::frmExchangeBrowse(WorkflowState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setObjectName(QStringLiteral("frmExchangeBrowse"));
    setWindowTitle(QStringLiteral("Select Template"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    const int em = fontMetrics().averageCharWidth();
    auto* outer = new QVBoxLayout(this);
    auto* panes = new QHBoxLayout;
    frmExchangeFolders = new QGroupBox(QStringLiteral("Exchange Folders:"));
    auto* left = new QVBoxLayout(frmExchangeFolders);
    tvFolder = new QTreeWidget;
    tvFolder->setHeaderHidden(true);
    tvFolder->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvFolder->header()->setStretchLastSection(false);
    tvFolder->setMinimumSize(em * 34, fontMetrics().height() * 18);
    left->addWidget(tvFolder);
    panes->addWidget(frmExchangeFolders, 1);

    Frame1 = new QGroupBox(QStringLiteral("Workflow Templates:"));
    auto* right = new QVBoxLayout(Frame1);
    lvItems = new QListWidget;
    lvItems->setSelectionMode(QAbstractItemView::SingleSelection);
    lvItems->setMinimumWidth(em * 38);
    right->addWidget(lvItems);
    panes->addWidget(Frame1, 1);
    outer->addLayout(panes, 1);

    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { btnResponseClick(0); }, [this] { btnResponseClick(1); },
        {.okName = QStringLiteral("btnResponse_0"), .cancelName = QStringLiteral("btnResponse_1")});
    btnResponse[0] = okCancel.ok;
    btnResponse[1] = okCancel.cancel;
    for (QPushButton* b : btnResponse)
        b->setMinimumWidth(em * 12);
    outer->addLayout(okCancel.row());
    // OK stays off until a template is selected (see lvItemsItemClick).
    btnResponse[0]->setEnabled(false);

    connect(tvFolder, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { tvFolderNodeClick(n); });
    // A folder chosen with the keys is read as a clicked one (a click reads
    // on its own, once the button is let go).
    connect(tvFolder, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* n) {
        if (n && QApplication::mouseButtons() == Qt::NoButton) tvFolderNodeClick(n);
    });
    connect(tvFolder, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem* n) { n->setIcon(0, folderIcon(true)); });
    connect(tvFolder, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* n) { n->setIcon(0, folderIcon(false)); });
    connect(lvItems, &QListWidget::itemClicked, this, [this] { lvItemsItemClick(); });
    // A selection change also covers keyboard moves and the clearSelection done on each folder
    // click, so the OK state follows every change.
    connect(lvItems, &QListWidget::itemSelectionChanged, this, [this] { lvItemsItemClick(); });
    // A double-click chooses the template at once, without the OK button.
    connect(lvItems, &QListWidget::itemDoubleClicked, this, [this] { lvItemsDblClick(); });
    // Loading runs inside the constructor, so a failure is reported before the dialog shows; the
    // caller learns of it through loaded().
    Form_Load();
}

frmExchangeBrowse::~frmExchangeBrowse() {
    // Only the state's reference to the session is dropped; anyone else holding the same pointer
    // keeps it.
    st_.MailSession.reset();
}

QString frmExchangeBrowse::keyOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, kKeyRole).toString() : QString();
}

QString frmExchangeBrowse::tagOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, kTagRole).toString() : QString();
}

QString frmExchangeBrowse::itemKey(int row) const {
    const QListWidgetItem* item = lvItems->item(row);
    return item ? item->data(kKeyRole).toString() : QString();
}

QTreeWidgetItem* frmExchangeBrowse::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                            const QString& tag) {
    // A null parent makes a top-level node.
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvFolder);
    node->setText(0, text);
    node->setData(0, kKeyRole, key);
    node->setData(0, kTagRole, tag);
    node->setIcon(0, folderIcon(false));
    return node;
}

void frmExchangeBrowse::Form_Load() {
    try {
        QTreeWidgetItem* root =
            addNode(nullptr, QString(), QStringLiteral("Exchange"), QStringLiteral("Exchange"));
        // With no session, or a session with no stores, only the root shows and loaded_ stays
        // true; only a thrown error clears it.
        if (!st_.MailSession || st_.MailSession->ns().isEmpty()) {
            ui::MsgBox(QStringLiteral("Cannot get first InfoStore object."), ui::vbExclamation,
                       ui::programTitle());
            return;
        }
        // Store nodes are keyed by store ID and tagged "Istore"; their folders are read on their
        // first click.
        for (const auto& store : st_.MailSession->ns().stores())
            addNode(root, store->storeId(), store->displayName(), QStringLiteral("Istore"));
        root->setExpanded(true);
    } catch (...) {
        const MirlError e = frmExchangeBrowseFailure(QStringLiteral("frmExchangeBrowse"));
        ui::setBusy(false);
        // Failing to create the mail client gets its own message; any other error shows its
        // source, number and description.
        if (e.number() == mirl::err::CantCreateObject)
            ui::MsgBox(QStringLiteral("Unable to access email client"), ui::vbInformation,
                       QStringLiteral("Email Client"));
        else
            ui::MsgBox(
                sourceNumberDescription(e) +
                QStringLiteral("\nPlease ensure that Email Client/Zidadov Client is installed and configured "
                               "properly."));
        loaded_ = false;
    }
}

void frmExchangeBrowse::tvFolderNodeClick(QTreeWidgetItem* node) {
    // Every click first drops the list's selection and turns OK off, so a template picked in
    // another folder cannot be accepted after moving. A store click leaves the list's items shown
    // but unselected.
    lvItems->clearSelection();
    btnResponse[0]->setEnabled(false);
    if (!node || tagOf(node) == QLatin1String("Exchange")) return;
    try {
        ui::BusyScope busy;
        mail::MailNamespace& ns = st_.MailSession->ns();
        if (tagOf(node) == QLatin1String("Istore")) {
            // A store's folders are read once.
            if (node->childCount() > 0) return;
            mail::MailStore& store = ns.storeOf(keyOf(node));
            for (const mail::FolderInfo& f : store.topFolders())
                addNode(node, f.entryId, f.name, QStringLiteral("Folder"));
            node->setExpanded(true);
            return;
        }
        // The list shows this folder's templates only, even when reading
        // it fails.
        lvItems->clear();
        // The folder's children are dropped and rebuilt on each click, so subfolders added or
        // removed meanwhile show up, but deeper levels that were already expanded are lost.
        RemoveChild(node);
        // The store node above the folder, however deep it lies.
        const QTreeWidgetItem* storeNode = node->parent();
        // Folders nest below their store node at any depth, so the walk goes up until it reaches
        // the "Istore" tag.
        while (storeNode && tagOf(storeNode) != QLatin1String("Istore"))
            storeNode = storeNode->parent();
        if (!storeNode) return;
        mail::MailStore& store = ns.storeOf(keyOf(storeNode));
        const QString folderId = keyOf(node);
        // All the folder's item IDs are summarised in one call.
        const QList<mail::MessageSummary> messages = store.summaries(store.itemIds(folderId));
        for (const mail::MessageSummary& m : messages) {
            // Only messages of the template class are listed; any other item in the folder is
            // skipped.
            if (m.messageClass != kTemplateClass) continue;
            auto* item = new QListWidgetItem(QApplication::style()->standardIcon(QStyle::SP_FileIcon),
                                             m.subject, lvItems);
            item->setToolTip(m.subject); // long titles are cut in the list
            item->setData(kKeyRole, m.entryId);
            // A summary without its own store ID takes the ID of the store being read, which
            // accepted() later hands on as the template's store.
            item->setData(kTagRole, m.storeId.isEmpty() ? store.storeId() : m.storeId);
        }
        for (const mail::FolderInfo& f : store.subFolders(folderId))
            addNode(node, f.entryId, f.name, QStringLiteral("Folder"));
        node->setExpanded(true);
    } catch (...) {
        const MirlError e = frmExchangeBrowseFailure(QStringLiteral("frmExchangeBrowse"));
        ui::setBusy(false);
        // Access denied gets a short message; any other error shows its number and description
        // under the program's title.
        if (e.number() == kAccessDenied)
            ui::MsgBox(QStringLiteral("Access denied."), ui::vbExclamation);
        else
            ui::MsgBox(QStringLiteral("Enumerate Folders Error: %1 occurred. Description: %2")
                           .arg(e.number())
                           .arg(e.description()),
                       ui::vbOKOnly, ui::programTitle());
    }
}

void frmExchangeBrowse::lvItemsItemClick() {
    // OK follows the list's selection: on when an item is selected, off otherwise.
    btnResponse[0]->setEnabled(!lvItems->selectedItems().isEmpty());
}

void frmExchangeBrowse::lvItemsDblClick() {
    if (!lvItems->selectedItems().isEmpty()) accepted();
}

void frmExchangeBrowse::btnResponseClick(int index) {
    if (index == 1) {
        // Button 1 is Cancel; button 0 is OK.
        reject();
        return;
    }
    // OK is normally disabled without a selection; this message covers the case where it is
    // pressed anyway.
    if (lvItems->selectedItems().isEmpty()) {
        ui::MsgBox(QStringLiteral("Please select a workflow template."), ui::vbInformation,
                   ui::programTitle());
        return;
    }
    accepted();
}

void frmExchangeBrowse::accepted() {
    // Both callers check for a selection first, so the first selected item is never null here.
    const QListWidgetItem* item = lvItems->selectedItems().value(0);
    // The list item's key role holds the template's entry ID, and its tag role holds the store ID,
    // not a node kind.
    st_.WFTemplateID = item->data(kKeyRole).toString();
    st_.WFTemplateStoreID = item->data(kTagRole).toString();
    st_.WFTemplateTitle = item->text();
    accept();
}

void frmExchangeBrowse::RemoveChild(QTreeWidgetItem* node) {
    if (!node) return;
    // Deleting an item deletes its descendants with it.
    qDeleteAll(node->takeChildren());
}

} // namespace mirl::workflow
