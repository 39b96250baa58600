// DiscStart: each entry's action as the desktop receives it, recorded by a
// fake: paths stay one argument whatever blanks they hold, and a disc root
// of "/" gives no doubled separator.

#include "platform/ui/Prompt.h"
#include "setup/DiscStart/frmMain.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace mirl;
using setup::frmMain;

namespace {

// Records each call the launcher makes to the desktop as one line, so tests can compare what the
// desktop would receive. succeed decides whether those calls report success or failure.
struct Recorder {
    QStringList calls;
    bool succeed = true;
    setup::DiscDesktop desktop() {
        setup::DiscDesktop d;
        // Arguments are joined with '|', so an empty list shows as [] and a path with blanks stays
        // visibly one argument.
        d.startDetached = [this](const QString& program, const QStringList& args, const QString& dir) {
            calls << QStringLiteral("start %1 [%2] in %3").arg(program, args.join(QLatin1Char('|')), dir);
            return succeed;
        };
        // The URL is logged fully encoded, so a blank appears as %20. On failure the callback gets
        // a fixed reason, which the launcher's messages are expected to quote.
        d.openUrl = [this](const QUrl& url, std::function<void(const QString&)> failed) {
            calls << QStringLiteral("open ") + url.toString(QUrl::FullyEncoded);
            if (!succeed) failed(QStringLiteral("no program is set up for it on this computer"));
        };
        return d;
    }
};

using test::user::click;

// The folder name holds a blank, and readme.txt is written so that the readme entry finds its
// file. The QFile closes when it goes out of scope.
QString discWithReadme() {
    const QString disc = test::freshDir(QStringLiteral("My Disc"));
    QFile readme(disc + QStringLiteral("/readme.txt"));
    readme.open(QIODevice::WriteOnly);
    readme.write("Read me.\n");
    return disc;
}

} // namespace

TEST(DiscStart, EachEntryReachesTheDesktopWithWholePaths) {
    test::ScriptedPrompt prompt;
    const QString disc = discWithReadme();
    Recorder r;
    // The root is passed with a trailing slash. The expected paths below, such as disc +
    // /readme.txt, show that the slash is not doubled.
    frmMain w(disc + QStringLiteral("/"), r.desktop());
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Mirl 2004 Installation"));
    // These two labels have no text of their own; Label6 is named only by its tooltip.
    for (QLabel* area : {static_cast<QLabel*>(w.Label5), static_cast<QLabel*>(w.Label6)})
        EXPECT_TRUE(area->text().isEmpty());
    EXPECT_EQ(w.Label6->toolTip(), QStringLiteral("View Readme File"));

    // The readme, the disc folder and the web site are opened in that order, and none of them
    // closes the launcher.
    click(w.Label6);
    click(w.Label10);
    click(w.Label7);
    const QString url = QUrl::fromLocalFile(disc).toString(QUrl::FullyEncoded);
    EXPECT_EQ(r.calls, (QStringList{QStringLiteral("open ") + url + QStringLiteral("/readme.txt"),
                                    QStringLiteral("open ") + url,
                                    QStringLiteral("open http://www.mirl.example/")}));
    EXPECT_TRUE(url.contains(QLatin1String("My%20Disc")));
    EXPECT_TRUE(w.isVisible());

    // A click anywhere on a caption as drawn, top to bottom, reaches it.
    r.calls.clear();
    // Label2 is the readme caption as drawn. Clicks on the window itself at its top, middle and
    // bottom must each open the readme, three calls in all.
    const QRect readme = w.Label2->geometry();
    for (int y : {readme.top() + 1, readme.center().y(), readme.bottom() - 1})
        click(&w, QPoint(readme.left() + 2, y));
    EXPECT_EQ(r.calls, QStringList(3, QStringLiteral("open ") + url + QStringLiteral("/readme.txt")));
    r.calls.clear();

    // The set-up program is started with no arguments in the disc folder, and the launcher then
    // hides.
    click(w.Label5);
    EXPECT_EQ(r.calls, QStringList{QStringLiteral("start %1/Install/setup [] in %1").arg(disc)});
    EXPECT_FALSE(w.isVisible()); // the launcher closes once the set-up runs
}

TEST(DiscStart, FailuresSayWhyAndWhatToDo) {
    test::ScriptedPrompt prompt;
    Recorder r;
    r.succeed = false;
    // With the root "/", the set-up path is /Install/setup and the readme is /readme.txt, each
    // with a single slash.
    frmMain root(QStringLiteral("/"), r.desktop());
    EXPECT_EQ(root.setupProgram(), QStringLiteral("/Install/setup"));
    EXPECT_EQ(root.readmeFile(), QStringLiteral("/readme.txt"));
    root.show();
    // The set-up that cannot start leaves the launcher open; a readme the
    // disc lacks is not handed to the desktop at all.
    prompt
        .answer(ui::vbOK, QStringLiteral("The set-up program /Install/setup is not on this disc.\nStart this "
                                         "launcher from the root folder of a complete installation disc."))
        .answer(ui::vbOK, QStringLiteral("The readme file /readme.txt is not on this disc."));
    // Install/setup is not under /, so the first scripted message answers this click.
    click(root.Label5);
    EXPECT_TRUE(root.isVisible());
    // The list is cleared so the check below sees only what the readme click hands over.
    r.calls.clear();
    click(root.Label6);
    EXPECT_TRUE(r.calls.isEmpty());
    // What the desktop cannot open is named, with its reason and what to do.
    prompt.answer(ui::vbOK, QStringLiteral("The disc folder / could not be shown: no program is set up for it on this "
                                           "computer.\nOpen it in your file manager."))
        .answer(ui::vbOK, QStringLiteral("The web site http://www.mirl.example/ could not be opened: no program is set "
                                         "up for it on this computer.\nType its address into your web browser."));
    // Both clicks reach the Recorder, which fails them. Its reason is quoted in each message,
    // followed by a full stop and advice on what to do.
    click(root.Label10);
    click(root.Label7);
    // This disc does have a readme, so its failure comes from the desktop and not from a missing
    // file.
    const QString disc = discWithReadme();
    frmMain w(disc, r.desktop());
    w.show();
    prompt.answer(ui::vbOK, QStringLiteral("The readme file %1/readme.txt could not be shown: no program is set up "
                                           "for it on this computer.\nOpen it with any text editor.")
                                .arg(disc));
    click(w.Label6);
    // Every scripted answer was used, and each box shown was OK-only with an exclamation icon.
    EXPECT_FALSE(prompt.pending());
    for (const test::RecordedBox& b : prompt.boxes())
        EXPECT_EQ(b.style, ui::vbOKOnly | ui::vbExclamation) << b.text.toStdString();
    click(root.Label8); // Exit
    EXPECT_FALSE(root.isVisible());
}

// A set-up program that is there but may not be run is named for that,
// not as missing nor as the place's fault.
TEST(DiscStart, ASetUpProgramWithoutItsExecuteBitIsToldAsSuch) {
    test::ScriptedPrompt prompt;
    const QString disc = discWithReadme();
    ASSERT_TRUE(QDir(disc).mkpath(QStringLiteral("Install")));
    QFile setup(disc + QStringLiteral("/Install/setup"));
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    setup.write("#!/bin/sh\n");
    setup.close();
    // The set-up program exists but has read and write bits only, with no execute bit for anyone.
    ASSERT_TRUE(
        setup.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    Recorder r;
    r.succeed = false;
    frmMain w(disc, r.desktop());
    w.show();
    // The expected message names the missing execute permission instead of a missing file or a
    // fault of the disc.
    prompt.answer(ui::vbOK,
                  QStringLiteral("The set-up program %1/Install/setup could not be started: it is not "
                                 "marked as a program that may be run (it lacks the execute permission)."
                                 "\nAsk whoever made the disc to make it runnable (chmod +x Install/setup).")
                      .arg(disc));
    click(w.Label5);
    EXPECT_FALSE(prompt.pending());
    // The launcher stays open, as it does after the set-up fails to start in the test above.
    EXPECT_TRUE(w.isVisible());
}

// The desktop's own answer: xdg-open (here a stand-in on the PATH) opens the
// readme but fails on the disc folder and the web site.
TEST(DiscStart, WhatTheDesktopCannotOpenIsNamed) {
    const QString bin = test::freshDir(QStringLiteral("bin"));
    const QString log = bin + QStringLiteral("/opened");
    {
        // The xdg-open script appends its first argument to the log and exits 0 only for an
        // argument ending in readme.txt, and 4 for anything else.
        QFile script(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n"
                                    "case \"$1\" in *readme.txt) exit 0 ;; *) exit 4 ;; esac\n")
                         .arg(log)
                         .toUtf8());
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // The script's folder is put in front of PATH so it is found before any other xdg-open.
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    test::ScriptedPrompt prompt;
    const QString disc = discWithReadme();
    // The launcher is built without a Recorder, so it uses its own desktop handling.
    frmMain w(disc);
    w.show();
    // The three run side by side: their answers come in any order.
    prompt.answer(ui::vbOK).answer(ui::vbOK);
    click(w.Label6);
    click(w.Label10);
    click(w.Label7);
    const auto opened = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    // The loop waits, handling events, until the log has three lines and both answers are used, or
    // until the suite's time runs out.
    QDeadlineTimer deadline(test::msLeft());
    while ((opened().size() < 3 || prompt.pending()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // PATH is put back before the checks.
    qputenv("PATH", path);
    QStringList targets = opened(), told = prompt.texts();
    // Both lists are sorted because the three opens finish in any order.
    targets.sort();
    told.sort();
    EXPECT_EQ(targets, (QStringList{disc, disc + QStringLiteral("/readme.txt"),
                                    QStringLiteral("http://www.mirl.example/")}));
    // Exit code 4 gives the same reason text for the folder and for the site.
    const QString reason = QStringLiteral("the program set up for it could not do it");
    EXPECT_EQ(told, (QStringList{QStringLiteral("The disc folder %1 could not be shown: %2.\nOpen it in your file "
                                                "manager.")
                                     .arg(disc, reason),
                                 QStringLiteral("The web site http://www.mirl.example/ could not be opened: %1.\nType "
                                                "its address into your web browser.")
                                     .arg(reason)}));
}

TEST(DiscStart, TextsFit) {
    Recorder r;
    // The texts are checked on a launcher whose root is a mount path, with the Recorder as its
    // desktop.
    test::expectTextsFit([&] { return new frmMain(QStringLiteral("/media/cdrom"), r.desktop()); });
}
