#include "tests/support/LockScene.h"

#include "platform/db/CommandLock.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/DesktopWait.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace mirl::test {
namespace {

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
    : about_(about) {
    // Once the window thread was left waiting, every wait's clock runs, a
    // second at each look: a statement that waits outside the command's
    // own wait fails the test on the window's pace rather than hang it.
    db::setLockWaitSeam([this] { return stalled_.load() ? now_.fetch_add(1000) + 1000 : now_.load(); }, {});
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
    db::setLockWaitSeam({}, {});
}

void LockScene::letGo() {
    if (!other_.isOpen()) return;
    if (other_.dialect().isSQLite())
        other_.exec(QStringLiteral("ROLLBACK"));
    else
        other_.rollback();
    other_.close();
}

void LockScene::sitOut(End how, const QString& picture) {
    // A window thread left waiting gives it up at once.
    waitUntil([this] { return shownProgress(ui::kDesktopWaitName) != nullptr || stalled_.load(); });
    QProgressDialog* wait = shownProgress(ui::kDesktopWaitName);
    ASSERT_NE(wait, nullptr) << "nothing says what is waited for; " << ticker.pace();
    EXPECT_EQ(wait->labelText(), db::lockWaitText(about_));
    EXPECT_TRUE(clippedTexts(*wait).isEmpty()) << clippedTexts(*wait).join(QLatin1Char('\n')).toStdString();
    keepPicture(picture, wait);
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
    EXPECT_TRUE(lockWaitsOver()) << "the command still waits";
    EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
    EXPECT_EQ(shownProgress(ui::kDesktopWaitName), nullptr);
}

bool lockWaitsOver() {
    return waitUntil([] { return db::lockWaitsRunning() == 0; });
}

} // namespace mirl::test
