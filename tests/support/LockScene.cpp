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
    db::setLockWaitSeam([this] { return now_.load(); }, {});
    // Should a statement wait outside the command's own wait, the test
    // fails on the window's pace rather than hang.
    ticker.onStall = [this] { now_.store(1LL << 40); };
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
    ASSERT_TRUE(waitUntil([] { return shownProgress(ui::kDesktopWaitName) != nullptr; }, 60000))
        << "nothing says what is waited for";
    QProgressDialog* wait = shownProgress(ui::kDesktopWaitName);
    EXPECT_EQ(wait->labelText(), db::lockWaitText(about_));
    EXPECT_TRUE(clippedTexts(*wait).isEmpty()) << clippedTexts(*wait).join(QLatin1Char('\n')).toStdString();
    keepPicture(picture, wait);
    switch (how) {
    case End::LetGo:
        letGo();
        break;
    case End::Cancel:
        EXPECT_TRUE(user::click(wait->findChild<QPushButton*>()));
        break;
    case End::Bound:
        now_.store(db::lockWaitMs());
        break;
    }
    EXPECT_TRUE(lockWaitsOver()) << "the command still waits";
    ticker.measure(false);
    EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
    EXPECT_EQ(shownProgress(ui::kDesktopWaitName), nullptr);
}

bool lockWaitsOver() {
    return waitUntil([] { return db::lockWaitsRunning() == 0; }, 60000);
}

} // namespace mirl::test
