/*
 * Builds two dialogs: one lists the scanner sources, keeping each row's device name behind its
 * display text; the other turns the options a source describes into a form of editors, grouped as
 * the source groups them. Each edit is queued back to setValue, which stores the value in the
 * setup, asks the source for its options again with the setup applied, and rebuilds the form. A
 * value the source fails on or refuses brings back the setup and form it had and throws, and the
 * guarded wrapper shows that failure in a message box. Settings the source does not take leave the
 * setup and are listed above the form.
 */
#include "platform/imageview/ScanDialogs.h"

#include "platform/base/MirlError.h"
#include "platform/imageview/ScanRunner.h"
#include "platform/ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace mirl::imageview {

using scanner::ScanOption;

namespace {

// A handler of these dialogs shows what failed and lets the event loop go on.
template <typename F> void guarded(F&& f) {
    // Every exception is caught, not only MirlError, so none leaves the Qt slot that called this;
    // the user sees the message and the dialog stays open.
    try {
        f();
    } catch (...) {
        ui::MsgBox(currentError(QStringLiteral("Scanner"), QStringLiteral("Unknown failure")).description(),
                   ui::vbOKOnly | ui::vbExclamation);
    }
}

using OptionChange = std::function<void(const QVariant&)>;

// One editor per kind of option; each tells its value once the user is done.
QWidget* boolEditor(const ScanOption& o, QWidget* parent, const OptionChange& change) {
    // toggled fires on each click, so a check box reports its value at once rather than when focus
    // leaves it.
    auto* box = new QCheckBox(parent);
    box->setChecked(o.value.toBool());
    QObject::connect(box, &QCheckBox::toggled, box, [change](bool on) { change(on); });
    return box;
}

QWidget* choiceEditor(const ScanOption& o, QWidget* parent, const OptionChange& change) {
    auto* box = new QComboBox(parent);
    // With string choices the box lists text; otherwise it lists the number choices, each item
    // keeping its number as data, so the value sent back is a number and not its text.
    const bool numbers = o.stringChoices.isEmpty();
    if (!numbers) {
        box->addItems(o.stringChoices);
        box->setCurrentText(o.value.toString());
    } else {
        for (double n : o.numberChoices)
            box->addItem(QString::number(n), n);
        // findData gives -1 when the held value is not among the choices, which leaves the box
        // with no current item.
        box->setCurrentIndex(box->findData(o.value.toDouble()));
    }
    // activated fires only on a user's choice, not on the setCurrentIndex above, so filling the
    // box sends nothing back.
    QObject::connect(box, &QComboBox::activated, box, [box, numbers, change](int) {
        change(numbers ? box->currentData() : QVariant(box->currentText()));
    });
    return box;
}

QWidget* intEditor(const ScanOption& o, QWidget* parent, const OptionChange& change) {
    auto* spin = new QSpinBox(parent);
    // Without a range the box spans -1000000 to 1000000; range ends are truncated to int, so a max
    // of 299.9 becomes 299.
    spin->setRange(o.hasRange ? int(o.min) : -1000000, o.hasRange ? int(o.max) : 1000000);
    // A step of 0 counts as none given, and the box keeps its default step of 1.
    if (o.hasRange && o.step > 0) spin->setSingleStep(int(o.step));
    spin->setValue(o.value.toInt());
    // A unit such as "dpi" shows after a space, as "300 dpi".
    spin->setSuffix(o.unit.isEmpty() ? QString() : QLatin1Char(' ') + o.unit);
    // editingFinished fires on Enter or focus loss, so typing 300 sends 300 once instead of 3, 30
    // and 300.
    QObject::connect(spin, &QSpinBox::editingFinished, spin, [spin, change] { change(spin->value()); });
    return spin;
}

QWidget* fixedEditor(const ScanOption& o, QWidget* parent, const OptionChange& change) {
    auto* spin = new QDoubleSpinBox(parent);
    // The box rounds to two decimals, so a held 0.127 shows, and is sent back, as 0.13.
    spin->setDecimals(2);
    spin->setRange(o.hasRange ? o.min : -1e6, o.hasRange ? o.max : 1e6);
    if (o.hasRange && o.step > 0) spin->setSingleStep(o.step);
    spin->setValue(o.value.toDouble());
    spin->setSuffix(o.unit.isEmpty() ? QString() : QLatin1Char(' ') + o.unit);
    QObject::connect(spin, &QDoubleSpinBox::editingFinished, spin, [spin, change] { change(spin->value()); });
    return spin;
}

QWidget* textEditor(const ScanOption& o, QWidget* parent, const OptionChange& change) {
    // Besides string options, this editor also takes any kind editorFor does not match.
    auto* line = new QLineEdit(o.value.toString(), parent);
    QObject::connect(line, &QLineEdit::editingFinished, line, [line, change] { change(line->text()); });
    return line;
}

} // namespace

// ---- source -----------------------------------------------------------------

ScanSourceDialog::ScanSourceDialog(const QString& current, const QList<scanner::DeviceInfo>& sources,
                                   QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Select Source"));
    list_->setObjectName(QStringLiteral("sources"));
    for (const auto& d : sources) {
        // The row reads "vendor model (name)"; the name alone is kept under UserRole, and that is
        // what chosenSource returns.
        auto* item = new QListWidgetItem(QStringLiteral("%1 %2 (%3)").arg(d.vendor, d.model, d.name), list_);
        item->setData(Qt::UserRole, d.name);
        // When several rows carry the current name, the last one stays selected.
        if (d.name == current) list_->setCurrentItem(item);
    }
    // With no match the first row is chosen, so OK on a non-empty list always gives a source; an
    // empty list leaves none.
    if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
    // Wide enough for the longest name beside the scroll bar, with a little
    // room to spare, as far as the screen allows.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Without a screen the cap is 1000 pixels; on a 1920-pixel-wide available area it is 1728.
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
    // The widest item text, both frame edges, the scroll bar and 8 spare pixels, capped by the
    // screen room.
    list_->setMinimumWidth(std::min(room, list_->sizeHintForColumn(0) + 2 * list_->frameWidth() +
                                              list_->verticalScrollBar()->sizeHint().width() + 8));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click has already made its item current, so accepting here returns that item.
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Sources:"), this));
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

QString ScanSourceDialog::chosenSource() const {
    const QListWidgetItem* item = list_->currentItem();
    // An empty QString when nothing is current, which happens only when the list is empty.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// An unknown name leaves the selection as it was; when the name appears more than once, the last
// row wins.
void ScanSourceDialog::chooseSource(const QString& deviceName) {
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toString() == deviceName) list_->setCurrentRow(i);
}

int ScanSourceDialog::sourceCount() const {
    return list_->count();
}

// ---- preferences ------------------------------------------------------------

ScanPreferencesDialog::ScanPreferencesDialog(const scanner::ScanSetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup), formHolder_(new QVBoxLayout),
      advanced_(new QCheckBox(QStringLiteral("Show advanced settings"), this)), leftOut_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Scan Preferences"));
    leftOut_->setObjectName(QStringLiteral("leftOut"));
    leftOut_->setWordWrap(true);
    // Hidden until tellLeftOut has at least one reason to show.
    leftOut_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only the set of options shown changes, but rebuild asks the source again and may fail; the
    // box is then set back with its signals blocked, so this handler does not run again, and the
    // rethrow reaches guarded, which shows the message.
    connect(advanced_, &QCheckBox::toggled, this, [this](bool on) {
        guarded([&] {
            try {
                rebuild();
            } catch (...) {
                // The form still shows what it showed; so does the box.
                const QSignalBlocker quiet(advanced_);
                advanced_->setChecked(!on);
                throw;
            }
        });
    });
    // scroll_ must exist before the first rebuild below, because showOptions sets its width.
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    auto* inner = new QWidget(scroll_);
    // formHolder_ was made without a parent; setLayout gives it to inner.
    inner->setLayout(formHolder_);
    scroll_->setWidget(inner);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(leftOut_);
    layout->addWidget(scroll_);
    layout->addWidget(advanced_);
    layout->addWidget(buttons);
    // Runs once the layout is complete; a MirlError from reading the source leaves the
    // constructor, and any settings the kept setup lost are listed.
    tellLeftOut(rebuild());
}

// Reasons pile up over calls, since leftOutWhy_ is only appended to here; an empty list with no
// earlier reasons leaves the label hidden.
void ScanPreferencesDialog::tellLeftOut(const QList<scanner::LeftOutSetting>& left) {
    for (const scanner::LeftOutSetting& l : left)
        leftOutWhy_ << l.why;
    if (leftOutWhy_.isEmpty()) return;
    leftOut_->setText(QStringLiteral("Kept settings the scanner does not take were left out; OK keeps the "
                                     "settings without them.\n") +
                      leftOutWhy_.join(QLatin1Char('\n')));
    leftOut_->show();
}

void ScanPreferencesDialog::setValue(const QString& option, const QVariant& value) {
    // The setup as it was, brought back if the source fails on the new value or refuses it.
    const scanner::ScanSetup before = setup_;
    put(option, value);
    QList<scanner::LeftOutSetting> left;
    try {
        left = rebuild();
    } catch (const MirlError&) {
        // The source failed on the value: the form shows what it had.
        setup_ = before;
        rebuild();
        throw;
    }
    // Only the option just set counts as a refusal; other settings left out are reported below, as
    // the constructor reports them.
    for (const scanner::LeftOutSetting& l : left)
        if (l.option == option) {
            // The source refused the value: the form shows what it had.
            setup_ = before;
            rebuild();
            // The source's own reason becomes the message text, under the Invalid code.
            throw MirlError(scanner::code::Invalid, QStringLiteral("Scanner"), l.why);
        }
    tellLeftOut(left);
}

// Only the first entry with the name is changed; a new name is appended, so entries stay in the
// order they were first set.
void ScanPreferencesDialog::put(const QString& option, const QVariant& value) {
    for (auto& entry : setup_.options)
        if (entry.first == option) {
            entry.second = value;
            return;
        }
    setup_.options.append({option, value});
}

QList<scanner::LeftOutSetting> ScanPreferencesDialog::rebuild() {
    // Reading comes first: if it throws, showOptions never runs and the old form stays.
    const QList<scanner::LeftOutSetting> left = readOptions();
    showOptions();
    return left;
}

QList<scanner::LeftOutSetting> ScanPreferencesDialog::readOptions() {
    // The source answers in a process of its own, under a progress window
    // with Cancel should it be slow: the dialog never waits on it.
    scanner::Scanner s;
    // A fresh Scanner for each read, with the setup's source and values applied to it.
    setup_.applyTo(s);
    // Can throw the scanner's MirlError, including Cancelled or ClosedMidRead.
    options_ = describeWithProgress(s, this);
    // What the source does not take leaves the setup, so that OK keeps
    // only what it takes.
    const QList<scanner::LeftOutSetting> left = s.leftOut();
    // An entry is dropped when any left-out setting has its name.
    setup_.options.removeIf([&left](const QPair<QString, QVariant>& entry) {
        return std::any_of(left.cbegin(), left.cend(),
                           [&entry](const scanner::LeftOutSetting& l) { return l.option == entry.first; });
    });
    // A number the source holds outside its own range (SANE's test scanner
    // starts at 0.00076 dpi, its range beginning at 1) shows at the nearer
    // end of the range in its box; that value is kept and scanned with, so
    // what the box shows is what a scan uses.
    bool outside = false;
    for (const ScanOption& o : options_) {
        // Only active, settable, ranged options holding a single valid value are checked.
        if (!o.active || !o.settable || !o.hasRange || o.count != 1 || !o.value.isValid()) continue;
        if (o.kind != ScanOption::Kind::Int && o.kind != ScanOption::Kind::Fixed) continue;
        const double v = o.value.toDouble();
        if (v >= o.min && v <= o.max) continue;
        // For example, a value of 0.00076 with a range of 1 to 1200 becomes 1; for an Int option
        // it is then truncated to int.
        const double inside = std::clamp(v, o.min, o.max);
        // Put in the setup, so the second read and OK both use the clamped value.
        put(o.name, o.kind == ScanOption::Kind::Int ? QVariant(int(inside)) : QVariant(inside));
        outside = true;
    }
    if (outside) {
        setup_.applyTo(s);
        // Read again so that options_, and the form built from it, show the clamped values.
        options_ = describeWithProgress(s, this);
    }
    return left;
}

void ScanPreferencesDialog::showOptions() {
    if (form_) {
        formHolder_->removeWidget(form_);
        // deleteLater defers the delete until control returns to the event loop.
        form_->deleteLater();
    }
    // Made without a parent; adding it to formHolder_ reparents it into the scroll area's widget.
    form_ = new QWidget;
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    // Stays null until a Group option or the first shown option makes a group box.
    QFormLayout* rows = nullptr;
    auto newGroup = [&](const QString& title) {
        auto* group = new QGroupBox(title, form_);
        rows = new QFormLayout(group);
        column->addWidget(group);
    };
    for (const ScanOption& o : options_) {
        // Each Group option starts a new box, even if no option in it turns out to be shown.
        if (o.kind == ScanOption::Kind::Group) {
            newGroup(o.title);
            continue;
        }
        // Options that are inactive, read-only or buttons get no editor.
        if (!o.active || !o.settable || o.kind == ScanOption::Kind::Button) continue;
        if (o.advanced && !advanced_->isChecked()) continue;
        // Options that come before any Group go into a "Settings" box made on demand.
        if (!rows) newGroup(QStringLiteral("Settings"));
        QWidget* editor = editorFor(o);
        // The option name as object name lets findChild locate an option's editor.
        editor->setObjectName(o.name);
        editor->setToolTip(o.description);
        rows->addRow(o.title + QLatin1Char(':'), editor);
    }
    // The stretch keeps the groups at the top when the area is taller than the form.
    column->addStretch();
    formHolder_->addWidget(form_);
    // As wide as the settings need: only the long list scrolls, downwards.
    scroll_->setMinimumWidth(form_->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width() +
                             2 * scroll_->frameWidth() + formHolder_->contentsMargins().left() +
                             formHolder_->contentsMargins().right());
}

QWidget* ScanPreferencesDialog::editorFor(const ScanOption& o) {
    const QString name = o.name;
    // The name is copied because o lives in options_, which the next read replaces.
    const OptionChange change = [this, name](const QVariant& v) {
        // Deferred: the editor sending this is deleted by the rebuild.
        QMetaObject::invokeMethod(
            this, [this, name, v] { guarded([&] { setValue(name, v); }); }, Qt::QueuedConnection);
    };
    // Bool comes first and choices come next, so a number option with a list of values gets a
    // combo box rather than a spin box.
    if (o.kind == ScanOption::Kind::Bool) return boolEditor(o, form_, change);
    if (!o.stringChoices.isEmpty() || !o.numberChoices.isEmpty()) return choiceEditor(o, form_, change);
    if (o.kind == ScanOption::Kind::Int) return intEditor(o, form_, change);
    if (o.kind == ScanOption::Kind::Fixed) return fixedEditor(o, form_, change);
    return textEditor(o, form_, change);
}

} // namespace mirl::imageview
