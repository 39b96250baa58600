// DiscStart: each entry's action as the desktop receives it, recorded by a
// fake: paths stay one argument whatever blanks they hold, and a disc root
// of "/" gives no doubled separator.

#include "platform/ui/Prompt.h"
#include "setup/DiscStart/frmMain.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace mirl;
using setup::frmMain;

namespace {

struct Recorder {
    QStringList calls;
    bool succeed = true;
    setup::DiscDesktop desktop() {
        setup::DiscDesktop d;
        d.startDetached = [this](const QString& program, const QStringList& args, const QString& dir) {
            calls << QStringLiteral("start %1 [%2] in %3").arg(program, args.join(QLatin1Char('|')), dir);
            return succeed;
        };
        d.openUrl = [this](const QUrl& url) {
            calls << QStringLiteral("open ") + url.toString(QUrl::FullyEncoded);
            return succeed;
        };
        return d;
    }
};

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

} // namespace

TEST(DiscStart, EachEntryReachesTheDesktopWithWholePaths) {
    test::ScriptedPrompt prompt;
    const QString disc = test::freshDir(QStringLiteral("My Disc"));
    Recorder r;
    frmMain w(disc + QStringLiteral("/"), r.desktop());
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Mirl 2004 Installation"));
    for (QLabel* area : {static_cast<QLabel*>(w.Label5), static_cast<QLabel*>(w.Label6)})
        EXPECT_TRUE(area->text().isEmpty());
    EXPECT_EQ(w.Label6->toolTip(), QStringLiteral("View Readme File"));

    click(w.Label6);
    click(w.Label10);
    click(w.Label7);
    const QString url = QUrl::fromLocalFile(disc).toString(QUrl::FullyEncoded);
    EXPECT_EQ(r.calls, (QStringList{QStringLiteral("open ") + url + QStringLiteral("/readme.txt"),
                                    QStringLiteral("open ") + url,
                                    QStringLiteral("open http://www.mirl.example/")}));
    EXPECT_TRUE(url.contains(QLatin1String("My%20Disc")));
    EXPECT_TRUE(w.isVisible());

    // A click on a caption does nothing.
    r.calls.clear();
    click(w.Label2);
    EXPECT_TRUE(r.calls.isEmpty());

    click(w.Label5);
    EXPECT_EQ(r.calls, QStringList{QStringLiteral("start %1/Install/setup [] in %1").arg(disc)});
    EXPECT_FALSE(w.isVisible()); // the launcher closes once the set-up runs
}

TEST(DiscStart, FailuresOfTheDesktopAndTheRootFolder) {
    test::ScriptedPrompt prompt;
    Recorder r;
    r.succeed = false;
    frmMain root(QStringLiteral("/"), r.desktop());
    EXPECT_EQ(root.setupProgram(), QStringLiteral("/Install/setup"));
    EXPECT_EQ(root.readmeFile(), QStringLiteral("/readme.txt"));
    root.show();
    // The set-up that cannot start leaves the launcher open; so does a readme
    // nobody can show. Browsing and the web site say nothing.
    prompt.answer(ui::vbOK, QStringLiteral("Cannot start /Install/setup."));
    root.Install();
    EXPECT_TRUE(root.isVisible());
    prompt.answer(ui::vbOK, QStringLiteral("Cannot open /readme.txt."));
    root.ViewReadme();
    root.OpenExplorer(QStringLiteral("/"));
    root.OpenWebSite();
    click(root.Label8); // Exit
    EXPECT_FALSE(root.isVisible());
}

TEST(DiscStart, TextsFit) {
    Recorder r;
    test::expectTextsFit([&] { return new frmMain(QStringLiteral("/media/cdrom"), r.desktop()); });
}
