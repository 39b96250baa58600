#pragma once
// The content of a document-management server as plain values: what the
// in-memory fake is built from, what a directory server is created from,
// and what a database holds for an imported document.

#include "platform/imanage/ImObjects.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mirl::imanage {

struct UserAccount {
    QString id;        // log-in name, also the entry name of a user search
    QString password;  // clear text here; the directory server keeps a hash
    QString osAccount; // operating-system account a trusted log-in maps to this user ("" none)
    QString fullName;  // the entry description
};

struct ClassDefinition {
    QString name;
    QString description;
    int defaultSecurity = security::Public;
    bool subclassRequired = false;
    QSet<int> required; // attribute numbers
    QList<ClassDefinition> subclasses;
};

struct FolderDefinition {
    QString name;
    QString description;
    QList<FolderDefinition> subFolders;
};

struct CustomValue {
    int attribute = 0; // attr::custom(n)
    Entry value;
};

struct DatabaseContent {
    QString name;
    QList<FieldInfo> fields;
    QList<ClassDefinition> classes;
    QList<DocumentType> types;
    QList<CustomValue> customs;
    QList<FolderDefinition> folders;
};

struct ServerContent {
    QString name;
    QList<UserAccount> users;
    QList<DatabaseContent> databases;
};

// An imported document as its database keeps it.
struct StoredDocument {
    qint64 number = 0;
    QMap<int, QString> attributes; // as set, security included when set
    int security = 0;              // the code in force (the class default when none was set)
    QString file;                  // the stored copy (fake: the path imported)
    QString originalName;          // file name of the path imported
    QStringList folderIds;         // folders it is filed in, in filing order
};

// A server as a site starts it: its users, and the databases named (in that
// order), each with the class "DOC", the document types TIFF (TIF), ACROBAT
// (PDF), WORD (DOC) and ANSI (TXT), and the top-level folders named.
ServerContent siteServer(const QString& name, const QList<UserAccount>& users, const QStringList& databases,
                         const QStringList& folders);

// A small server with three databases ("MAIN", "ARCHIVE", "LEGAL"), two
// users ("jdoe"/"secret" mapped to the account `osAccount`, "asmith"/"pw2"),
// classes with a subclass and required fields, types for TIF, PDF, DOC and
// TXT, custom values for fields 1, 2 and 29, and a small folder tree.
ServerContent exampleServer(const QString& name = QStringLiteral("IMSERVER"),
                         const QString& osAccount = QString());

} // namespace mirl::imanage
