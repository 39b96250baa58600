#include "workspace/DocumentCommandsView.h"

#include "platform/db/FieldTypes.h"
#include "windowhost/MainCommands.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/FolderPanelView.h"
#include "workspace/NamedControls.h"
#include "workspace/WorkspaceModel.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace mirl::workspace {

DocumentCommandsView::DocumentCommandsView(const WorkspaceParts& parts, const FolderPanelView& folder,
                                           windowhost::MainCommands& main, QWidget* window)
    : WorkspacePart(parts), folder_(folder), main_(main), docs_(parts.model.docs()) {
    fraDocs_ = makeFrame(window, "fraDocs", QStringLiteral("Documents:"));
    grdDocuments_ = new QTableView(fraDocs_);
    grdDocuments_->setObjectName(QStringLiteral("grdDocuments"));
    grdDocuments_->setModel(&docs_);
    grdDocuments_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDocuments_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDocuments_->setSelectionMode(QAbstractItemView::SingleSelection);
    grdDocuments_->verticalHeader()->hide();
    grdDocuments_->horizontalHeader()->setSectionsClickable(true);
    grdDocuments_->horizontalHeader()->setHighlightSections(false);
    grdDocuments_->viewport()->installEventFilter(this);
    cmdDocSearch_ =
        makeButton(fraDocs_, "cmdDocSearch", QStringLiteral("Doc Search"), QStringLiteral("Document Search"));
    cmdDocSearch_->hide();
    cmdAddRec_ = makeButton(fraDocs_, "cmdAddRec", QStringLiteral("Add Doc"), QStringLiteral("New Document"));
    cmdDeleteRec_ =
        makeButton(fraDocs_, "cmdDeleteRec", QStringLiteral("Delete Doc"), QStringLiteral("Delete Document"), false);
    cmdUpdateRec_ =
        makeButton(fraDocs_, "cmdUpdateRec", QStringLiteral("Update Doc"), QStringLiteral("Update Document"), false);

    // A new list: the grid's own row change is not the user's, and the
    // columns fit it.
    connect(&parts.model, &WorkspaceModel::documentsAboutToChange, this, [this] { gridSync_ = true; });
    connect(&parts.model, &WorkspaceModel::documentsChanged, this, [this] {
        gridSync_ = false;
        fitColumns();
    });
    connect(grdDocuments_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (gridSync_) return;
                if (current.isValid()) {
                    docs_.setCurrentRow(current.row());
                    // A click moves the highlight only after this: the row
                    // chosen is highlighted before a box about it shows.
                    grdDocuments_->selectionModel()->select(
                        current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                }
                emit rowChosen();
            });
}

QCheckBox* DocumentCommandsView::expiresBox() const {
    return folder_.expiresBox();
}

void DocumentCommandsView::showWindow(const QString& name) {
    main_.ShowWindow(name);
}

bool DocumentCommandsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grdDocuments_->viewport() && event->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(event);
        emit mouseMoved(me->buttons(), me->globalPosition().toPoint());
    }
    return QObject::eventFilter(watched, event);
}

void DocumentCommandsView::showCurrentRow() {
    gridSync_ = true;
    QItemSelectionModel* sel = grdDocuments_->selectionModel();
    const int row = docs_.currentRow();
    if (row >= 0) {
        int column = 0;
        while (column < docs_.columnCount() - 1 && grdDocuments_->isColumnHidden(column))
            ++column;
        sel->setCurrentIndex(docs_.index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        sel->clear();
    }
    gridSync_ = false;
}

void DocumentCommandsView::hideKeyColumns() {
    for (int c = 0; c < 2 && c < docs_.columnCount(); ++c)
        grdDocuments_->setColumnHidden(c, true);
}

namespace {

// Laying out a text costs more than reading a row; headings and the first
// rows of a folder come back on every load.
struct KnownWidths {
    QFont font;
    QHash<QString, int> widths;

    int of(const QFont& f, const QString& text) {
        if (!(f == font) || widths.size() > 4096) {
            font = f;
            widths.clear();
        }
        if (const auto it = widths.constFind(text); it != widths.constEnd()) return *it;
        return *widths.insert(text, QFontMetrics(f).horizontalAdvance(text));
    }
};

} // namespace

void DocumentCommandsView::fitColumns() {
    // Columns as wide as their heading and the first rows need, so that no
    // heading is cut; the rest of the rows are not measured. Of the first
    // rows only the few longest texts of a column are measured: laying out
    // every text costs more than reading the rows.
    QHeaderView* head = grdDocuments_->horizontalHeader();
    static KnownWidths cells, heads;
    const int rowsMeasured = qMin(docs_.count(), 50);
    constexpr int kLongest = 3;
    for (int c = 0; c < docs_.columnCount(); ++c) {
        int w = heads.of(head->font(), docs_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 20;
        QStringList longest;
        // Dates all show as wide as the first (the server kind types them
        // as timestamps).
        const int type = docs_.rows().field(c).type;
        const bool dates = type == db::type::Date || type == db::type::DBTimeStamp;
        for (int r = 0; r < (dates ? qMin(rowsMeasured, 1) : rowsMeasured); ++r) {
            const QString text = docs_.data(docs_.index(r, c), Qt::DisplayRole).toString();
            if (longest.size() == kLongest && text.size() <= longest.last().size()) continue;
            if (longest.size() == kLongest) longest.removeLast();
            const auto at = std::find_if(longest.begin(), longest.end(),
                                         [&text](const QString& t) { return t.size() < text.size(); });
            longest.insert(at, text);
        }
        for (const QString& text : longest)
            w = qMax(w, cells.of(grdDocuments_->font(), text) + 12);
        head->resizeSection(c, qMin(w, 400));
    }
}

} // namespace mirl::workspace
