#include "batch/frmIndex.h"

#include "batch/ClaimHolds.h"
#include "batch/IndexCommit.h"
#include "batch/Log.h"
#include "core/fields/Validators.h"

#include "core/Session.h"
#include "core/records/DocumentWriter.h"
#include "core/store/SiteTrees.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowKeys.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace mirl::batch {

namespace {

constexpr int kBar = 120;       // splitter bar width, twips
constexpr int kMinPane = 1500;  // the pane and the viewer keep at least this much, twips
constexpr int kPanelRows = 17;  // rows the panel always has

int px(int twips) {
    return ui::twipsToPixels(twips);
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    return b;
}

QString pagesText(const imageview::PageView* v) {
    return QStringLiteral("%1 of %2").arg(v->page()).arg(v->pageCount());
}

// Marks an operation that decides itself what the viewer shows next.
struct Operating {
    explicit Operating(int& depth) : depth_(depth) { ++depth_; }
    ~Operating() { --depth_; }
    Operating(const Operating&) = delete;
    Operating& operator=(const Operating&) = delete;
    int& depth_;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction and loading

frmIndex::frmIndex(core::Session& session, QWidget* parent) : QWidget(parent), s_(session) {
    setObjectName(QStringLiteral("frmIndex"));
    setWindowTitle(QStringLiteral("Index"));
    buildPane();
    buildViewer();
    buildPopUp();
    connectControls();
    Form_Load();
}

// The left pane: the batch list, the document count, the field rows and
// the Commit, Delete and Cancel buttons.
void frmIndex::buildPane() {
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    lblBatches = new QLabel(QStringLiteral("Available Batches:"), Picture1);
    lblBatches->setObjectName(QStringLiteral("lblBatches"));
    cboBatches = new QComboBox(Picture1);
    cboBatches->setObjectName(QStringLiteral("cboBatches"));
    cmdRefresh = new QToolButton(Picture1);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    cmdRefresh->setToolTip(QStringLiteral("Refresh Batch List"));
    Label2 = new QLabel(QStringLiteral("Total Docs:"), Picture1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("0"), Picture1);
    Label3->setObjectName(QStringLiteral("Label3"));
    cmdSubmit = pushButton(Picture1, "cmdSubmit", QStringLiteral("Commit"), QStringLiteral("Commit To Database"));
    cmdSubmit->setDefault(true);
    ui::useWindowKeys(this);
    cmdDelete = pushButton(Picture1, "cmdDelete", QStringLiteral("&Delete"), QStringLiteral("Delete Document"));
    cmdCancel = pushButton(Picture1, "cmdCancel", QStringLiteral("&Cancel"), QStringLiteral("Cancel Indexing"));

    auto* pane = new QVBoxLayout(Picture1);
    pane->addWidget(lblBatches);
    auto* list = new QHBoxLayout;
    list->addWidget(cboBatches, 1);
    list->addWidget(cmdRefresh);
    pane->addLayout(list);
    auto* total = new QHBoxLayout;
    total->addWidget(Label2);
    total->addWidget(Label3);
    total->addStretch(1);
    pane->addLayout(total);
    rows_ = new QGridLayout;
    rows_->setColumnStretch(1, 1);
    pane->addLayout(rows_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    for (QPushButton* b : {cmdSubmit, cmdDelete, cmdCancel}) {
        b->setMinimumWidth(px(1000));
        actions->addWidget(b);
    }
    actions->addStretch(1);
    pane->addSpacing(px(150));
    pane->addLayout(actions);
    pane->addStretch(1);
}

// The splitter bar, the page viewer in its frame and the page buttons.
void frmIndex::buildViewer() {
    Picture2 = new QFrame(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setFrameShape(QFrame::StyledPanel);
    Picture2->setCursor(Qt::SplitHCursor);
    Picture2->installEventFilter(this);

    Frame1 = new QGroupBox(QStringLiteral("Pages: 0 of 0"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    ImgEdit1 = new imageview::PageView(Frame1);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    // Outside the tab order: the focus that leaves a control the window
    // switches off never lands on the page (which would read it again).
    ImgEdit1->setFocusPolicy(Qt::ClickFocus);
    (new QVBoxLayout(Frame1))->addWidget(ImgEdit1);

    cmdFirstPage = pushButton(this, "cmdFirstPage", QStringLiteral("|<<"), QStringLiteral("First Page"));
    cmdPreviousPage = pushButton(this, "cmdPreviousPage", QStringLiteral("<"), QStringLiteral("Previous Page"));
    cmdNextPage = pushButton(this, "cmdNextPage", QStringLiteral(">"), QStringLiteral("Next Page"));
    cmdLastPage = pushButton(this, "cmdLastPage", QStringLiteral(">>|"), QStringLiteral("Last Page"));
    for (QPushButton* b : {cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage}) {
        b->setAutoDefault(false);
        b->setEnabled(false);
    }
}

// The viewer's right-click menu.
void frmIndex::buildPopUp() {
    mnuPopUp1 = new QMenu(QStringLiteral("PopUp1"), this);
    mnuPopUp1->setObjectName(QStringLiteral("mnuPopUp1"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* a = mnuPopUp1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuZoomIn = item("mnuZoomIn", QStringLiteral("Zoom In"));
    mnuZoomOut = item("mnuZoomOut", QStringLiteral("Zoom Out"));
    mnuPopUp1->addSeparator();
    mnuRotLeft = item("mnuRotLeft", QStringLiteral("Rotate Left"));
    mnuRotRight = item("mnuRotRight", QStringLiteral("Rotate Right"));
    mnuFlip = item("mnuFlip", QStringLiteral("Flip"));
    mnuPopUp1->addSeparator();
    mnuDelPage = item("mnuDelPage", QStringLiteral("Delete Current Page"));
    mnuPopUp1->addSeparator();
    mnuClose = item("mnuClose", QStringLiteral("Close"));
}

void frmIndex::connectControls() {
    const auto closeWindow = [this] {
        auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
        (sub ? static_cast<QWidget*>(sub) : this)->close();
    };
    connect(cboBatches, &QComboBox::activated, this, [this](int index) {
        if (index != -1) CheckBatch();
    });
    connect(cmdRefresh, &QToolButton::clicked, this, [this] {
        UpdateBatchStatus();
        LoadBatches();
    });
    connect(cmdDelete, &QPushButton::clicked, this, &frmIndex::DeleteDoc);
    connect(cmdSubmit, &QPushButton::clicked, this, &frmIndex::Commit);
    connect(cmdCancel, &QPushButton::clicked, this, closeWindow);
    connect(mnuClose, &QAction::triggered, this, closeWindow);
    connect(cmdFirstPage, &QPushButton::clicked, this, &frmIndex::FirstPage);
    connect(cmdPreviousPage, &QPushButton::clicked, this, &frmIndex::PreviousPage);
    connect(cmdNextPage, &QPushButton::clicked, this, &frmIndex::NextPage);
    connect(cmdLastPage, &QPushButton::clicked, this, &frmIndex::LastPage);
    connect(mnuZoomIn, &QAction::triggered, this, &frmIndex::ZoomIn);
    connect(mnuZoomOut, &QAction::triggered, this, &frmIndex::ZoomOut);
    connect(mnuRotLeft, &QAction::triggered, this, &frmIndex::RotLeft);
    connect(mnuRotRight, &QAction::triggered, this, &frmIndex::RotRight);
    connect(mnuFlip, &QAction::triggered, this, &frmIndex::Flip);
    connect(mnuDelPage, &QAction::triggered, this, &frmIndex::DelPage);
    connect(ImgEdit1, &imageview::PageView::rightButtonPressed, this, &frmIndex::ImgEdit1_MouseDown);
    connect(ImgEdit1, &imageview::PageView::pageDoubleClicked, this, [this] {
        if (!ImgEdit1->imageDisplayed()) return;
        ImgEdit1->fitTo(imaging::FitBest);
        ImgEdit1->display();
    });
    connect(ImgEdit1, &imageview::PageView::selectionRectDrawn, this, [this](const QRect& r) {
        if (ImgEdit1->imageDisplayed() && r.width() + r.height() > 1) ImgEdit1->zoomToRect(r);
    });
    // Saved elsewhere meanwhile: the caption follows the file as it is now.
    connect(ImgEdit1, &imageview::PageView::reloadedFromDisk, this,
            [this] { Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(ImgEdit1)); });
    connect(ImgEdit1, &imageview::PageView::pageLost, this, &frmIndex::shownPageLost);
}

frmIndex::~frmIndex() {
    // Gone without being closed (the program ended under it): the claim still
    // goes back while the connection is there. No box at this point.
    if (closed_ || claimed_ == 0 || !s_.link.SharedConn || !s_.link.SharedConn->isOpen()) return;
    try {
        releaseFromIndexing(*s_.link.SharedConn, claimed_, claimUser(), claimStation());
    } catch (const std::exception& e) {
        qCWarning(lcBatch) << "batch" << claimed_ << "not handed back:" << e.what();
    }
}

void frmIndex::Form_Load() {
    ui::BusyScope busy;
    resize(px(10000), px(8695));
    try {
        buildPanel();
    } catch (const std::exception& e) {
        // The rows stay as far as they were built; the queue still works.
        ui::showError(QStringLiteral("FrmLd"), e, ui::ErrorForm::SourceNumberDescription);
    }
    LoadBatches();
    DisableAll();
    cmdRefresh->setEnabled(true);
    cboBatches->setEnabled(true);
    cmdCancel->setEnabled(true);
}

void frmIndex::buildPanel() {
    Text1_ = {nullptr};
    Combo1_ = {nullptr};
    Label1_ = {nullptr};
    columns_ = core::documentFieldRows(s_.link);
    const int rows = std::max<int>(kPanelRows, int(columns_.size()));
    for (int i = 1; i <= rows; ++i) {
        auto* label = new QLabel(Picture1);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        auto* text = new QLineEdit(Picture1);
        text->setObjectName(QStringLiteral("Text1_%1").arg(i));
        ui::selectAllOnFocus(text);
        auto* combo = new QComboBox(Picture1);
        combo->setObjectName(QStringLiteral("Combo1_%1").arg(i));
        label->hide();
        text->hide();
        combo->hide();
        rows_->addWidget(label, i, 0);
        rows_->addWidget(text, i, 1);
        rows_->addWidget(combo, i, 1);
        connect(text, &QLineEdit::textChanged, combo, [combo] { combo->setCurrentIndex(-1); });
        Text1_ << text;
        Combo1_ << combo;
        Label1_ << label;
        if (i > columns_.size()) continue;
        const core::FieldRow& column = columns_.at(i - 1);
        label->setText(column.name);
        if (column.dropDown()) {
            combo->addItems(column.items);
            combo->setCurrentIndex(-1);
        } else {
            text->setMaxLength(std::max(1, column.maxLength));
        }
        if (i > 2) {
            label->show();
            (column.dropDown() ? static_cast<QWidget*>(combo) : text)->show();
        }
    }
    // Tab order: the rows, then the buttons, then the page buttons.
    QList<QWidget*> chain;
    for (int i = 1; i <= rows; ++i)
        chain << (Combo1_.at(i)->isVisibleTo(Picture1) ? static_cast<QWidget*>(Combo1_.at(i)) : Text1_.at(i));
    chain << cmdSubmit << cmdDelete << cmdCancel << cmdFirstPage << cmdPreviousPage << cmdNextPage << cmdLastPage;
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

QString frmIndex::rowText(int row) const {
    if (row < 1 || row > rowCount()) return {};
    return Combo1_.at(row)->isVisibleTo(Picture1) ? Combo1_.at(row)->currentText() : Text1_.at(row)->text();
}

// ---------------------------------------------------------------------------
// Panel states

void frmIndex::ClearFields() {
    for (int i = 3; i <= rowCount(); ++i) {
        Text1_.at(i)->clear();
        Combo1_.at(i)->setCurrentIndex(-1);
    }
}

void frmIndex::EnableFields() {
    for (int i = 1; i <= rowCount(); ++i) {
        Text1_.at(i)->setEnabled(true);
        Combo1_.at(i)->setEnabled(true);
    }
}

void frmIndex::DisableFields() {
    for (int i = 1; i <= rowCount(); ++i) {
        Text1_.at(i)->setEnabled(false);
        Combo1_.at(i)->setEnabled(false);
    }
}

void frmIndex::DisableAll() {
    for (QWidget* w : std::initializer_list<QWidget*>{cmdSubmit, cmdDelete, cmdCancel, cboBatches, cmdRefresh,
                                                      cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage})
        w->setEnabled(false);
    DisableFields();
    Label3->setText(QStringLiteral("0"));
}

void frmIndex::EnableAll() {
    for (QWidget* w : std::initializer_list<QWidget*>{cmdSubmit, cmdDelete, cmdCancel, cboBatches, cmdRefresh,
                                                      cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage})
        w->setEnabled(true);
    EnableFields();
}

void frmIndex::enableListing() {
    cboBatches->setEnabled(true);
    cmdRefresh->setEnabled(true);
    cmdCancel->setEnabled(true);
}

// ---------------------------------------------------------------------------
// The queue

// A station whose address or user could not be found claims with an empty
// text: a null one would be stored as NULL, which no later comparison
// matches, and the batch could never be committed or handed back.
QString frmIndex::claimUser() const {
    return s_.settings.LoginUserName.isNull() ? QStringLiteral("") : s_.settings.LoginUserName;
}

QString frmIndex::claimStation() const {
    return s_.rights.StationID.isNull() ? QStringLiteral("") : s_.rights.StationID;
}

core::BatchSource frmIndex::shownSource() const {
    core::BatchSource source;
    source.batchID = claimed_;
    source.batchDocID = current_ ? current_->batchDocID : 0;
    source.userID = claimUser();
    source.stationID = claimStation();
    source.batchFile = current_ ? current_->docPath : QString();
    source.batchFolder = claimedArea_.path;
    source.batchName = claimedName_;
    source.area = claimedArea_;
    return source;
}

qint32 frmIndex::selectedBatch() const {
    return cboBatches->currentIndex() < 0 ? 0 : cboBatches->currentData().toInt();
}

void frmIndex::LoadBatches() {
    const Operating operating(operating_);
    ui::BusyScope busy;
    try {
        cboBatches->clear();
        ClearFields();
        DisableAll();
        ClearImage();
        const QList<BatchRow> batches = indexReadyBatches(s_.link.sharedConn(), claimUser(), claimStation());
        for (const BatchRow& b : batches)
            cboBatches->addItem(b.name.trimmed(), b.batchID);
        cboBatches->setCurrentIndex(-1);
        lblBatches->setText(QStringLiteral("Available Batches:(%1)").arg(batches.size()));
        enableListing();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("LoadBatches"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::forgetClaim() {
    if (claimed_ != 0 && s_.link.SharedConn && s_.link.SharedConn->isOpen()) {
        try {
            claims::letGo(*s_.link.SharedConn, claimed_, claimUser(), claimStation());
        } catch (const std::exception& e) {
            qCWarning(lcBatch) << "batch" << claimed_ << "claim's lock kept:" << e.what();
        }
    }
    claimed_ = 0;
    current_.reset();
    judged_.reset();
    claimedArea_ = {};
}

void frmIndex::noLongerAvailable(const QString& name) {
    // Whatever this station held of that batch is gone with it.
    forgetClaim();
    enableListing();
    Text1(2)->clear();
    ui::MsgBox(name + QStringLiteral(" is no longer available for Indexing. Please select a different batch."),
               ui::vbOKOnly | ui::vbInformation);
    LoadBatches();
}

void frmIndex::CheckBatch() {
    const Operating operating(operating_);
    ui::BusyScope busy;
    const qint32 id = selectedBatch();
    if (id == 0) return;
    const QString name = cboBatches->currentText();
    try {
        db::Connection& conn = s_.link.sharedConn();
        if (claimed_ != 0 && claimed_ != id) {
            // One batch at a time: the one held so far goes back to the queue
            // before the new choice is looked at, so a refused choice leaves
            // no document of it to commit or delete.
            UpdateBatchStatus();
            ClearImage();
            ClearFields();
            DisableAll();
            enableListing();
        }
        const std::optional<BatchRow> row = readBatch(conn, id);
        if (!row) return noLongerAvailable(name);
        if (!targetFolderExists(conn, row->mainID)) {
            ui::MsgBox(name + QStringLiteral(" is an invalid batch. The original folder that was assigned to this "
                                             "batch is no long available. Please select a different batch to "
                                             "index."),
                       ui::vbOKOnly | ui::vbCritical, QStringLiteral("Batches"));
            cboBatches->removeItem(cboBatches->currentIndex());
            cboBatches->setCurrentIndex(-1);
            cboBatches->setEnabled(true);
            cmdRefresh->setEnabled(true);
            lblBatches->setText(QStringLiteral("Available Batches:(%1)").arg(cboBatches->count()));
            ClearImage();
            return;
        }
        if (claimed_ != id) {
            // Its folder comes from its job's row, which may name any folder.
            const core::BatchArea area = row->area(core::SiteTrees::of(s_.link));
            if (!area.ok()) {
                ui::MsgBox(QStringLiteral("Batch ") + name + QStringLiteral(" cannot be indexed. ") + area.refusal,
                           ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Batches"));
                cboBatches->setCurrentIndex(-1);
                ClearImage();
                return;
            }
            if (!claimForIndexing(conn, id, claimUser(), claimStation())) return noLongerAvailable(name);
            claimed_ = id;
            claimedName_ = name;
            claimedArea_ = area;
        }
        Text1(2)->setText(QString::number(row->mainID));
        GetDocs();
        if (claimed_ == 0) return; // it had no document and ended
        cboBatches->setEnabled(false);
        if (const std::optional<BatchRow> now = readBatch(conn, id))
            Label3->setText(QString::number(now->docCount.value_or(0)));
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("CheckBatch"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::GetDocs() {
    const Operating operating(operating_);
    ui::BusyScope busy;
    try {
        ClearFields();
        db::Connection& conn = s_.link.sharedConn();
        const QList<BatchDocRow> docs = claimed_ ? batchDocs(conn, claimed_) : QList<BatchDocRow>{};
        if (!docs.isEmpty()) {
            current_ = docs.first();
            judgeCurrent();
            DisplayImage(current_->docPath);
            EnableAll();
            if (rowCount() >= 3) {
                QWidget* first = Combo1(3)->isVisibleTo(Picture1) ? static_cast<QWidget*>(Combo1(3)) : Text1(3);
                first->setFocus();
            }
            return;
        }
        // The batch is finished: its row goes, then its own folder.
        current_.reset();
        judged_.reset();
        const qint32 id = claimed_;
        claimed_ = 0;
        const core::BatchArea area = std::exchange(claimedArea_, {});
        // Not ended here (it is no longer this station's): its hold goes all the same.
        if (id && !endIndexedBatch(conn, core::SiteTrees::of(s_.link), id, claimUser(), claimStation(), area))
            claims::letGo(conn, id, claimUser(), claimStation());
        ClearImage();
        ClearFields();
        DisableAll();
        enableListing();
        LoadBatches();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetDocs"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::judgeCurrent() {
    docRefusal_.clear();
    judged_.reset();
    // The row may name any file: only a plain file of one name directly in
    // the batch's own folder is shown, changed, committed or deleted. It is
    // opened once, through the folder the claim walked, and shown from that
    // opening.
    const core::BatchDocument file = core::SiteTrees::openDocument(claimedArea_, current_->docPath);
    if (file.ok()) {
        current_->docPath = file.opened->at().path();
        judged_ = file.opened;
        return;
    }
    current_->docPath.clear();
    docRefusal_ = QStringLiteral("Document %1 of batch %2 is not shown, changed, committed or deleted. %3")
                      .arg(current_->docNum)
                      .arg(claimedName_, file.refusal);
    // A file that is not there shows an empty viewer, as any missing page
    // file does; the commit says why it is refused.
    if (!file.missing) ui::MsgBox(docRefusal_, ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Index"));
}

void frmIndex::UpdateBatchStatus() {
    if (claimed_ == 0) return;
    ui::BusyScope busy;
    const qint32 id = claimed_;
    claimed_ = 0;
    current_.reset();
    judged_.reset();
    claimedArea_ = {};
    try {
        // Refused when another station took it over or it has ended: nothing to hand back.
        releaseFromIndexing(s_.link.sharedConn(), id, claimUser(), claimStation());
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("UpdateBatchStatus"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::DeleteDoc() {
    if (!current_ || claimed_ == 0) return;
    const Operating operating(operating_);
    ui::BusyScope busy;
    try {
        const core::BatchSource source = shownSource();
        // The viewer lets go of the file before it is deleted.
        ImgEdit1->clearDisplay();
        ImgEdit1->setImage(QString());
        if (!discardBatchDoc(s_.link.sharedConn(), core::SiteTrees::of(s_.link), source))
            return noLongerAvailable(claimedName_);
        current_.reset();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("DeleteDocs"), e, ui::ErrorForm::SourceNumberDescription);
        return;
    }
    GetDocs();
}

// ---------------------------------------------------------------------------
// Validation and the commit

std::optional<QList<core::FieldRow>> frmIndex::GetDocFields() {
    try {
        return core::documentFieldRows(s_.link);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetDocFields"), e, ui::ErrorForm::SourceNumberDescription);
        return std::nullopt;
    }
}

int frmIndex::rowOf(const QString& column) const {
    for (int i = 1; i <= rowCount() && i <= columns_.size(); ++i)
        if (columns_.at(i - 1).name.compare(column, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool frmIndex::refuse(QWidget* entry, const QString& message) {
    ui::MsgBox(message, ui::vbOKOnly | ui::vbExclamation);
    EnableAll();
    entry->setFocus();
    if (auto* text = qobject_cast<QLineEdit*>(entry)) text->selectAll();
    return false;
}

namespace {

// A number the Integer column can hold.
bool wholeNumber(QString text) {
    if (!core::IsValidNumber(text)) return false;
    const double n = std::nearbyint(*core::NumberFromText(text));
    return n >= -2147483648.0 && n <= 2147483647.0;
}

QString monthFirst(const QString& accepted) {
    return core::DateFromText(accepted)->date().toString(QStringLiteral("MM/dd/yyyy"));
}

} // namespace

bool frmIndex::ValidateData() {
    const QString numberMessage = QStringLiteral("Please enter a valid number.");
    const QString dateMessage = QStringLiteral("Please enter a valid date in this format (mm/dd/yy).");
    try {
        // The columns as they are now, matched to the rows by name.
        const std::optional<QList<core::FieldRow>> read = GetDocFields();
        if (!read) {
            EnableAll();
            return false;
        }
        const QList<core::FieldRow>& columns = *read;
        int filled = 0;
        for (int p = 1; p < columns.size(); ++p) {
            const int r = rowOf(columns.at(p).name);
            if (r < 0) continue;
            QLineEdit* text = Text1(r);
            QComboBox* combo = Combo1(r);
            text->setText(text->text().trimmed());
            if (p >= 2 && (!combo->currentText().isEmpty() || !text->text().isEmpty())) ++filled;
            const QString type = columns.at(p).typeName();
            if (type == QLatin1String("Integer")) {
                if (!text->text().isEmpty()) {
                    if (!wholeNumber(text->text())) return refuse(text, numberMessage);
                } else if (!combo->currentText().isEmpty() && !wholeNumber(combo->currentText())) {
                    return refuse(combo, numberMessage);
                }
            } else if (type == QLatin1String("Date/Time")) {
                if (!text->text().isEmpty()) {
                    QString t = text->text();
                    if (!core::IsValidDate(t)) return refuse(text, dateMessage);
                    text->setText(monthFirst(t));
                } else if (!combo->currentText().isEmpty()) {
                    QString t = combo->currentText();
                    if (!core::IsValidDate(t)) return refuse(combo, dateMessage);
                    const int same = combo->findText(monthFirst(t));
                    if (same >= 0) combo->setCurrentIndex(same);
                }
            }
        }
        if (filled == 0) {
            ui::MsgBox(QStringLiteral("You must fill out at least one field."), ui::vbOKOnly | ui::vbExclamation);
            EnableAll();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("ValidateData"), e, ui::ErrorForm::SourceNumberDescription);
        return false;
    }
}

void frmIndex::Commit() {
    if (!current_ || claimed_ == 0) return;
    const Operating operating(operating_);
    ui::BusyScope busy;
    const QString left = Label3->text();
    DisableAll();
    // A refused or failed commit leaves the count as it was.
    const auto giveBack = [&] {
        EnableAll();
        Label3->setText(left);
    };
    if (!docRefusal_.isEmpty()) {
        ui::MsgBox(docRefusal_, ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Index"));
        return giveBack();
    }
    if (!ValidateData()) {
        Label3->setText(left);
        return;
    }
    IndexedDocument doc;
    try {
        db::Connection& conn = s_.link.sharedConn();
        doc.mainID = Text1(2)->text().toInt();
        const std::optional<QList<core::FieldRow>> columns = GetDocFields();
        if (!columns) return giveBack();
        for (const core::FieldRow& column : columns->mid(2)) {
            const int r = rowOf(column.name);
            if (r < 0) continue;
            const QString text = Text1(r)->text().trimmed();
            const QString choice = Combo1(r)->currentText().trimmed();
            const QString type = column.typeName();
            QString value;
            if (type == QLatin1String("Integer")) {
                value = wholeNumber(text) ? text : wholeNumber(choice) ? choice : QString();
            } else if (type == QLatin1String("Date/Time")) {
                QString t = text.isEmpty() ? choice : text;
                value = core::IsValidDate(t) ? t : QString();
            } else if (type == QLatin1String("Text") || type == QLatin1String("Memo")) {
                if (!text.isEmpty())
                    doc.fields.append({column.name, text});
                else if (!Combo1(r)->currentText().isEmpty())
                    doc.fields.append({column.name, choice}); // the blank entry writes an empty text
                continue;
            } else {
                continue; // other kinds of column are not written from here
            }
            doc.fields.append({column.name, core::storedFieldValue(conn, column.type, value, QStringLiteral("AddDoc"))});
        }
        doc.source = shownSource();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("AddDoc"), e, ui::ErrorForm::SourceNumberDescription);
        return giveBack();
    }
    CommitResult result;
    try {
        result = commitIndexedDocument(s_.link, doc, [](core::Outcome o) { windowhost::settle(std::move(o)); });
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("AddDocPath"), e, ui::ErrorForm::SourceNumberDescription);
        return giveBack();
    }
    switch (result.outcome) {
    case CommitOutcome::StampFailed:
        return giveBack();
    case CommitOutcome::TakenBack:
        return noLongerAvailable(claimedName_);
    case CommitOutcome::Committed:
        break;
    }
    s_.handover.CurrentMainID = doc.mainID;
    s_.handover.CurrentDocID = result.written.docID;
    current_.reset();
    try {
        const std::optional<BatchRow> now = readBatch(s_.link.sharedConn(), claimed_);
        Label3->setText(QString::number(now ? now->docCount.value_or(0) : 0));
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("AddDocPath"), e, ui::ErrorForm::SourceNumberDescription);
    }
    GetDocs();
}

void frmIndex::preselect(qint32 batchID, const QString& name) {
    BatchID = batchID;
    BatchName = name;
    if (isVisible()) Form_Activate();
}

void frmIndex::Form_Activate() {
    if (BatchID == 0 && BatchName.isEmpty()) return;
    int index = -1;
    if (BatchID != 0) {
        index = cboBatches->findData(BatchID);
    } else {
        for (int i = 0; i < cboBatches->count() && index < 0; ++i)
            if (cboBatches->itemText(i).compare(BatchName.trimmed(), Qt::CaseInsensitive) == 0) index = i;
    }
    BatchID = 0;
    BatchName.clear();
    cboBatches->setCurrentIndex(index);
    if (index != -1) CheckBatch();
}

// ---------------------------------------------------------------------------
// The page viewer

void frmIndex::DisplayImage(const QString& path) {
    ui::BusyScope busy;
    try {
        // Only the file judged: shown from the opening that was checked, and
        // read again and saved through its batch folder's descriptor.
        if (judged_ && !path.isEmpty() && path == judged_->at().path()) {
            ImgEdit1->setImage(judged_->at(), judged_->fd());
            ImgEdit1->setPage(1);
            ImgEdit1->display();
            ImgEdit1->fitTo(imaging::FitBest);
            Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(ImgEdit1));
            EnablePage();
        } else {
            ImgEdit1->setImage(QString());
            ImgEdit1->clearDisplay();
            Frame1->setTitle(QString());
        }
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("DisplayImage"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::ClearImage() {
    ImgEdit1->clearDisplay();
    ImgEdit1->setImage(QString());
    Frame1->setTitle(QString());
    EnablePage();
}

void frmIndex::EnablePage() {
    if (ImgEdit1->imageDisplayed()) return;
    Frame1->setTitle(QString());
    for (QPushButton* b : {cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage})
        b->setEnabled(false);
}

void frmIndex::pageMoved() {
    ImgEdit1->display();
    Frame1->setTitle(pagesText(ImgEdit1));
}

void frmIndex::FirstPage() {
    if (!ImgEdit1->imageDisplayed()) return;
    ImgEdit1->setPage(1);
    pageMoved();
}

void frmIndex::LastPage() {
    if (!ImgEdit1->imageDisplayed()) return;
    ImgEdit1->setPage(ImgEdit1->pageCount());
    pageMoved();
}

void frmIndex::NextPage() {
    if (!ImgEdit1->imageDisplayed() || ImgEdit1->page() >= ImgEdit1->pageCount()) return;
    ImgEdit1->setPage(ImgEdit1->page() + 1);
    pageMoved();
}

void frmIndex::PreviousPage() {
    if (!ImgEdit1->imageDisplayed() || ImgEdit1->page() <= 1) return;
    ImgEdit1->setPage(ImgEdit1->page() - 1);
    pageMoved();
}

void frmIndex::ZoomIn() {
    if (!ImgEdit1->imageDisplayed() || ImgEdit1->zoom() >= 6500) return;
    ImgEdit1->setZoom(ImgEdit1->zoom() + 25);
    ImgEdit1->refresh();
}

void frmIndex::ZoomOut() {
    if (!ImgEdit1->imageDisplayed() || ImgEdit1->zoom() <= 27) return;
    ImgEdit1->setZoom(ImgEdit1->zoom() - 25);
    ImgEdit1->refresh();
}

void frmIndex::shownPageLost(bool fileGone) {
    // A reload while the window works (a box closed gives the viewer the
    // focus back): what that work ends with is shown and said.
    if (operating_ > 0) return;
    // The document's file gone with the document: another station committed
    // or deleted it.
    if (fileGone && current_ && claimed_ != 0) {
        bool held = true;
        try {
            held = holdsBatchDoc(s_.link.sharedConn(), shownSource());
        } catch (const std::exception& e) {
            qCWarning(lcBatch) << "batch" << claimed_ << "not looked at:" << e.what();
        }
        if (!held) return noLongerAvailable(claimedName_);
    }
    Frame1->setTitle(fileGone ? QString() : QStringLiteral("Pages: ") + pagesText(ImgEdit1));
    if (fileGone) EnablePage();
    ui::MsgBox(imageview::PageView::lostPageText(fileGone, ImgEdit1->image()), ui::vbOKOnly | ui::vbExclamation);
}

void frmIndex::turn(void (imageview::PageView::*how)(), const char* tag) {
    ui::BusyScope busy;
    if (!ImgEdit1->imageDisplayed()) return;
    try {
        // Only the page the user saw is turned.
        if (!ImgEdit1->confirmShownPage()) return;
        // Saved at once: the committed document is a copy of this file.
        (ImgEdit1->*how)();
        // Being saved elsewhere: the turn stays shown, to save with the next.
        if (!windowhost::saveUnlessBusy([this] { ImgEdit1->savePage(); })) return;
        Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(ImgEdit1));
    } catch (const std::exception& e) {
        ui::showError(QString::fromLatin1(tag), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::RotLeft() {
    turn(&imageview::PageView::rotateLeft, "RotateLeft");
}

void frmIndex::RotRight() {
    turn(&imageview::PageView::rotateRight, "RotateRight");
}

void frmIndex::Flip() {
    turn(&imageview::PageView::flip, "Flip");
}

void frmIndex::DelPage() {
    if (!ImgEdit1->imageDisplayed() || ImgEdit1->pageCount() <= 0) return;
    // Only the page the user saw is deleted.
    if (!ImgEdit1->confirmShownPage() || !ImgEdit1->imageDisplayed()) return;
    if (ImgEdit1->pageCount() == 1) return DeleteDoc();
    ui::BusyScope busy;
    const FileAt shown = ImgEdit1->imageAt();
    try {
        const int page = ImgEdit1->page();
        // The page shown goes, wherever another window's save has moved it.
        imaging::TiffFile file(ImgEdit1->snapshot());
        file.deletePages(page, 1);
        file.save();
        // The page that moved into the deleted one's place, or the new last page.
        ImgEdit1->setImage(shown);
        const int next = file.pageAfterSave(page);
        ImgEdit1->setPage(next > 0 ? next : std::max(1, file.pageCount()));
        ImgEdit1->display();
        Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(ImgEdit1));
    } catch (const std::exception& e) {
        ImgEdit1->reloadIfChanged();
        Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(ImgEdit1));
        ui::showError(QStringLiteral("DelPage"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::ImgEdit1_MouseDown(const QPoint& globalPos) {
    if (!ImgEdit1->imageDisplayed())
        for (QAction* a : {mnuZoomIn, mnuZoomOut, mnuRotLeft, mnuRotRight, mnuFlip, mnuDelPage})
            a->setEnabled(false);
    else
        for (QAction* a : {mnuZoomIn, mnuZoomOut, mnuRotLeft, mnuRotRight, mnuFlip, mnuDelPage})
            a->setEnabled(true);
    if (!globalPos.isNull()) mnuPopUp1->popup(globalPos);
}

// ---------------------------------------------------------------------------
// Layout and splitter

void frmIndex::layoutControls() {
    const int w = width();
    const int h = height();
    const int pane = std::max(px(paneWidth_), Picture1->layout()->minimumSize().width());
    const int bar = px(kBar);
    Picture1->setGeometry(0, 0, pane, h);
    Picture2->setGeometry(pane, 0, bar, h);
    int buttonW = px(500);
    int buttonH = 0;
    for (QPushButton* b : {cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage}) {
        buttonW = std::max(buttonW, b->sizeHint().width());
        buttonH = std::max(buttonH, b->sizeHint().height());
    }
    const int frameLeft = pane + bar;
    const int frameWidth = std::max(0, w - frameLeft - px(60));
    const int frameHeight = std::max(0, h - buttonH - px(150));
    Frame1->setGeometry(frameLeft, 0, frameWidth, frameHeight);
    const int gap = px(20);
    const int centre = frameLeft + frameWidth / 2;
    const int top = frameHeight + px(60);
    cmdNextPage->setGeometry(centre + gap, top, buttonW, buttonH);
    cmdLastPage->setGeometry(centre + 2 * gap + buttonW, top, buttonW, buttonH);
    cmdPreviousPage->setGeometry(centre - buttonW, top, buttonW, buttonH);
    cmdFirstPage->setGeometry(centre - 2 * buttonW - gap, top, buttonW, buttonH);
    if (ImgEdit1->imageDisplayed()) ImgEdit1->fitTo(imaging::FitBest);
}

QSize frmIndex::sizeHint() const {
    return QSize(px(10000), px(8695)).expandedTo(minimumSizeHint());
}

QSize frmIndex::minimumSizeHint() const {
    const QSize pane = Picture1->layout()->minimumSize();
    return {px(paneWidth_ + kBar + kMinPane), pane.height()};
}

void frmIndex::Picture2_MouseMove(int xTwips) {
    const int widest = std::max(kMinPane, ui::pixelsToTwips(width()) - kBar - kMinPane);
    paneWidth_ = std::clamp(paneWidth_ + xTwips, kMinPane, widest);
    layoutControls();
}

void frmIndex::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutControls();
}

bool frmIndex::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Picture2) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            splitterMoving_ = true;
            return true;
        case QEvent::MouseButtonRelease:
            splitterMoving_ = false;
            return true;
        case QEvent::MouseMove:
            if (splitterMoving_)
                Picture2_MouseMove(ui::pixelsToTwips(int(static_cast<QMouseEvent*>(event)->position().x())));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool frmIndex::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) Form_Activate();
    return handled;
}

void frmIndex::closeEvent(QCloseEvent* e) {
    // Leaving by any way hands the claimed batch back; closing is never refused.
    if (!closed_ && s_.link.SharedConn && s_.link.SharedConn->isOpen()) UpdateBatchStatus();
    closed_ = true;
    e->accept();
}

} // namespace mirl::batch
