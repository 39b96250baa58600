/*
 * Checks that a window's texts fit. It settles the window's layout, walks every visible widget of
 * that window, asks per kind of control (label, button, group box, tab bar, horizontal header)
 * whether its text has the room it needs, then checks whether an ancestor's edge cuts the control
 * and whether two checked texts overlap. clippedTexts repeats this for each page of every tab
 * widget that is not in front, and report turns each finding into a non-fatal gtest failure. The
 * expectTextsFit overload that builds the window runs everything at the default font and again
 * under a ScaledFont of 1.5.
 */
#include "tests/support/TextFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace mirl::test {
namespace {

// The screen a window must fit; report checks it only at the default font.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// The text as drawn: "&Add" shows as "Add", "&&" as "&".
QString shown(QString text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A '&' followed by another character is dropped and that character kept, so "&&" yields
        // one '&'; a trailing '&' has nothing after it and is kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text.at(i);
    }
    return out;
}

// Width in the widget's own font, so it follows a ScaledFont set before the widget was built.
int textWidth(const QWidget* w, const QString& text) {
    return w->fontMetrics().horizontalAdvance(shown(text));
}

QString describe(const QWidget* w, const QString& text) {
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(no name)") : w->objectName();
    return QStringLiteral("%1 %2 \"%3\"").arg(QLatin1String(w->metaObject()->className()), name, text);
}

bool isViewport(const QWidget* w) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

// The first ancestor up to `top` whose edge cuts `w`; none when it shows
// whole. Inside a scrolled view the user scrolls to what lies beyond.
const QWidget* cuttingAncestor(const QWidget* w, const QWidget* top) {
    // `r` is carried into each ancestor's coordinates by adding the child's position, then tested
    // against that ancestor's rect; `top` itself is tested before the loop stops.
    QRect r = w->rect();
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (isViewport(p)) return nullptr;
        r.translate(child->pos());
        if (!p->rect().contains(r)) return p;
        if (p == top) break;
        child = p;
    }
    return nullptr;
}

// The part of `w` that shows in `top`, in top's coordinates.
QRect shownRect(const QWidget* w, const QWidget* top) {
    // Clipped by every ancestor below `top` but not by `top` itself, so the overlap test compares
    // only the parts that show.
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return r;
}

// A checked control and its text, kept for the overlap pass in collect.
struct Checked {
    QWidget* widget;
    QString text;
};

// One control: what its text needs and what it has; false when it carries
// no text to check.
bool checkControl(QWidget* w, QStringList& out, QList<Checked>& texts) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty()) return false;
        const QString t = l->text();
        // A wrapping label is judged by the height it needs at its current width; any other label
        // is judged by its minimum size hint in both directions.
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            if (need > l->height())
                out << describe(l, t) + QStringLiteral(": %1 px high wrapped, %2 shown").arg(need).arg(l->height());
        } else {
            const QSize need = l->minimumSizeHint();
            if (need.width() > l->width() || need.height() > l->height())
                out << describe(l, t) +
                           QStringLiteral(": needs %1 x %2 px, has %3 x %4")
                               .arg(need.width())
                               .arg(need.height())
                               .arg(l->width())
                               .arg(l->height());
        }
        texts << Checked{l, t};
        return true;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QString t = b->text();
        if (t.isEmpty()) return false;
        // Icon-only tool buttons carry no drawn text and are skipped; other tool buttons are
        // judged by their size hint's width.
        if (auto* tb = qobject_cast<QToolButton*>(b)) {
            if (tb->toolButtonStyle() == Qt::ToolButtonIconOnly) return false;
            if (tb->sizeHint().width() > tb->width())
                out << describe(tb, t) +
                           QStringLiteral(": needs %1 px, has %2").arg(tb->sizeHint().width()).arg(tb->width());
            texts << Checked{tb, t};
            return true;
        }
        // Check boxes, option buttons and push buttons each have their own contents rect; any
        // other kind of QAbstractButton is not checked.
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(b))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton*>(b))
            return false;
        // The option mirrors what the button paints with (text, icon, default features), so the
        // style's contents rect matches the one it draws into.
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = t;
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        if (auto* pb = qobject_cast<QPushButton*>(b)) {
            if (pb->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
            if (pb->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        }
        const QRect contents = b->style()->subElementRect(element, &opt, b);
        int need = textWidth(b, t);
        // An icon adds its width plus a 4 px gap: text 60 px and a 16 px icon need 80 px of
        // contents.
        if (!b->icon().isNull()) need += b->iconSize().width() + 4;
        const int textHeight = b->fontMetrics().height();
        // The text's height is compared with the whole button, not with the contents rect.
        if (need > contents.width() || textHeight > b->height())
            out << describe(b, t) +
                   QStringLiteral(": %1 px of text in %2 x %3").arg(need).arg(contents.width()).arg(b->height());
        texts << Checked{b, t};
        return true;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (g->title().isEmpty()) return false;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
        // The style places the title by its text's width: it shows whole
        // when that place lies inside the box.
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The label rect and the children's geometry are both in the box's coordinates, so they
        // can be compared directly.
        if (!g->rect().contains(label))
            out << describe(g, g->title()) +
                       QStringLiteral(": title needs %1 px, the box is %2 wide")
                           .arg(textWidth(g, g->title()))
                           .arg(g->width());
        for (QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(g) && !child->isWindow() && child->geometry().intersects(label))
                out << describe(g, g->title()) + QStringLiteral(": title covered by ") + describe(child, QString());
        return true;
    }
    if (auto* bar = qobject_cast<QTabBar*>(w)) {
        // Each tab needs its text plus the style's horizontal padding; a tab whose right edge lies
        // past the bar is cut as well.
        const int pad = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            const QString t = bar->tabText(i);
            const QRect r = bar->tabRect(i);
            int need = textWidth(bar, t) + pad;
            if (!bar->tabIcon(i).isNull()) need += bar->iconSize().width() + 4;
            if (need > r.width() || r.right() >= bar->width())
                out << describe(bar, t) + QStringLiteral(": tab needs %1 px, has %2 of which %3 show")
                                              .arg(need)
                                              .arg(r.width())
                                              .arg(qMax(0, qMin(r.right() + 1, bar->width()) - r.left()));
        }
        return true;
    }
    if (auto* h = qobject_cast<QHeaderView*>(w)) {
        // Only horizontal headers with a model are checked; the text is the model's display-role
        // header data.
        if (h->orientation() != Qt::Horizontal || !h->model()) return false;
        const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i)) continue;
            const QString t = h->model()->headerData(i, Qt::Horizontal).toString();
            if (t.isEmpty()) continue;
            // A margin on each side; the sorted column also needs the sort mark and one more
            // margin.
            int need = textWidth(h, t) + 2 * margin;
            if (h->isSortIndicatorShown() && h->sortIndicatorSection() == i)
                need += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + margin;
            if (need > h->sectionSize(i))
                out << describe(h, t) +
                           QStringLiteral(": column needs %1 px, has %2").arg(need).arg(h->sectionSize(i));
        }
        return true;
    }
    // Widgets of any other kind are neither checked nor kept for the overlap pass.
    return false;
}

void collect(QWidget& window, QStringList& out) {
    QList<Checked> texts;
    const QList<QWidget*> all = window.findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Widgets of another window (a child dialog) and widgets hidden within this window are
        // passed over.
        if (w->window() != &window || !w->isVisibleTo(&window)) continue;
        if (!checkControl(w, out, texts)) continue;
        // Only controls that carried text are tested for a cutting ancestor; for kinds without a
        // "text" property the message shows an empty text.
        if (const QWidget* p = cuttingAncestor(w, &window))
            out << describe(w, w->property("text").toString()) +
                       QStringLiteral(": cut by the edge of %1 %2")
                           .arg(QLatin1String(p->metaObject()->className()), p->objectName());
    }
    // Texts drawn over one another.
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            QWidget* a = texts[i].widget;
            QWidget* b = texts[j].widget;
            // A control inside another checked control (a label in a group box) always overlaps it
            // and is not reported.
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            if (shownRect(a, &window).intersects(shownRect(b, &window)))
                out << describe(a, texts[i].text) + QStringLiteral(" overlaps ") + describe(b, texts[j].text);
        }
}

void settle(QWidget& window) {
    if (!window.isVisible()) window.show();
    // Three rounds of posted layout requests, top layout activation and event processing, so that
    // layouts set off by earlier ones also settle before anything is measured.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window.layout()) window.layout()->activate();
        QCoreApplication::processEvents();
    }
}

// MIRL_SCREENSHOT_DIR set: each checked window is also saved there as a
// picture, to be looked at.
void keepFitPicture(QWidget& window, const QString& suffix) {
    const QString dir = qEnvironmentVariable("MIRL_SCREENSHOT_DIR");
    // Without the variable no picture is saved.
    if (dir.isEmpty()) return;
    QString name = window.objectName().isEmpty() ? QLatin1String(window.metaObject()->className())
                                                 : window.objectName();
    window.grab().save(QDir(dir).filePath(name + suffix + QStringLiteral(".png")));
}

void report(QWidget& window, const QString& when, bool checkSize, const QString& suffix = QString()) {
    const QStringList cut = clippedTexts(window);
    keepFitPicture(window, suffix);
    // Each finding is its own non-fatal failure, so every cut text of a window is listed in one
    // run.
    for (const QString& line : cut)
        ADD_FAILURE() << qPrintable(window.objectName()) << " " << qPrintable(when) << ": " << qPrintable(line);
    if (checkSize && (window.width() > kScreenWidth || window.height() > kScreenHeight))
        ADD_FAILURE() << qPrintable(window.objectName()) << " is " << window.width() << " x " << window.height()
                      << " px, more than a " << kScreenWidth << " x " << kScreenHeight << " screen";
}

} // namespace

// The font in force before scaling, restored by the destructor.
struct ScaledFont::Saved {
    QFont font;
};

ScaledFont::ScaledFont(double factor) : saved_(new Saved{QApplication::font()}) {
    QFont f = saved_->font;
    // A point-size font is scaled by points, a pixel-size one by pixels, rounded: 13 px at 1.5
    // becomes 20 px.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(qRound(f.pixelSize() * factor));
    QApplication::setFont(f);
}

ScaledFont::~ScaledFont() {
    QApplication::setFont(saved_->font);
    delete saved_;
}

QString cutTitle(const QWidget& window) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics fm(font);
    // The bar's height is the bold title font's height plus 8 px; the icon and three buttons are
    // each that wide.
    const int bar = fm.height() + 8;
    // Title 200 px with a 16 px font: bar 24, need 200 + 4 * 24 + 16 = 312 px, compared with the
    // frame's width.
    const int need = fm.horizontalAdvance(window.windowTitle()) + 4 * bar + 16;
    const int width = window.frameGeometry().width();
    if (width >= need) return {};
    return QStringLiteral("\"%1\": %2 px of title bar in %3").arg(window.windowTitle()).arg(need).arg(width);
}

QStringList clippedTexts(QWidget& window) {
    settle(window);
    QStringList out;
    collect(window, out);
    // Controls on the pages of a tab widget that are not in front.
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(&window)) continue;
        const int current = tabs->currentIndex();
        // Signals are blocked so that switching pages does not run the window's own page-change
        // handlers; both the page and the blocking are restored afterwards.
        const bool blocked = tabs->blockSignals(true);
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == current) continue;
            tabs->setCurrentIndex(i);
            settle(window);
            QStringList page;
            collect(window, page);
            for (const QString& line : std::as_const(page))
                if (!out.contains(line)) out << line;
        }
        tabs->setCurrentIndex(current);
        tabs->blockSignals(blocked);
    }
    return out;
}

void expectTextsFit(QWidget& window) {
    report(window, QStringLiteral("at the font it has"), true);
}

void expectTextsFit(const std::function<QWidget*()>& make) {
    for (const double factor : {1.0, 1.5}) {
        // The font is declared before the window, so the window is destroyed before the font is
        // restored.
        std::unique_ptr<ScaledFont> font;
        if (factor != 1.0) font = std::make_unique<ScaledFont>(factor);
        std::unique_ptr<QWidget> window(make());
        // A null window stops both passes after one failure.
        if (!window) {
            ADD_FAILURE() << "no window was made";
            return;
        }
        // 1.5 gives "150", used in the message and as the picture's "-150" suffix.
        const int percent = int(factor * 100);
        report(*window, QStringLiteral("at %1 % of the default font").arg(percent), factor == 1.0,
               QStringLiteral("-%1").arg(percent));
        window->close();
    }
}

} // namespace mirl::test
