/*
 * Builds one fixed example server description: two users and three databases, MAIN, ARCHIVE and
 * LEGAL, each with field labels, document classes, types and folders. MAIN is filled first, and
 * ARCHIVE and LEGAL take classes and types from the values built for it, so they must be built
 * after it. It only returns the value it builds.
 */
#include "platform/imanage/ServerSpec.h"

namespace mirl::imanage {

ServerSpec exampleServer(const QString& name, const QString& osAccount) {
    ServerSpec s;
    s.name = name;
    // The first user gets the given osAccount; the second gets an empty QString.
    s.users = {
        UserSpec{QStringLiteral("jdoe"), QStringLiteral("secret"), osAccount, QStringLiteral("Jane Doe")},
        UserSpec{QStringLiteral("asmith"), QStringLiteral("pw2"), QString(), QStringLiteral("Adam Smith")},
    };

    DatabaseSpec main;
    main.name = QStringLiteral("MAIN");
    main.fields = {
        {QStringLiteral("AUTHOR"), QStringLiteral("Author")},
        {QStringLiteral("CLASS"), QStringLiteral("Class")},
        {QStringLiteral("TYPE"), QStringLiteral("Type")},
        {QStringLiteral("CUSTOM1"), QStringLiteral("Client")},
        {QStringLiteral("CUSTOM2"), QStringLiteral("Matter")},
        {QStringLiteral("CUSTOM29"), QStringLiteral("Office")},
    };
    // The fourth argument is true only for CORR, which is also the only class given subclasses.
    ClassSpec doc{QStringLiteral("DOC"), QStringLiteral("Document"), security::Public, false, {}, {}};
    ClassSpec corr{QStringLiteral("CORR"), QStringLiteral("Correspondence"), security::View, true,
                   {attr::custom(1)}, {}};
    // Subclasses are set after construction, replacing the empty list passed as the last argument.
    corr.subclasses = {
        ClassSpec{QStringLiteral("LETTER"), QStringLiteral("Letter"), security::View, false, {attr::custom(2)}, {}},
        ClassSpec{QStringLiteral("MEMO"), QStringLiteral("Memo"), security::View, false, {}, {}},
    };
    ClassSpec contract{QStringLiteral("CONTRACT"), QStringLiteral("Contract"), security::Private, false,
                       {attr::custom(3), attr::Custom30}, {}};
    // The classes are placed here, after CORR's subclasses are set, so MAIN's CORR has LETTER and
    // MEMO; doc and contract are placed again in ARCHIVE and LEGAL.
    main.classes = {doc, corr, contract};
    main.types = {
        {QStringLiteral("TIFF"), QStringLiteral("Scanned image"), QStringLiteral("TIF")},
        {QStringLiteral("ACROBAT"), QStringLiteral("PDF document"), QStringLiteral("PDF")},
        {QStringLiteral("WORD"), QStringLiteral("Word document"), QStringLiteral("DOC")},
        {QStringLiteral("ANSI"), QStringLiteral("Plain text"), QStringLiteral("TXT")},
    };
    // An attribute may have several values: custom(1) gets both ACME and GLOBEX.
    main.customs = {
        {attr::custom(1), {QStringLiteral("ACME"), QStringLiteral("Acme Corporation")}},
        {attr::custom(1), {QStringLiteral("GLOBEX"), QStringLiteral("Globex Inc.")}},
        {attr::custom(2), {QStringLiteral("0001"), QStringLiteral("General matter")}},
        {attr::Custom29, {QStringLiteral("LONDON"), QStringLiteral("London office")}},
    };
    main.folders = {
        FolderSpec{QStringLiteral("Clients"), QStringLiteral("Client folders"),
                   {FolderSpec{QStringLiteral("Acme"), QStringLiteral("Acme Corporation"), {}},
                    FolderSpec{QStringLiteral("Globex"), QStringLiteral("Globex Inc."), {}}}},
        FolderSpec{QStringLiteral("Scans"), QStringLiteral("Scanned mail"), {}},
    };

    DatabaseSpec archive;
    archive.name = QStringLiteral("ARCHIVE");
    archive.fields = {{QStringLiteral("AUTHOR"), QStringLiteral("Owner")}};
    archive.classes = {doc};
    // Index 0 is the TIFF entry; indexes follow the order of the list at MAIN's types, so
    // reordering it changes what ARCHIVE and LEGAL get.
    archive.types = {main.types[0]};
    archive.folders = {FolderSpec{QStringLiteral("Old"), QString(), {}}};

    DatabaseSpec legal;
    legal.name = QStringLiteral("LEGAL");
    legal.fields = {
        {QStringLiteral("Custom5"), QStringLiteral("Court")},
        {QStringLiteral("DESCRIPTION"), QStringLiteral("Title")},
    };
    // LEGAL lists contract before doc, the reverse of MAIN.
    legal.classes = {contract, doc};
    legal.types = {main.types[1], main.types[2]};
    legal.folders = {FolderSpec{QStringLiteral("Cases"), QStringLiteral("Court cases"), {}},
                     FolderSpec{QStringLiteral("Opinions"), QString(), {}}};

    // Databases are listed in the order MAIN, ARCHIVE, LEGAL.
    s.databases = {main, archive, legal};
    return s;
}

} // namespace mirl::imanage
