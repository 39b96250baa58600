/*
 * Builds the floating palette: one checkable button per entry of kTools in an exclusive
 * QButtonGroup whose ids are the tool numbers, and two colour boxes. User clicks leave as
 * toolChosen, lineColorChosen and fillColorChosen, while showTool and showFillColor bring the
 * palette in step with choices made elsewhere without sending those signals back. Closing its
 * window sends closedByUser.
 */
#include "platform/imageview/AnnotationPalette.h"

#include "platform/imageview/AnnotationTool.h"
#include "platform/ui/TitleRoom.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirl::imageview {

namespace {

struct ToolButton {
    int tool;
    const char* text;
    const char* tip;
};
// Each tool number is the button's id in the group, the suffix of its object name (tool1, tool2
// ...) and the value toolChosen reports.
constexpr ToolButton kTools[] = {
    {annotation::SelectTool, "Select", "Select marks or draw a selection rectangle"},
    {annotation::FreehandTool, "Freehand", "Freehand line"},
    {annotation::HighlighterTool, "Highlight", "Highlighter"},
    {annotation::LineTool, "Line", "Straight line"},
    {annotation::HollowRectTool, "Box", "Hollow rectangle"},
    {annotation::FilledRectTool, "Filled", "Filled rectangle"},
    {annotation::TextTool, "Text", "Typed text"},
    {annotation::NoteTool, "Note", "Attached note"},
};

struct Swatch {
    const char* name;
    QColor color;
};
const QList<Swatch>& swatches() {
    static const QList<Swatch> list = {
        {"Black", Qt::black},         {"Red", Qt::red},       {"Blue", Qt::blue},
        {"Green", QColor(0, 128, 0)}, {"Yellow", Qt::yellow}, {"White", Qt::white},
    };
    return list;
}

// Each item carries its QColor as item data, which the signals and showFillColor read back. A
// QComboBox makes its first item current, so an initial colour not among the swatches leaves Black
// chosen.
QComboBox* colourBox(QWidget* parent, const QColor& initial) {
    auto* box = new QComboBox(parent);
    for (const auto& s : swatches()) {
        QPixmap pm(12, 12);
        pm.fill(s.color);
        box->addItem(QIcon(pm), QLatin1String(s.name), s.color);
        if (s.color == initial) box->setCurrentIndex(box->count() - 1);
    }
    return box;
}

} // namespace

AnnotationPalette::AnnotationPalette(QWidget* parent)
    : QWidget(parent, Qt::Tool), tools_(new QButtonGroup(this)) {
    setWindowTitle(QStringLiteral("Annotation"));
    auto* grid = new QGridLayout;
    int i = 0;
    for (const auto& t : kTools) {
        auto* b = new QToolButton(this);
        b->setText(QLatin1String(t.text));
        b->setToolTip(QLatin1String(t.tip));
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("tool%1").arg(t.tool));
        tools_->addButton(b, t.tool);
        // Two columns: the eight tools fill four rows, and i = 5 lands in row 2, column 1.
        grid->addWidget(b, i / 2, i % 2);
        ++i;
    }
    tools_->setExclusive(true);
    connect(tools_, &QButtonGroup::idClicked, this, &AnnotationPalette::toolChosen);

    auto* lineBox = colourBox(this, Qt::red);
    auto* fillBox = colourBox(this, Qt::black);
    lineBox->setObjectName(QStringLiteral("lineColor"));
    fillBox->setObjectName(QStringLiteral("fillColor"));
    // Connected only after the boxes chose their first colours, so setting up sends no colour
    // signal.
    connect(lineBox, &QComboBox::currentIndexChanged, this,
            [this, lineBox](int) { emit lineColorChosen(lineBox->currentData().value<QColor>()); });
    connect(fillBox, &QComboBox::currentIndexChanged, this,
            [this, fillBox](int) { emit fillColorChosen(fillBox->currentData().value<QColor>()); });
    auto* colours = new QFormLayout;
    colours->addRow(QStringLiteral("Line:"), lineBox);
    colours->addRow(QStringLiteral("Fill:"), fillBox);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(colours);
    ui::keepTitleRoom(this);
}

int AnnotationPalette::tool() const {
    // checkedId() is -1 when no button is checked, which is reported as NoTool.
    return tools_->checkedId() < 0 ? annotation::NoTool : tools_->checkedId();
}

void AnnotationPalette::showFillColor(const QColor& color) {
    auto* box = findChild<QComboBox*>(QStringLiteral("fillColor"));
    const int index = box->findData(color);
    if (index < 0 || index == box->currentIndex()) return;
    // Blocked so that showing the colour does not emit fillColorChosen back to whoever set it.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
}

void AnnotationPalette::showTool(int tool) {
    // setChecked does not emit idClicked, so a tool set by the view is not reported back as
    // chosen.
    if (QAbstractButton* b = tools_->button(tool)) {
        b->setChecked(true);
        return;
    }
    // No tool: nothing checked.
    tools_->setExclusive(false);
    if (QAbstractButton* b = tools_->checkedButton()) b->setChecked(false);
    tools_->setExclusive(true);
}

void AnnotationPalette::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // Hiding the palette does not pass through closeEvent, so only a close from its own window
    // sends closedByUser.
    if (e->isAccepted()) emit closedByUser();
}

} // namespace mirl::imageview
