#pragma once
// The viewer edition as a user gets it on a disc: installed from this build
// into a program folder as `cmake --install` lays it out, and started from an
// exported disc folder with the driver of ViewerDiscDriver.cpp at its
// screen, on a machine where nothing of the build is found (no library
// path, settings and temporary files of its own).

#include <QString>
#include <QStringList>

namespace mirl::test {

// Installs the viewer component into `home`; "" on success, else the
// installer's output.
QString installViewer(const QString& home);

struct DiscRun {
    int code = -1;    // the program's exit code; -1 when it did not end in time
    QStringList seen; // the driver's lines: LIB, PAGE, BOX, END (see the driver)
    QString output;   // what the program printed
};

// Starts <disc>/Mirl2004Viewer; the driver logs in as `user` and opens the
// document whose node in the folder tree contains `document`.
DiscRun runDiscViewer(const QString& disc, const QString& user, const QString& password,
                      const QString& document);

} // namespace mirl::test
