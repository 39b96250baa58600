#pragma once
// Handing the current session's work to the outside systems' connectors,
// which the main program creates by class name through the connector host
// (platform/connectors) at the moment of use.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace mirl::core {

class Link;
class Outcome;
class Session;
template <class T> struct Result;

// The current rows of the window handing a document to iManage: each is
// empty when its data control has no current row. `imagePath` is the
// tblDocPath ImagePath, relative to the image-store root.
struct CurrentDocRows {
    std::optional<qint32> mainID;
    std::optional<qint32> docID;
    std::optional<QString> imagePath;
    // Where the file row says it was archived to, if it was.
    QString archPath;
    bool archived = false;
};

// Lends the SharePoint connector the open connection and the image-store
// root and waits while its windows run; history rows before and after
// (LogEnabled and LogSP) name the folder and document of `rows`, those shown
// in the window it was asked from (none from the main window's toolbar). A
// failure ends in "StartSP: <n> - <text>"; the row written before the
// connector stays written. Callers check PermAdmin or PermSP first.
Outcome StartSP(Session& s, const CurrentDocRows& rows);

// The file an upload hands over: the live file, else its archived copy (the
// one resolver, as display, e-mail and print use). When there is none, ""
// comes back, gone, with a box titled `title` that says so.
Result<QString> uploadFile(Link& link, const CurrentDocRows& rows, const QString& title);

// Creates the iManage connector once as a check, takes CurrentMainID and
// CurrentDocID from the rows, and when the document has a file hands its
// full path to the connector's upload dialog, with history rows around it
// (LogEnabled and LogIM). A missing connector ends in "Please make sure
// iManage Client is installed and configured properly."; other failures in
// "StiManage: <n> - <text>". Callers check PermAdmin or PermIM first.
Outcome StartiManage(Session& s, const CurrentDocRows& rows);

} // namespace mirl::core
