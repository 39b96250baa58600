/*
 * Builds the folder panel's controls inside the "Folder:" frame, fills the field rows from a form
 * and filters their events. The constructor makes the fixed controls, then buildRows makes
 * kFieldRows hidden label, box and drop-down triples with this object as their event filter.
 * showForm fills, locks and shows the rows a form names. The filter turns focus into row signals
 * and keeps locked drop-downs from changing; setBoxLocked and boxLocked share the lock state
 * through a "locked" property.
 */
#include "workspace/FolderPanelView.h"

#include "platform/ui/SelectOnFocus.h"
#include "windowhost/Artwork.h"
#include "workspace/FolderRows.h"
#include "workspace/NamedControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::workspace {

FolderPanelView::FolderPanelView(const WorkspaceParts& parts, QWidget* window)
    : WorkspacePart(parts) {
    fraFolder_ = makeFrame(window, "fraFolder", QStringLiteral("Folder:"));
    cboFolType_ = new QComboBox(fraFolder_);
    cboFolType_->setObjectName(QStringLiteral("cboFolType"));
    cboFolType_->hide();
    chkExpires_ = new QCheckBox(QStringLiteral("Expiration Date"), fraFolder_);
    chkExpires_->setObjectName(QStringLiteral("chkExpires"));
    chkExpires_->setEnabled(false);
    cmdCalendar_ = makeButton(fraFolder_, "cmdCalendar", QString(), QString(), false);
    cmdCalendar_->setIcon(windowhost::toolbarIcon(QStringLiteral("Calendar")));
    cmdFind_ = makeButton(fraFolder_, "cmdFind", QStringLiteral("Search"), QStringLiteral("Search Folder"));
    cmdFind_->hide();
    cmdUpdate_ = makeButton(fraFolder_, "cmdUpdate", QString(), QStringLiteral("Update Folder"), false);
    cmdRefresh_ = makeButton(fraFolder_, "cmdRefresh", QStringLiteral("&Refresh"), QStringLiteral("Refresh Folder"));
    cmdDelete_ = makeButton(fraFolder_, "cmdDelete", QStringLiteral("&Delete"), QStringLiteral("Delete Folder"), false);
    cmdAdd_ = makeButton(fraFolder_, "cmdAdd", QString(), QStringLiteral("Add Folder"));
    lblFolType_ = new QLabel(QStringLiteral("Ret Folder Type *"), fraFolder_);
    lblFolType_->setObjectName(QStringLiteral("lblFolType"));
    lblFolType_->hide();
    lblExpires_ = new QLabel(fraFolder_);
    lblExpires_->setObjectName(QStringLiteral("lblExpires"));
    buildRows();
    // showForm locks the type drop-down, and only this filter makes that lock hold against clicks
    // and keys.
    cboFolType_->installEventFilter(this);
}

void FolderPanelView::buildRows() {
    for (int i = 0; i < kFieldRows; ++i) {
        auto* label = new QLabel(i == 0 ? QStringLiteral("Label1") : QString(), fraFolder_);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        label->hide();
        auto* text = new QLineEdit(fraFolder_);
        text->setObjectName(QStringLiteral("Text1_%1").arg(i));
        text->hide();
        // Every row's box and drop-down reports its focus through eventFilter.
        text->installEventFilter(this);
        auto* combo = new QComboBox(fraFolder_);
        combo->setObjectName(QStringLiteral("Combo1_%1").arg(i));
        combo->hide();
        combo->installEventFilter(this);
        label1_[i] = label;
        text1_[i] = text;
        combo1_[i] = combo;
    }
}

windowhost::Edition FolderPanelView::edition() const {
    return windowhost::edition();
}

QWidget* FolderPanelView::showForm(const FolderForm& form) {
    cboFolType_->clear();
    cboFolType_->addItems(form.folderTypes);
    // Index -1 leaves no folder type chosen after filling.
    cboFolType_->setCurrentIndex(-1);
    if (form.folderTypeRow) {
        setBoxLocked(cboFolType_, true);
        lblFolType_->show();
        cboFolType_->show();
    }
    // Rows from 1 up start locked and select all on focus; row 0, the template, is left as built.
    for (int i = 1; i < kFieldRows; ++i) {
        setBoxLocked(Text1(i), true);
        setBoxLocked(Combo1(i), true);
        ui::selectAllOnFocus(Text1(i));
    }
    // With one column or none, no row is filled, and nullptr says no box was shown.
    if (form.columns <= 1) return nullptr;
    QWidget* last = nullptr;
    // Row i takes form.rows[i - 1], capped at kFieldRows - 1 rows: with kFieldRows 10 and twelve
    // form rows, rows 1 to 9 take the first nine.
    const int rows = qMin(int(form.rows.size()), kFieldRows - 1);
    for (int i = 1; i <= rows; ++i) {
        const FolderRow& row = form.rows.at(i - 1);
        QWidget* box;
        if (row.dropDown()) {
            Combo1(i)->addItems(row.items);
            Combo1(i)->setCurrentIndex(-1);
            box = Combo1(i);
        } else {
            // qMax keeps the limit at least 1, so a zero or negative length still admits one
            // character.
            Text1(i)->setMaxLength(qMax(1, row.maxLength));
            box = Text1(i);
        }
        box->show();
        Label1(i)->setText(row.name);
        Label1(i)->show();
        // Only rows from 2 up join the tab chain: with three rows, row 2's box is the first link
        // and row 3's box is returned.
        if (i > 1) {
            if (last) QWidget::setTabOrder(last, box);
            last = box;
        }
    }
    // Row 1 holds the hidden folder number; the loop shows it and this hides it again.
    Text1(1)->hide();
    Label1(1)->hide();
    Combo1(1)->hide();
    return last;
}

bool FolderPanelView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn) {
        for (int i = 0; i < kFieldRows; ++i) {
            if (watched == text1_[i]) {
                emit textRowFocused(i);
                break;
            }
            if (watched == combo1_[i]) {
                emit listRowFocused(i);
                break;
            }
        }
        // Focus events are only observed, so the box still takes the focus.
        return false;
    }
    // A locked drop-down shows its value and takes no choice.
    if (auto* box = qobject_cast<QComboBox*>(watched); box && boxLocked(box)) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel)
            return true;
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Every key but Tab and Backtab is swallowed, so the focus can still move on.
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
    }
    return QObject::eventFilter(watched, event);
}

void setBoxLocked(QWidget* box, bool locked) {
    box->setProperty("locked", locked);
    // A line edit also turns read-only; a drop-down is held only by the event filter, where one is
    // installed.
    if (auto* edit = qobject_cast<QLineEdit*>(box)) edit->setReadOnly(locked);
    QPalette pal = box->palette();
    // Locked boxes take the palette's button colour as their base, open ones white.
    pal.setColor(QPalette::Base, locked ? pal.color(QPalette::Button) : QColor(Qt::white));
    box->setPalette(pal);
}

bool boxLocked(const QWidget* box) {
    return box->property("locked").toBool();
}

} // namespace mirl::workspace
