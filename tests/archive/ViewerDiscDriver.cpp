// The user at the screen of a viewer started from an exported disc: loaded
// into that program (LD_PRELOAD) by ViewerDiscTest, it logs in, opens the
// folder tree, double-clicks a document and looks at the page shown, with
// real mouse and key events on the program's own windows. It links Qt only,
// so every library of the suite the program uses is the one it found
// itself. What it saw goes, a line at a time, to $MIRL_DRIVER_OUT:
//   LIB <path>          a library of the suite mapped into the program
//   PAGE <dark pixels>  the page view showing the document
//   BOX <text>          a message box (ends the run)
//   END <code>          0 when the document was shown
//
// Input: MIRL_DRIVER_USER, MIRL_DRIVER_PASSWORD, MIRL_DRIVER_DOCUMENT (the
// text of the document's node in the folder tree).

#include "tests/support/ScreenDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>

namespace {

QWidget* shown(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
    }
    return nullptr;
}

// Runs a user's action once the polling returned: an action that opens a
// modal window waits in it, and the polling must go on meanwhile.
void later(const std::function<void()>& action) {
    QTimer::singleShot(0, qApp, action);
}

// A click or double-click through the window system, as User.h does it.
void mouseNow(QWidget* w, QPoint at, bool twice) {
    QWidget* top = w->window();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    const QPoint p = w->mapTo(top, at);
    if (twice)
        QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, p);
    else
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, p);
}

void mouse(QWidget* w, QPoint at, bool twice) {
    QPointer<QWidget> target(w);
    later([target, at, twice] {
        if (target) mouseNow(target, at, twice);
    });
}

void typeInto(QLineEdit* box, const QString& text) {
    QPointer<QLineEdit> target(box);
    later([target, text] {
        if (!target) return;
        mouseNow(target, target->rect().center(), false);
        QTest::keyClicks(target, text);
    });
}

void key(QWidget* w, Qt::Key k) {
    QPointer<QWidget> target(w);
    later([target, k] {
        if (target) QTest::keyClick(target, k);
    });
}

class Driver : public mirl::test::ScreenDriver {
private:
    // What is on the screen, for the report of a run that got stuck.
    void dump() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            say(QStringLiteral("WINDOW %1 %2 \"%3\"")
                    .arg(QLatin1String(top->metaObject()->className()), top->objectName(),
                         top->windowTitle()));
            for (QTreeWidget* tree : top->findChildren<QTreeWidget*>()) {
                if (!tree->isVisible()) continue;
                for (QTreeWidgetItemIterator it(tree); *it; ++it)
                    say(QStringLiteral("  NODE %1 \"%2\"%3")
                            .arg(tree->window()->objectName(), (*it)->text(0),
                                 (*it)->isExpanded() ? QStringLiteral(" open") : QString()));
            }
        }
    }

    void poll() override {
        if (mirl::test::timeUp()) {
            say(QStringLiteral("TIMEOUT at step %1").arg(step_));
            dump();
            finish(2);
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                say(QStringLiteral("BOX ") + box->text());
                finish(3);
            }
        switch (step_) {
        case 0:
            return chooseSource();
        case 1:
            return typeLogIn();
        case 2:
            return pressOK();
        case 3:
            return openTree();
        case 4:
            return openDocument();
        case 5:
            return lookAtPage();
        }
    }

    QWidget* logInDialog() {
        QWidget* dialog = shown(QStringLiteral("frmODBCLogon"));
        if (dialog && !dialog->isActiveWindow()) {
            dialog->activateWindow();
            return nullptr;
        }
        return dialog;
    }

    // Picks the one data source the disc names, from the opened list.
    void chooseSource() {
        QWidget* dialog = logInDialog();
        if (!dialog) return;
        auto* sources = dialog->findChild<QComboBox*>(QStringLiteral("cboDSNList"));
        if (sources->currentIndex() >= 0) {
            step_ = 1;
        } else if (!sources->view()->isVisible()) {
            mouse(sources, sources->rect().center(), false);
        } else {
            QAbstractItemView* list = sources->view();
            mouse(list->viewport(), list->visualRect(sources->model()->index(0, 0)).center(), false);
        }
    }

    void typeLogIn() {
        QWidget* dialog = logInDialog();
        if (!dialog) return;
        typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("txtUserName")),
                 qEnvironmentVariable("MIRL_DRIVER_USER"));
        typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("txtPwd")),
                 qEnvironmentVariable("MIRL_DRIVER_PASSWORD"));
        step_ = 2;
    }

    void pressOK() {
        QWidget* dialog = logInDialog();
        auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("cmdOK")) : nullptr;
        if (!ok || !ok->isEnabled()) return;
        mouse(ok, ok->rect().center(), false);
        step_ = 3;
    }

    void openTree() {
        QWidget* main = shown(QStringLiteral("mdiMain"));
        if (!main || shown(QStringLiteral("frmODBCLogon"))) return;
        auto* bar = main->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
        QAction* select = bar ? bar->findChild<QAction*>(QStringLiteral("Select")) : nullptr;
        if (!select || !select->isEnabled()) return;
        QWidget* button = bar->widgetForAction(select);
        mouse(button, button->rect().center(), false);
        step_ = 4;
    }

    void openDocument() {
        QWidget* window = shown(QStringLiteral("frmSelect"));
        auto* tree = window ? window->findChild<QTreeWidget*>(QStringLiteral("TreeView1")) : nullptr;
        if (!tree || !tree->isVisible()) return;
        const QString wanted = qEnvironmentVariable("MIRL_DRIVER_DOCUMENT");
        // The document's node when it shows; else the next closed node is
        // opened, as the user opens them one by one.
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it) {
            QTreeWidgetItem* item = *it;
            if (item->parent() && !item->parent()->isExpanded()) continue;
            const QRect at = tree->visualItemRect(item);
            if (item->text(0).contains(wanted)) {
                tree->scrollToItem(item);
                mouse(tree->viewport(), tree->visualItemRect(item).center(), false);
                mouse(tree->viewport(), tree->visualItemRect(item).center(), true);
                step_ = 5;
                return;
            }
            if (!item->isExpanded() && !at.isEmpty() && !opened_.contains(item)) {
                opened_ << item;
                if (item->childCount() > 0) {
                    mouse(tree->viewport(), at.center(), false);
                    key(tree, Qt::Key_Right);
                } else {
                    // A folder shows its documents on a double-click.
                    mouse(tree->viewport(), at.center(), true);
                }
                return;
            }
        }
    }

    void lookAtPage() {
        QWidget* workspace = shown(QStringLiteral("frmMainQV"));
        if (!workspace) return;
        for (QWidget* w : workspace->findChildren<QWidget*>()) {
            if (!w->isVisible() || QLatin1String(w->metaObject()->className()) != "mirl::imageview::PageView")
                continue;
            const QImage seen = w->grab().toImage();
            int dark = 0;
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x)
                    if (qGray(seen.pixel(x, y)) < 64) ++dark;
            if (dark == 0) return; // not drawn yet
            say(QStringLiteral("PAGE %1").arg(dark));
            finish(0);
        }
    }

    int step_ = 0;
    QList<QTreeWidgetItem*> opened_;
};

void start() {
    if (qEnvironmentVariableIsEmpty("MIRL_DRIVER_OUT")) return;
    new Driver;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
