// Work under a progress window: the windows under it take no input (a
// button, a menu row, a shortcut, a child window's content), but their
// closes come through (a close box, the window manager's close, a row
// marked as closing), cancel the work and close the window after it.

#include "platform/ui/WorkerProgress.h"

#include "tests/support/ScriptedPrompt.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace mirl;
namespace user = mirl::test::user;

namespace {

// A window that, closed while work runs under it, cancels the work and
// closes after it, as the program's windows do.
template <class Base> class ClosesAfterWork : public Base {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (ui::WorkerProgress::closeAfterWork(this)) return e->ignore();
        ++closes;
        e->accept();
    }
};

using Window = ClosesAfterWork<QWidget>;

class Main : public ClosesAfterWork<QMainWindow> {
public:
    Main() {
        setCentralWidget(area);
        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        other = file->addAction(QStringLiteral("Other"));
        other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        exit = file->addAction(QStringLiteral("Exit"));
        ui::letCloseDuringWork(exit);
        child = new Window;
        button = new QPushButton(QStringLiteral("Press"), child);
        sub = area->addSubWindow(child);
        resize(800, 600);
    }
    QMdiArea* area = new QMdiArea(this);
    QAction* other = nullptr;
    QAction* exit = nullptr;
    Window* child = nullptr;
    QPushButton* button = nullptr;
    QMdiSubWindow* sub = nullptr;
};

} // namespace

TEST(WorkerProgress, TheWindowsUnderWorkTakeNoInputButTheirClosesCancelItAndClose) {
    const struct {
        const char* way;
        bool program;
    } ways[] = {
        {"the child window's close box", false},
        {"a row marked as closing", true},
        {"the window manager's close", true},
    };
    for (const auto& c : ways) {
        SCOPED_TRACE(c.way);
        Main main;
        main.show();
        main.sub->resize(300, 200);
        main.sub->show();
        int pressed = 0, chosen = 0, exits = 0;
        QObject::connect(main.button, &QPushButton::clicked, [&] { ++pressed; });
        QObject::connect(main.other, &QAction::triggered, [&] { ++chosen; });
        QObject::connect(main.exit, &QAction::triggered, [&] {
            ++exits;
            main.close();
        });

        test::ScriptedPrompt none;
        ui::WorkerProgress progress(QStringLiteral("TestProgress"), QStringLiteral("Working..."), 0,
                                    main.child, [](QProgressDialog&, QProgressBar&, int, int) {});
        bool tried = false;
        int ticksSinceClose = 0;
        test::Ticker ticker;
        ticker.onTick = [&] {
            QProgressDialog* shown = test::shownProgress("TestProgress");
            if (tried) {
                // A close that did not end the work fails; Cancel ends it.
                if (++ticksSinceClose == 400 && shown && !progress.cancelled()) {
                    ADD_FAILURE() << "the close did not end the work";
                    user::click(shown->findChild<QPushButton*>());
                }
                return;
            }
            if (!shown) return;
            tried = true;
            // What the windows under the work must not take; a menu shows
            // as usable only the rows that work now.
            user::click(main.button);
            user::chooseMenu(&main, {QStringLiteral("File")});
            if (auto* file = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                EXPECT_EQ(user::enabledRows(file), QStringList{QStringLiteral("Exit")});
                QTest::mouseClick(file->windowHandle(), Qt::LeftButton, {},
                                  file->actionGeometry(main.other).center());
            } else {
                ADD_FAILURE() << "the menu did not open";
            }
            user::pressHere(Qt::Key_Escape); // the menu left open
            user::press(main.button, Qt::Key_O, Qt::ControlModifier);
            EXPECT_EQ(pressed, 0);
            EXPECT_EQ(chosen, 0);
            // The close.
            if (QLatin1String(c.way) == QLatin1String("a row marked as closing"))
                user::chooseMenu(&main, {QStringLiteral("File"), QStringLiteral("Exit")});
            else if (c.program)
                user::closeBox(&main);
            else
                user::closeBox(main.child);
        };
        progress.run([&progress] {
            while (!progress.cancelled())
                QThread::msleep(5);
        });
        EXPECT_TRUE(tried);
        EXPECT_TRUE(progress.cancelled());
        EXPECT_TRUE(main.other->isEnabled()) << "the row shows usable again once the work is over";
        EXPECT_EQ(exits, QLatin1String(c.way) == QLatin1String("a row marked as closing") ? 1 : 0);
        // Closed once the work is over.
        ASSERT_TRUE(test::waitUntil([&] { return (c.program ? main.closes : main.child->closes) == 1; }));
        EXPECT_EQ(main.isVisible(), !c.program);
    }
}
