#include "platform/ui/WidgetPrompt.h"

#include "platform/ui/TitleRoom.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace mirl::ui {
namespace {

QWidget* parentWindow() {
    return QApplication::activeWindow();
}

struct ButtonDef {
    QMessageBox::StandardButton button;
    int answer;
};

QList<ButtonDef> buttonsFor(int style) {
    switch (buttonsOf(style)) {
    case vbOKCancel:
        return {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
    case vbAbortRetryIgnore:
        return {
            {QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
    case vbYesNoCancel:
        return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
    case vbYesNo:
        return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
    case vbRetryCancel:
        return {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
    default:
        return {{QMessageBox::Ok, vbOK}};
    }
}

// The dialog opens in the folder asked for, or the nearest one above it
// that exists: given a missing folder, it would type that folder's name
// into its file-name box instead.
QString startFolder(const QString& asked) {
    if (asked.isEmpty()) return asked;
    QFileInfo f(QDir::cleanPath(QDir(asked).absolutePath()));
    while (!f.isDir() && !f.isRoot() && f.absoluteFilePath() != f.absolutePath())
        f = QFileInfo(f.absolutePath());
    return f.isDir() ? f.absoluteFilePath() : QString();
}

// A short quoted name without blanks ("net:127.0.0.1:test:0", a file's
// name) is shown on one line: the line breaker would otherwise break it
// after a colon or a slash. Word joiners (zero-width) go after the
// punctuation inside it; longer runs, such as a whole path, may still
// break.
QString keepNamesWhole(const QString& text) {
    constexpr qsizetype kLongestName = 64;
    const QChar joiner(0x2060);
    QString out;
    out.reserve(text.size() + 16);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('"'), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0) break;
        out += QStringView(text).mid(at, open + 1 - at);
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        const bool whole = name.size() <= kLongestName &&
                           std::none_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); });
        for (qsizetype i = 0; i < name.size(); ++i) {
            out += name[i];
            if (whole && !name[i].isLetterOrNumber() && i + 1 < name.size()) out += joiner;
        }
        out += QLatin1Char('"');
        at = close + 1;
    }
    out += QStringView(text).mid(at);
    return out;
}

} // namespace

int WidgetPrompt::msgBox(const QString& text, int style, const QString& title) {
    QMessageBox box(parentWindow());
    box.setWindowTitle(title);
    box.setText(keepNamesWhole(text));
    switch (iconOf(style)) {
    case vbCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case vbInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    const auto defs = buttonsFor(style);
    QMessageBox::StandardButtons all;
    for (const auto& d : defs)
        all |= d.button;
    box.setStandardButtons(all);
    int defIndex = (style & vbDefaultButton3) ? 2 : (style & vbDefaultButton2) ? 1 : 0;
    if (defIndex < defs.size()) box.setDefaultButton(defs[defIndex].button);
    // A short text must not leave the title cut: the box sizes itself by
    // its layout, so the title's room goes in as a row of its own.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins m = grid->contentsMargins();
        const int room = qMin(titleBarWidth(title), 800) - m.left() - m.right();
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& d : defs)
        if (d.button == pressed) return d.answer;
    // Closed by the window's close box: the box's cancel answer.
    return buttonsOf(style) == vbYesNo ? vbNo : (buttonsOf(style) == vbOKOnly ? vbOK : vbCancel);
}

QString WidgetPrompt::inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                               bool* ok) {
    return QInputDialog::getText(parentWindow(), title, prompt, QLineEdit::Normal, defaultText, ok);
}

QStringList WidgetPrompt::openFiles(const FileDialogRequest& req) {
    const QString start = startFolder(req.initialDir);
    if (req.multiSelect) return QFileDialog::getOpenFileNames(parentWindow(), req.title, start, req.filter);
    const QString f = QFileDialog::getOpenFileName(parentWindow(), req.title, start, req.filter);
    return f.isEmpty() ? QStringList{} : QStringList{f};
}

QString WidgetPrompt::saveFile(const FileDialogRequest& req) {
    QString start = startFolder(req.initialDir);
    if (!req.fileName.isEmpty())
        start = start.isEmpty() ? req.fileName : start + QLatin1Char('/') + req.fileName;
    return QFileDialog::getSaveFileName(parentWindow(), req.title, start, req.filter);
}

QString WidgetPrompt::browseForFolder(const QString& title, const QString& initialDir) {
    return QFileDialog::getExistingDirectory(parentWindow(), title, startFolder(initialDir));
}

} // namespace mirl::ui
