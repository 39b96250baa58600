#pragma once
// The upload routine of the iManage connector and its two metadata helpers.
// No window: the dialog (and the job poller) hand over what the user chose,
// and the routine hands back its boxes (titled "VedoDirudoz") in an outcome.

#include "core/Outcome.h"
#include "platform/imanage/ImObjects.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace mirl::imanage {

// The texts of the dialog's 21 profile boxes, as typed (placeholders
// unresolved).
struct ProfileTexts {
    QString author;
    QString docClass;
    QString subClass;
    QString fileType;
    QString security; // "Public", "Private", "View", "Inherit" or their letter; "" = the class default
    QString description;
    QString comments;
    std::array<QString, 12> custom; // custom 1 to 12
    QString custom29;
    QString custom30;
};

// Where the imported document is filed: the dialog's destination choice.
struct Destination {
    int option = 0;    // 0 worklist (not filed), 1 the folder, 2 a sub-folder of it named newFolder
    QString folderId;  // the folder's object identifier (the folder frame's tag)
    QString newFolder; // placeholders are resolved
};

struct UploadRequest {
    QString filePath; // the file imported
    ProfileTexts profile;
    Destination destination;
    std::shared_ptr<SessionManager> manager; // finds the destination folder
    std::shared_ptr<Session> session;        // the working session: the one logged in last
    std::shared_ptr<Database> database;      // the database chosen in the dialog
};

// The request from the connector's state: module().UploadFilePath, its
// session manager, working session and current database.
UploadRequest moduleRequest(const ProfileTexts& profile, const Destination& destination);

inline constexpr const char* kUploadFailed = "Failed";
inline constexpr const char* kUploadNotFiled = "NotFiled";

// Imports the file into the database with the profile and files it. Returns
// "" when the document was imported and filed as asked; "Failed" when
// nothing was imported (missing required information, a session not logged
// in, no database, no destination folder, the server's refusal), so the
// dialog stays open; "NotFiled" when the document was imported but filing
// it failed. Every failure has its box, in order.
core::Result<QString> UploadToIManage(const UploadRequest& request);

// A profile text with a "[MetaDataN:" placeholder (N 1 to 6, exact case)
// becomes value N of module().metaData (the lowest N found wins; the whole
// text is replaced); any other text is returned unchanged.
QString ResolveMetaData(const QString& text);

// The picker's trailing entries: "[MetaDataN: <name>]" for every named
// metadata field, then "[BLANK]".
QStringList ListMetaDataChoices();

} // namespace mirl::imanage
