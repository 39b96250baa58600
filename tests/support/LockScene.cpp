#include "tests/support/LockScene.h"

#include "platform/db/CommandLock.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/DesktopWait.h"
#include "platform/ui/WorkAside.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include <gtest/gtest.h>

namespace mirl::test {
namespace {

LockScene* g_scene = nullptr;

// How long the window thread sits in a wait while the other holds on, in
// the control's ticks (as long as a quiet machine takes to show the wait
// window); the command tries again at its steps meanwhile.
constexpr int kSitTicks = 80;
// Steps of an ended wait in which the command must have ended: the first
// runs what it posted, the next its try again.
constexpr int kEndSteps = 3;
// Rounds of the event loop that run what was posted, and what that posted.
constexpr int kSettleRounds = 3;
// A statement's own wait for another's lock while the scene lasts (the
// server's lock_timeout): short, as any statement that waits for the other
// station then is a fault the scene is to find.
constexpr int kStatementWaitMs = 1000;

bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The windows on show, each where it stands, the wait window last.
void keepPicture(const QString& name, QWidget* wait) {
    const QString dir = qEnvironmentVariable("MIRL_SCREENSHOT_DIR");
    if (dir.isEmpty() || name.isEmpty()) return;
    QList<QWidget*> shown;
    QRect all;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != wait && top->width() > 1) shown << top;
    shown << wait;
    // Dialogs over the windows they belong to.
    std::stable_sort(shown.begin(), shown.end() - 1,
                     [](const QWidget* a, const QWidget* b) { return !a->isModal() && b->isModal(); });
    for (QWidget* w : shown)
        all |= w->frameGeometry();
    QImage picture(all.size(), QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    QPainter painter(&picture);
    for (QWidget* w : shown)
        painter.drawPixmap(w->geometry().topLeft() - all.topLeft(), w->grab());
    painter.end();
    picture.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

LockScene::LockScene(const QString& connectionString, const QString& table, const QString& serverMode,
                     const QString& about)
    : about_(about), before_(std::exchange(g_scene, this)), boundBefore_(db::lockWaitMs()) {
    db::setLockWaitMs(kStatementWaitMs);
    // Once the window thread was left waiting, every wait's clock runs, a
    // second at each look: a statement that waits outside the command's
    // own wait fails the test on the window's pace rather than hang it.
    // The command's own steps come only as the scene moves its clock on: a
    // turn on the window thread otherwise is a statement's wait there.
    db::setLockWaitSeam([this] { return stalled_.load() ? now_.fetch_add(1000) + 1000 : now_.load(); },
                        [this] {
                            if (!onWindowThread() || stepping_) return;
                            waitedInside_.store(true);
                            stalled_.store(true);
                        });
    ticker.onStall = [this] { stalled_.store(true); };
    other_.open(connectionString);
    if (other_.dialect().isSQLite()) {
        other_.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } else {
        other_.begin();
        other_.exec(QStringLiteral("LOCK TABLE %1 IN %2 MODE").arg(table, serverMode));
    }
    ticker.measure(true);
}

LockScene::~LockScene() {
    letGo();
    // A wait a failed scene left behind ends with the lock let go.
    waitsOver();
    db::setLockWaitSeam({}, {});
    db::setLockWaitMs(boundBefore_);
    g_scene = before_;
}

void LockScene::letGo() {
    if (!other_.isOpen()) return;
    if (other_.dialect().isSQLite())
        other_.exec(QStringLiteral("ROLLBACK"));
    else
        other_.rollback();
    other_.close();
}

void LockScene::step(int ms) {
    stepping_ = true;
    hand_.advance(ms);
    stepping_ = false;
}

void LockScene::pace(int ms) {
    step(ms);
    QEventLoop loop;
    QTimer::singleShot(Ticker::kPeriodMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void LockScene::sit() {
    const int from = ticker.controlTicks();
    while (ticker.controlTicks() - from < kSitTicks && !stalled_.load())
        pace(Ticker::kPeriodMs);
}

void LockScene::sitOut(End how, const QString& picture) {
    // The command waits once its work aside (a typed password's hash) has
    // ended, the window thread going on meanwhile, and what it posted has run.
    ASSERT_TRUE(waitUntil([] { return ui::asidesRunning() == 0; })) << "the command's work aside did not end";
    settle();
    ASSERT_FALSE(waitedInside_.load()) << "a statement waited for the other station on the window thread";
    ASSERT_GT(db::lockWaitsRunning(), 0) << "the command does not wait for its lock; " << ticker.pace();
    QProgressDialog* wait = showWait();
    ASSERT_NE(wait, nullptr) << "nothing says what is waited for; " << ticker.pace();
    EXPECT_EQ(wait->labelText(), db::lockWaitText(about_));
    EXPECT_TRUE(clippedTexts(*wait).isEmpty()) << clippedTexts(*wait).join(QLatin1Char('\n')).toStdString();
    keepPicture(picture, wait);
    sit();
    ticker.measure(false);
    switch (how) {
    case End::LetGo:
        letGo();
        break;
    case End::Cancel:
        EXPECT_TRUE(user::click(wait->findChild<QPushButton*>()));
        break;
    case End::Bound:
        now_.fetch_add(db::lockWaitMs());
        break;
    }
    EXPECT_TRUE(waitsOver()) << "the command still waits";
    EXPECT_FALSE(waitedInside_.load()) << "a statement waited for the other station on the window thread";
    EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
    EXPECT_EQ(shownProgress(ui::kDesktopWaitName), nullptr);
}

QProgressDialog* LockScene::showWait() {
    // A period at a time: the tries due meanwhile come between the window's
    // own events as on a real clock, not in one burst, whose statements a
    // busy server makes look like a window thread left waiting.
    for (int moved = 0; moved < ui::kShowDesktopWaitAfterMs; moved += Ticker::kPeriodMs)
        pace(std::min(Ticker::kPeriodMs, ui::kShowDesktopWaitAfterMs - moved));
    return shownProgress(ui::kDesktopWaitName);
}

void LockScene::settle() {
    for (int i = 0; i < kSettleRounds; ++i)
        QCoreApplication::processEvents();
}

bool LockScene::waitsOver() {
    for (int i = 0; i < kEndSteps && db::lockWaitsRunning() > 0; ++i) {
        settle();
        step(db::lockWaitStepMs(INT_MAX));
        settle();
    }
    return db::lockWaitsRunning() == 0;
}

bool lockWaitsOver() {
    if (g_scene) return g_scene->waitsOver();
    return waitUntil([] { return db::lockWaitsRunning() == 0; });
}

} // namespace mirl::test
