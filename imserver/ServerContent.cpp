/*
 * Builds server contents as plain values. siteServer shapes a uniform server from lists of names,
 * and exampleServer builds a fixed server of three databases with classes, subclasses, custom
 * values and a folder tree. Each database's document types come from standardTypes. exampleServer
 * gives its databases copies of the same local class definitions and of MAIN's types, so each
 * database holds its own values.
 */
#include "imserver/ServerContent.h"

namespace mirl::imanage {

namespace {
// The order matters: exampleServer picks types from MAIN's copy by position (0 TIFF, 1 ACROBAT, 2
// WORD), so reordering this list changes what ARCHIVE and LEGAL get.
QList<DocumentType> standardTypes() {
    return {
        {QStringLiteral("TIFF"), QStringLiteral("Scanned image"), QStringLiteral("TIF")},
        {QStringLiteral("ACROBAT"), QStringLiteral("PDF document"), QStringLiteral("PDF")},
        {QStringLiteral("WORD"), QStringLiteral("Word document"), QStringLiteral("DOC")},
        {QStringLiteral("ANSI"), QStringLiteral("Plain text"), QStringLiteral("TXT")},
    };
}
} // namespace

ServerContent siteServer(const QString& name, const QList<UserAccount>& users, const QStringList& databases,
                         const QStringList& folders) {
    ServerContent s;
    s.name = name;
    s.users = users;
    // Databases come out in the order given, and a name listed twice gives two databases of that
    // name.
    for (const QString& d : databases) {
        DatabaseContent db;
        db.name = d;
        // Every site database gets the one class DOC: public by default, no subclass required and
        // no required attributes.
        db.classes = {ClassDefinition{
            QStringLiteral("DOC"), QStringLiteral("Document"), security::Public, false, {}, {}}};
        db.types = standardTypes();
        // Each database gets its own copy of the same top-level folders, each with an empty
        // description and no subfolders; an empty list leaves the databases with no folders.
        for (const QString& f : folders)
            db.folders.append(FolderDefinition{f, QString(), {}});
        s.databases.append(db);
    }
    return s;
}

ServerContent exampleServer(const QString& name, const QString& osAccount) {
    ServerContent s;
    s.name = name;
    // Only jdoe carries the account passed in; asmith's account is empty, so of the two only jdoe
    // can be reached by a trusted log-in.
    s.users = {
        UserAccount{QStringLiteral("jdoe"), QStringLiteral("secret"), osAccount, QStringLiteral("Jane Doe")},
        UserAccount{QStringLiteral("asmith"), QStringLiteral("pw2"), QString(), QStringLiteral("Adam Smith")},
    };

    DatabaseContent main;
    main.name = QStringLiteral("MAIN");
    main.fields = {
        {QStringLiteral("AUTHOR"), QStringLiteral("Author")},
        {QStringLiteral("CLASS"), QStringLiteral("Class")},
        {QStringLiteral("TYPE"), QStringLiteral("Type")},
        {QStringLiteral("CUSTOM1"), QStringLiteral("Client")},
        {QStringLiteral("CUSTOM2"), QStringLiteral("Matter")},
        {QStringLiteral("CUSTOM29"), QStringLiteral("Office")},
    };
    ClassDefinition doc{QStringLiteral("DOC"), QStringLiteral("Document"), security::Public, false, {}, {}};
    // CORR requires a subclass and custom field 1 (Client); its LETTER subclass also requires
    // custom field 2, while MEMO adds nothing.
    ClassDefinition corr{QStringLiteral("CORR"), QStringLiteral("Correspondence"), security::View, true,
                   {attr::custom(1)}, {}};
    corr.subclasses = {
        ClassDefinition{QStringLiteral("LETTER"), QStringLiteral("Letter"), security::View, false, {attr::custom(2)}, {}},
        ClassDefinition{QStringLiteral("MEMO"), QStringLiteral("Memo"), security::View, false, {}, {}},
    };
    // CONTRACT is private by default and requires custom field 3 and attribute Custom30.
    ClassDefinition contract{QStringLiteral("CONTRACT"), QStringLiteral("Contract"), security::Private, false,
                       {attr::custom(3), attr::Custom30}, {}};
    main.classes = {doc, corr, contract};
    main.types = standardTypes();
    main.customs = {
        {attr::custom(1), {QStringLiteral("ACME"), QStringLiteral("Acme Corporation")}},
        {attr::custom(1), {QStringLiteral("GLOBEX"), QStringLiteral("Globex Inc.")}},
        {attr::custom(2), {QStringLiteral("0001"), QStringLiteral("General matter")}},
        {attr::Custom29, {QStringLiteral("LONDON"), QStringLiteral("London office")}},
    };
    main.folders = {
        FolderDefinition{QStringLiteral("Clients"), QStringLiteral("Client folders"),
                   {FolderDefinition{QStringLiteral("Acme"), QStringLiteral("Acme Corporation"), {}},
                    FolderDefinition{QStringLiteral("Globex"), QStringLiteral("Globex Inc."), {}}}},
        FolderDefinition{QStringLiteral("Scans"), QStringLiteral("Scanned mail"), {}},
    };

    DatabaseContent archive;
    archive.name = QStringLiteral("ARCHIVE");
    archive.fields = {{QStringLiteral("AUTHOR"), QStringLiteral("Owner")}};
    archive.classes = {doc};
    // Index 0 is TIFF, so ARCHIVE has the single type TIFF (TIF).
    archive.types = {main.types[0]};
    archive.folders = {FolderDefinition{QStringLiteral("Old"), QString(), {}}};

    DatabaseContent legal;
    legal.name = QStringLiteral("LEGAL");
    legal.fields = {
        {QStringLiteral("Custom5"), QStringLiteral("Court")},
        {QStringLiteral("DESCRIPTION"), QStringLiteral("Title")},
    };
    // The same contract and doc definitions as MAIN, in the other order.
    legal.classes = {contract, doc};
    // Indexes 1 and 2 give LEGAL the types ACROBAT (PDF) and WORD (DOC).
    legal.types = {main.types[1], main.types[2]};
    legal.folders = {FolderDefinition{QStringLiteral("Cases"), QStringLiteral("Court cases"), {}},
                     FolderDefinition{QStringLiteral("Opinions"), QString(), {}}};

    s.databases = {main, archive, legal};
    return s;
}

} // namespace mirl::imanage
