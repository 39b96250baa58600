// A second station for the tests: a tiny program that edits one page file
// the way every writer of the suite does, driven line by line over its
// standard input and output.
//
//   turn <file> <page> <rounds>   each round: reads the file, turns <page> a
//                                 quarter in memory, prints "ready", waits
//                                 for a line, saves, prints "saved" or
//                                 "refused <number>"; when the line is
//                                 "stop", the save stops before its rename,
//                                 prints "writing" and waits for a line
//   hold <file>                   holds the file's lock, prints "held",
//                                 lets go at the next line (or end of input)
//   stall <file>                  turns page 1 and saves, stopping before
//                                 the rename: prints "writing" and waits for
//                                 a line, then prints "saved" or "refused
//                                 <number>"
//   kill <file>                   the same, killed (SIGKILL) before the rename
//   edit <file> <edits>           reads the file, makes the edits in memory,
//                                 prints "ready", waits for a line, saves and
//                                 prints "saved" or "refused <number>". The
//                                 edits, in order, comma-separated: t<page>
//                                 turns a page a quarter, d<page> deletes
//                                 one, i<page>:<file> inserts that file's
//                                 pages before it
//
// MIRL_LOCK_WAIT_MS, when set, is how long a save waits for the lock.

#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

using namespace mirl;

namespace {

void say(const char* text) {
    std::cout << text << std::endl;
}

// Saves, then says "saved" or "refused <number>".
void saveAndSay(imaging::TiffFile& doc) {
    try {
        doc.save();
        say("saved");
    } catch (const MirlError& e) {
        std::cout << "refused " << e.number() << std::endl;
    }
}

bool nextLine() {
    std::string line;
    return bool(std::getline(std::cin, line));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    const QString mode = args[1];
    const QString file = args[2];
    if (qEnvironmentVariableIsSet("MIRL_LOCK_WAIT_MS"))
        FileLock::setWaitLimit(qEnvironmentVariableIntValue("MIRL_LOCK_WAIT_MS"));

    if (mode == QLatin1String("hold")) {
        const FileLock lock(file);
        say("held");
        nextLine();
        return 0;
    }
    if (mode == QLatin1String("stall") || mode == QLatin1String("kill")) {
        const bool kill = mode == QLatin1String("kill");
        imaging::TiffFile::setBeforeRenameHook([kill](const QString&) {
            if (kill) ::raise(SIGKILL);
            say("writing");
            nextLine();
        });
        imaging::TiffFile doc(file);
        doc.rotatePage(1, 90);
        saveAndSay(doc);
        return 0;
    }
    if (mode == QLatin1String("edit") && args.size() >= 4) {
        imaging::TiffFile doc(file);
        for (const QString& edit : args[3].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString what = edit.section(QLatin1Char(':'), 0, 0);
            const int page = what.mid(1).toInt();
            if (what.startsWith(QLatin1Char('t')))
                doc.rotatePage(page, 90);
            else if (what.startsWith(QLatin1Char('d')))
                doc.deletePages(page);
            else if (what.startsWith(QLatin1Char('i')))
                doc.insertPages(page, imaging::TiffFile(edit.section(QLatin1Char(':'), 1)));
            else
                return 2;
        }
        say("ready");
        if (!nextLine()) return 0;
        saveAndSay(doc);
        return 0;
    }
    if (mode != QLatin1String("turn") || args.size() < 5) return 2;
    const int page = args[3].toInt();
    const int rounds = args[4].toInt();
    bool stop = false;
    imaging::TiffFile::setBeforeRenameHook([&stop](const QString&) {
        if (!stop) return;
        say("writing");
        nextLine();
    });
    for (int r = 0; r < rounds; ++r) {
        imaging::TiffFile doc(file);
        doc.rotatePage(page, 90);
        say("ready");
        std::string command;
        if (!std::getline(std::cin, command)) return 0;
        stop = command == "stop";
        saveAndSay(doc);
    }
    return 0;
}
