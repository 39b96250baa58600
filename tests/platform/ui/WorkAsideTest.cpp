// A command's own work aside: it runs off the window thread, the windows
// take no other command meanwhile and show the hourglass, and what follows
// runs on the window thread with what the work threw, unless its window was
// closed or went meanwhile.

#include "platform/ui/WorkAside.h"

#include "platform/ui/Busy.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

using namespace mirl;
namespace user = mirl::test::user;

TEST(WorkAside, TheWindowsTakeNothingMeanwhileAndOnlyAWindowStillThereIsToldTheEnd) {
    enum class Owner { Stays, Closed, Gone };
    const struct {
        const char* name;
        Owner owner;
        bool fails;
    } cases[] = {
        {"the window stays", Owner::Stays, false},
        {"the work fails", Owner::Stays, true},
        {"the window is closed meanwhile", Owner::Closed, false},
        {"the window goes meanwhile", Owner::Gone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        auto* other = new QPushButton(QStringLiteral("Other"), window.get());
        int pressed = 0;
        QObject::connect(other, &QPushButton::clicked, [&pressed] { ++pressed; });
        window->show();

        // The work waits until the test lets it go on, and tells where it
        // ran; what it uses it shares, as it may outlive its window.
        struct Shared {
            QSemaphore go, ran;
            std::atomic<bool> onWindowThread{true};
        };
        const auto shared = std::make_shared<Shared>();
        std::optional<std::optional<MirlError>> told;
        bool toldOnWindowThread = false;
        ui::workAside(
            window.get(),
            [shared, fails = c.fails] {
                shared->onWindowThread = QThread::currentThread() == qApp->thread();
                if (!shared->onWindowThread) shared->go.acquire();
                shared->ran.release();
                if (fails) throw MirlError(7, QStringLiteral("Test"), QStringLiteral("it failed"));
            },
            [&](const std::optional<MirlError>& failed) {
                told = failed;
                toldOnWindowThread = QThread::currentThread() == qApp->thread();
            });
        EXPECT_EQ(ui::asidesRunning(), 1);
        EXPECT_TRUE(ui::isBusy());
        user::click(other);
        EXPECT_EQ(pressed, 0) << "a second command was taken while the work ran";

        if (c.owner == Owner::Closed) window->close();
        if (c.owner == Owner::Gone) window.reset();
        shared->go.release();
        ui::finishAsides();
        shared->ran.acquire();
        EXPECT_FALSE(shared->onWindowThread);
        EXPECT_EQ(ui::asidesRunning(), 0);
        EXPECT_FALSE(ui::isBusy());
        ASSERT_EQ(told.has_value(), c.owner == Owner::Stays);
        if (told) {
            EXPECT_TRUE(toldOnWindowThread);
            ASSERT_EQ(told->has_value(), c.fails);
            if (c.fails) {
                EXPECT_EQ((*told)->description(), QStringLiteral("it failed"));
            }
            user::click(other);
            EXPECT_EQ(pressed, 1) << "the window takes its commands again";
        }
    }
}
