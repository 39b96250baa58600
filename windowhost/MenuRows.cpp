/*
 * Builds menu rows, separators, submenus and toolbar buttons, and gives each QAction the name it
 * is given, so that windows can find it later by name. The names arrive as Latin-1 C strings.
 * toolbarButton finds a button again in the list that addToolbarButtons returned, by its position
 * or by its key.
 */
#include "windowhost/MenuRows.h"

#include "windowhost/Artwork.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace mirl::windowhost {

QAction* menuRow(QMenu* under, const char* name, const QString& caption, bool enabled) {
    QAction* a = under->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    return a;
}

QAction* menuSeparator(QMenu* under, const char* name) {
    QAction* a = under->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void setMark(QAction* item, bool checked) {
    item->setCheckable(checked);
    item->setChecked(checked);
}

QMenu* subMenu(QMenu* under, QAction*& head, const char* name, const QString& caption, bool enabled) {
    QMenu* m = under->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    // The row that opens the submenu is named like the submenu, so a lookup by that name finds the
    // row. Disabling it disables the whole submenu.
    head = m->menuAction();
    head->setObjectName(QString::fromLatin1(name));
    head->setEnabled(enabled);
    return m;
}

QList<QAction*> addToolbarButtons(QToolBar* bar, std::initializer_list<ToolbarButton> buttons, QObject* context,
                                  const std::function<void(const QString&)>& click) {
    QList<QAction*> out;
    for (const ToolbarButton& d : buttons) {
        // A null key adds a separator. The separator is still appended to `out`, so positions keep
        // matching button numbers: for {A, separator, B}, toolbarButton(out, 3) is B.
        if (!d.key) {
            out << bar->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(d.key);
        QAction* b = bar->addAction(toolbarIcon(key), QString::fromLatin1(d.tip));
        b->setObjectName(key);
        b->setToolTip(QString::fromLatin1(d.tip));
        // The connection ends when `context` is destroyed. The key is captured by value, so each
        // button reports its own key.
        QObject::connect(b, &QAction::triggered, context, [click, key] { click(key); });
        out << b;
    }
    return out;
}

QAction* toolbarButton(const QList<QAction*>& buttons, int index) {
    // Index 0, a negative index or one past the size gives nullptr. With three entries, index 3
    // gives at(2).
    return index >= 1 && index <= buttons.size() ? buttons.at(index - 1) : nullptr;
}

QAction* toolbarButton(const QList<QAction*>& buttons, const QString& key) {
    for (QAction* b : buttons)
        if (!b->isSeparator() && b->objectName() == key) return b;
    return nullptr;
}

} // namespace mirl::windowhost
