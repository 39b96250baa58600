#pragma once
// What the upload dialog does with the document server without its window:
// the log-in (the session it adds last is the one it works on), the
// database chosen and what the dialog shows of it (its top folders, the
// document type of the file handed over, its field labels), a folder's
// subfolders, the rows a class or subclass requires, and what the pickers
// and the Open filter list. The dialog (frmImanage) owns one ServerBrowser,
// which works on the module's state, and settles its outcomes.

#include "core/Outcome.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace mirl::imanage {

class Database;
struct DocumentType;

class ServerBrowser {
public:
    // A folder: its object id and name.
    using Folder = QPair<QString, QString>;
    struct Login {
        bool ok = false;
        QStringList databases; // the session's, once logged in
        QString failure;       // what the caption tells of a failed log-in ("" for nothing)
    };
    struct DatabaseView {
        QList<Folder> folders;        // the database's top folders
        std::optional<QString> fileType;   // the document type of the file handed over ("" for none);
                                           // nothing when a failure came first
        QList<QPair<int, QString>> labels; // profile rows the database's fields rename, with their captions
    };
    // Which profile rows the class (or subclass) requires; nothing where it
    // leaves them as they are.
    struct Required {
        std::optional<bool> subClass;
        std::optional<QList<int>> customRows; // rows 8 to 21 required
    };

    // Logs in to `server`, trusted (the session's own account) or with the
    // user and password, on a session added after any other server's; the
    // one for the same server before it goes. A trusted log-in is told.
    core::Result<Login> cmdLogin(const QString& server, const QString& user, const QString& password, bool trusted);
    // The database at `index` of the session's list becomes the current
    // one; false without a session, and after the box of a position that
    // holds none.
    core::Result<bool> cmbiDatabase_Click(int index);
    // What the dialog shows of the current database: after a failure, what
    // was read before it, with the failure's box.
    core::Result<DatabaseView> databaseView();
    // The subfolders of the folder `objectId`; the box of a failure.
    core::Result<std::optional<QList<Folder>>> subFolders(const QString& objectId);
    // The rows the class named in the class box requires, and those its
    // subclass requires. Throws MirlError.
    Required classFollowUp(const QString& classText);
    Required subClassFollowUp(const QString& classText, const QString& subClassText);

    // The database the pickers and the destination tree work on: the one
    // chosen in the list, else the logged-in session's first. Throws
    // MirlError.
    static std::shared_ptr<Database> currentDatabase();
    // A database's document classes by name, as the class picker lists them.
    static QStringList DisplayDocClasses(Database& db);
    // The Open dialog's filter for document types:
    // "<description> (*.<ext>)|*.<ext>" joined by "|".
    static QString DisplayDocTypes(const QList<DocumentType>& types);
    // A custom field's value as the profile boxes show it: empty for none.
    static QString GetCustomValue(const QVariant& value);
};

} // namespace mirl::imanage
