// What Print Folder, E-mail Folder and E-mail Document send, without the
// window, on both database kinds: which documents and files go in which
// order, which stay out with the line that says why, and what each output
// tells and prepares before anything is sent.

#include "workspace/OutputSet.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/store/ArchiveRoots.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/OutcomeBoxes.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/WorkspaceModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace mirl::test {
namespace {

using workspace::OutputItem;
using workspace::OutputSet;
using workspace::WorkspaceModel;
using Kind = core::Outcome::Kind;

const QString kDenied = QStringLiteral(
    "Email|48|Access is denied. You do not have permission to perform the requested operation.");

// What a set tells before anything goes.
QStringList boxesOf(OutputSet set) {
    return outcomeBoxes(set.start());
}

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OutputSetTest : public WorkspaceRowsTest {
protected:
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        addFolderField(QStringLiteral("CLIENT"));
        addDocField(QStringLiteral("TITLE"));
        archive = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
        core::recordArchiveRoot(conn(), archive);
        nameArchiveFolders({archive});
    }

    // How a document's file is when the output runs.
    enum class File { Pages, UpperCasePages, Other, Missing, Link, HardLink, Archived, NoRow };
    struct Doc {
        const char* title;
        File file;
        int pages = 1;
        const char* versionOf = nullptr; // the next version of the document of that title
    };
    // A folder "Acme" holding `docs`, in order; each title's number and the
    // path a box names its file by.
    qint32 folderOf(const QList<Doc>& docs) {
        const qint32 folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
        for (const Doc& d : docs) {
            const QString title = QString::fromLatin1(d.title);
            const qint32 doc = addDocument(folder, {{QStringLiteral("TITLE"), title}},
                                           d.versionOf ? ids.value(QString::fromLatin1(d.versionOf)) : 0);
            ids.insert(title, doc);
            titles.insert(doc, title);
            if (d.file == File::NoRow) continue;
            const QString name = QString(title).replace(QLatin1Char(' '), QLatin1Char('-'));
            const QString rel = d.file == File::Other ? storeFile(folder, name + QStringLiteral(".pdf"),
                                                                  "%PDF-1.4 " + name.toUtf8())
                                : d.file == File::UpperCasePages
                                    ? storeTiff(folder, name.toUpper() + QStringLiteral(".TIF"), d.pages)
                                    : storeTiff(folder, name + QStringLiteral(".tif"), d.pages);
            const QString path = QDir::cleanPath(store + rel);
            paths.insert(title, path);
            switch (d.file) {
            case File::Missing:
                EXPECT_TRUE(QFile::remove(path));
                break;
            case File::Link: {
                const QString outside = freshDir(QStringLiteral("outside")) + QStringLiteral("/page.tif");
                EXPECT_TRUE(QFile::rename(path, outside) && QFile::link(outside, path));
                break;
            }
            case File::HardLink:
                EXPECT_EQ(::link(QFile::encodeName(path).constData(),
                                 QFile::encodeName(path + QStringLiteral(".twin")).constData()),
                          0);
                break;
            case File::Archived: {
                const QString copy = archive + QStringLiteral("Images/") + rel;
                EXPECT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()) && QFile::rename(path, copy));
                paths.insert(title, copy);
                addFileRow(doc, rel, archive, conn().dialect().dateValue(QDateTime::currentDateTime()));
                continue;
            }
            default:
                break;
            }
            addFileRow(doc, rel);
        }
        return folder;
    }
    // The folder's list as the workspace shows it, in the order of `by`.
    void show(WorkspaceModel& m, qint32 folder, const QString& by = {}) {
        ASSERT_TRUE(m.loadFolder(folder));
        ASSERT_TRUE(m.readShownList(core::GetDocFieldListAliased(s().link), folder, 0).isDone());
        if (!by.isEmpty()) {
            ASSERT_TRUE(m.readSorted(by, folder).isDone());
        }
    }
    // "<kind> <title>", " archived" where the archived copy goes.
    QStringList chosen(const OutputSet& set) {
        QStringList out;
        for (const OutputItem& item : set.items()) {
            const char* kind = item.kind == OutputItem::Kind::Shown   ? "Shown"
                               : item.kind == OutputItem::Kind::Pages ? "Pages"
                                                                      : "Other";
            out << QStringLiteral("%1 %2%3").arg(QLatin1String(kind), titles.value(item.docID),
                                                 item.file.where == core::DocumentFile::Where::Archived
                                                     ? QStringLiteral(" archived")
                                                     : QString());
        }
        return out;
    }
    // The line of each titled document left out, as the boxes show it.
    QStringList lines(const QStringList& left, const QMap<QString, File>& files) {
        QStringList out;
        for (const QString& title : left) {
            const QString path = paths.value(title);
            const File f = files.value(title);
            out << QStringLiteral("Document %1: ").arg(ids.value(title)) +
                       (f == File::Link ? path + QStringLiteral(" is a symbolic link, which is not followed.")
                        : f == File::HardLink
                            ? path + QStringLiteral(" has other names besides this one (a hard "
                                                    "link), so it is not used.")
                            : path + QStringLiteral(" is missing."));
        }
        return out;
    }
    int rowOf(WorkspaceModel& m, const QString& title) {
        const workspace::DocumentGridModel& docs = m.docs();
        for (int r = 0; r < docs.count(); ++r)
            if (docs.rows().valueAt(r, 0).toInt() == ids.value(title)) return r;
        return -1;
    }

    QString archive;
    QMap<QString, qint32> ids;
    QMap<qint32, QString> titles;
    QMap<QString, QString> paths;
};

// Each output's choice from one folder: Print Folder goes by the list (its
// order, the latest versions, the document on screen as shown), E-mail
// Folder by the folder's documents in the database's order, all versions;
// a document whose file is gone or refused is named with why, one without
// a file row is not; without the e-mail right the mail takes nothing,
// while printing needs no right.
TEST_P(OutputSetTest, EachOutputChoosesItsDocumentsInOrderAndNamesWhatItLeavesOut) {
    const struct Case {
        const char* name;
        QList<Doc> docs;
        QStringList print, mail;         // "<kind> <title>" / "<kind> <title>"
        QStringList printLeft, mailLeft; // titles left out
        int firstPages = 0;
        const char* sortBy = nullptr;
        const char* onScreen = nullptr; // shown with 4 pages
        bool mailRight = true;
    } cases[] = {
        {"pages in the list's order",
         {{"Zeta", File::Pages, 2}, {"Alpha", File::UpperCasePages, 3}},
         {"Pages Alpha", "Pages Zeta"},
         {"Pages Zeta", "Pages Alpha"},
         {},
         {},
         3,
         "TITLE"},
        {"a file that is not pages",
         {{"Lease", File::Pages, 2}, {"Letter", File::Other}},
         {"Pages Lease", "Other Letter"},
         {"Pages Lease", "Other Letter"},
         {},
         {},
         2},
        {"a file that is gone",
         {{"Lease", File::Pages, 2}, {"Gone", File::Missing}, {"After", File::Pages, 3}},
         {"Pages Lease", "Pages After"},
         {"Pages Lease", "Pages After"},
         {"Gone"},
         {"Gone"},
         2},
        {"a symbolic link",
         {{"Lease", File::Pages}, {"Linked", File::Link}},
         {"Pages Lease"},
         {"Pages Lease"},
         {"Linked"},
         {"Linked"},
         1},
        {"a hard link",
         {{"Twin", File::HardLink}, {"Lease", File::Pages, 2}},
         {"Pages Lease"},
         {"Pages Lease"},
         {"Twin"},
         {"Twin"},
         2},
        {"an archived document",
         {{"Kept", File::Archived, 2}},
         {"Pages Kept archived"},
         {"Pages Kept archived"},
         {},
         {},
         2},
        {"a document without a file row",
         {{"Bare", File::NoRow}, {"Lease", File::Pages}},
         {"Pages Lease"},
         {"Pages Lease"},
         {},
         {},
         1},
        {"an older version",
         {{"Deed", File::Pages}, {"Deed 2", File::Pages, 2, "Deed"}},
         {"Pages Deed 2"},
         {"Pages Deed", "Pages Deed 2"},
         {},
         {},
         2},
        {"the document on screen",
         {{"Gone", File::Missing}, {"Lease", File::Other}},
         {"Shown Gone", "Other Lease"},
         {"Other Lease"},
         {},
         {"Gone"},
         4,
         nullptr,
         "Gone"},
        {"no right",
         {{"Lease", File::Pages}, {"Gone", File::Missing}},
         {"Pages Lease"},
         {},
         {"Gone"},
         {},
         1,
         nullptr,
         nullptr,
         false},
        {"an empty folder", {}, {}, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ids.clear();
        s().rights.PermAdmin = c.mailRight;
        s().rights.PermEmail = false;
        const qint32 folder = folderOf(c.docs);
        QMap<QString, File> files;
        for (const Doc& d : c.docs)
            files.insert(QString::fromLatin1(d.title), d.file);
        WorkspaceModel m(s());
        ASSERT_NO_FATAL_FAILURE(show(m, folder, c.sortBy ? QString::fromLatin1(c.sortBy) : QString()));
        const OutputSet::OnScreen onScreen{c.onScreen ? rowOf(m, QString::fromLatin1(c.onScreen)) : -1,
                                           c.onScreen ? 4 : 0};

        const OutputSet print =
            OutputSet::folderPrint(s(), m.folder(), QString::number(folder), m.docs(), onScreen);
        EXPECT_EQ(chosen(print), c.print);
        EXPECT_EQ(print.leftOut(), lines(c.printLeft, files));
        EXPECT_EQ(print.firstPages(), c.firstPages);
        EXPECT_EQ(print.name(), QStringLiteral("Acme"));
        for (const OutputItem& item : print.items()) {
            SCOPED_TRACE(titles.value(item.docID).toStdString());
            EXPECT_EQ(item.kind == OutputItem::Kind::Shown, !item.file.ok())
                << "the one on screen is not read";
            // The print service is handed a name: a copy of this account's,
            // never the stored file.
            ASSERT_EQ(item.kind == OutputItem::Kind::Other, bool(item.copy));
            if (!item.copy) continue;
            EXPECT_EQ(item.shown, QStringLiteral("%1 (%2)").arg(titles.value(item.docID), item.file.path));
            EXPECT_TRUE(item.copy->path().startsWith(folders::privateTemp() + QLatin1Char('/')));
            EXPECT_EQ(bytes(item.copy->path()), bytes(item.file.path));
        }

        const OutputSet mail = OutputSet::folderMail(s(), folder, m.folder());
        EXPECT_EQ(chosen(mail), c.mail);
        EXPECT_EQ(mail.leftOut(), lines(c.mailLeft, files));
        for (const OutputItem& item : mail.items())
            EXPECT_TRUE(item.file.ok() && !item.copy);
        if (!c.mailRight) {
            EXPECT_EQ(boxesOf(mail), QStringList{kDenied});
        }
    }
}

// What each output tells before anything goes, and what it prepares: Print
// Folder names what stays out and stops when nothing is left; into a file
// it leaves out what is not pages, asking first. E-mail Folder asks whether
// to send the others and packs only after Yes, under the folder's name.
TEST_P(OutputSetTest, WhatIsLeftOutIsToldBeforeAnythingGoes) {
    const qint32 folder =
        folderOf({{"Lease", File::Pages, 2}, {"Letter", File::Other}, {"Gone", File::Missing}});
    const QString gone = QStringLiteral("Document %1: %2 is missing.").arg(ids["Gone"]).arg(paths["Gone"]);
    WorkspaceModel m(s());
    ASSERT_NO_FATAL_FAILURE(show(m, folder));
    const auto print = [&] {
        return OutputSet::folderPrint(s(), m.folder(), QString::number(folder), m.docs(), {});
    };

    OutputSet set = print();
    core::Outcome told = set.start();
    EXPECT_EQ(told.kind(), Kind::Done);
    EXPECT_EQ(outcomeBoxes(told),
              QStringList{QStringLiteral("Print Folder|48|These documents are left out of the printing:\n") +
                          gone});
    // Into a file: the letter stays out once the user says so.
    const QString pdf = QStringLiteral("/out/job.pdf");
    const QString notPages =
        QStringLiteral("Print Folder|49|These documents are not page files, so they cannot be "
                       "printed into the file /out/job.pdf; choose a printer to print them:\n"
                       "Letter (%1)\n\nPrint the other documents?")
            .arg(paths["Letter"]);
    core::Outcome asked = set.intoFile(pdf);
    EXPECT_EQ(outcomeBoxes(asked), QStringList{QLatin1Char('?') + notPages});
    EXPECT_EQ(asked.answer(ui::vbCancel).kind(), Kind::Cancelled);
    EXPECT_EQ(chosen(set), (QStringList{"Pages Lease", "Other Letter"}));
    EXPECT_TRUE(asked.answer(ui::vbOK).isDone());
    EXPECT_EQ(chosen(set), QStringList{"Pages Lease"});
    EXPECT_TRUE(set.intoFile(pdf).isDone());

    // Nothing but what is left out, or nothing but what cannot go into a file.
    QFile::remove(paths["Lease"]);
    QFile::remove(paths["Letter"]);
    EXPECT_EQ(print().start().kind(), Kind::Failed);
    const qint32 onlyLetter = folderOf({{"Letter only", File::Other}});
    WorkspaceModel letter(s());
    ASSERT_NO_FATAL_FAILURE(show(letter, onlyLetter));
    OutputSet others = OutputSet::folderPrint(s(), letter.folder(), QStringLiteral("7"), letter.docs(), {});
    EXPECT_TRUE(others.start().isDone());
    core::Outcome stopped = others.intoFile(pdf);
    EXPECT_EQ(stopped.kind(), Kind::Failed);
    ASSERT_EQ(outcomeBoxes(stopped).size(), 1);
    EXPECT_TRUE(
        outcomeBoxes(stopped)[0].startsWith(QStringLiteral("Print Folder|48|These documents are not page")));
}

TEST_P(OutputSetTest, AFolderMailAsksAboutWhatIsLeftOutThenPacksUnderTheFoldersName) {
    const qint32 folder =
        folderOf({{"Lease", File::Pages, 2}, {"Letter", File::Other}, {"Gone", File::Missing}});
    WorkspaceModel m(s());
    ASSERT_NO_FATAL_FAILURE(show(m, folder));
    OutputSet mail = OutputSet::folderMail(s(), folder, m.folder());
    core::Outcome asked = mail.start();
    EXPECT_EQ(outcomeBoxes(asked),
              QStringList{QStringLiteral("?E-mail Folder|49|These documents are left out of the e-mail:\n"
                                         "Document %1: %2 is missing.\n\nSend the other documents?")
                              .arg(ids["Gone"])
                              .arg(paths["Gone"])});
    EXPECT_EQ(asked.answer(ui::vbCancel).kind(), Kind::Cancelled);
    EXPECT_TRUE(mail.sent().isEmpty()) << "nothing packed before the answer";
    EXPECT_TRUE(asked.answer(ui::vbOK).isDone());
    ASSERT_EQ(mail.sent().size(), 1);
    EXPECT_EQ(mail.sent()[0].name, QStringLiteral("Acme.zip"));
    QByteArray names;
    ASSERT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), mail.sent()[0].path}, &names), 0);
    EXPECT_EQ(QString::fromUtf8(names).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("File-1.tif"), QStringLiteral("File-2.pdf")}));
    const QString staging = QFileInfo(mail.sent()[0].path).absolutePath();
    EXPECT_TRUE(mail.emptyStaging().isDone());
    EXPECT_TRUE(QDir(staging).isEmpty(QDir::Files));

    // Another folder than the one shown goes by its number; with every file
    // gone nothing is packed.
    QFile::remove(paths["Lease"]);
    QFile::remove(paths["Letter"]);
    WorkspaceModel other(s());
    ASSERT_NO_FATAL_FAILURE(show(other, addFolder()));
    OutputSet none = OutputSet::folderMail(s(), folder, other.folder());
    const core::Outcome stopped = none.start();
    EXPECT_EQ(stopped.kind(), Kind::Failed);
    ASSERT_EQ(outcomeBoxes(stopped).size(), 1);
    EXPECT_TRUE(outcomeBoxes(stopped)[0].startsWith(
        QStringLiteral("E-mail Folder|48|These documents are left out of the e-mail:\nDocument %1: ")
            .arg(ids["Lease"])));
    EXPECT_TRUE(none.sent().isEmpty());
    const qint32 empty = addFolder();
    OutputSet nothing = OutputSet::folderMail(s(), empty, other.folder());
    EXPECT_TRUE(nothing.start().isDone()) << "an empty folder still mails its zip";
    ASSERT_EQ(nothing.sent().size(), 1);
    EXPECT_EQ(nothing.sent()[0].name, QStringLiteral("Folder %1.zip").arg(empty));
    EXPECT_TRUE(nothing.emptyStaging().isDone());

    // Without the right: refused before the staging folder is touched.
    s().rights.PermAdmin = false;
    OutputSet refused = OutputSet::folderMail(s(), folder, m.folder());
    EXPECT_EQ(boxesOf(refused), QStringList{kDenied});
    EXPECT_TRUE(refused.sent().isEmpty());
}

// E-mail Document and Print Document take the current document's file, a
// page file as a PDF made for the occasion (gone with the set), any other
// as a copy, under the document's title; or say why nothing goes.
TEST_P(OutputSetTest, ADocumentGoesUnderItsTitleOrSaysWhyNot) {
    const qint32 folder = folderOf({{"Lease", File::Pages, 2},
                                    {"Letter", File::Other},
                                    {"Gone", File::Missing},
                                    {"Linked", File::Link},
                                    {"Bare", File::NoRow}});
    WorkspaceModel m(s());
    ASSERT_NO_FATAL_FAILURE(show(m, folder));
    const auto on = [&](const QString& title) {
        m.seek(ids.value(title));
        return core::documentFileRows(conn(), ids.value(title));
    };
    const auto mail = [&](const QString& title) {
        const db::Recordset paths = on(title);
        return OutputSet::documentMail(s(), m.folder(), m.docs(), paths);
    };

    QString pdf;
    {
        OutputSet lease = mail(QStringLiteral("Lease"));
        ASSERT_TRUE(lease.start().isDone());
        ASSERT_EQ(lease.sent().size(), 1);
        pdf = lease.sent()[0].path;
        EXPECT_EQ(lease.sent()[0].name, QStringLiteral("Lease.pdf"));
        EXPECT_EQ(pdfPages(pdf), 2);
    }
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "the PDF goes with the set";
    OutputSet letter = mail(QStringLiteral("Letter"));
    ASSERT_TRUE(letter.start().isDone());
    ASSERT_EQ(letter.sent().size(), 1);
    EXPECT_EQ(letter.sent()[0].name, QStringLiteral("Letter.pdf"));
    EXPECT_FALSE(letter.sent()[0].path.startsWith(store));
    EXPECT_EQ(bytes(letter.sent()[0].path), QByteArray("%PDF-1.4 Letter"));

    const struct {
        const char* title;
        QString box;
    } refused[] = {
        {"Gone", QStringLiteral("E-mail Document|48|The document is not attached:\nGone: %1 is missing.")
                     .arg(paths["Gone"])},
        {"Linked",
         QStringLiteral("E-mail Document|48|The document is not attached:\nLinked: %1 is a symbolic "
                        "link, which is not followed.")
             .arg(paths["Linked"])},
        {"Bare", QStringLiteral("|64|No document to attach. Please add a new document.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.title);
        OutputSet set = mail(QString::fromLatin1(c.title));
        EXPECT_EQ(boxesOf(set), QStringList{c.box});
        EXPECT_TRUE(set.sent().isEmpty());
    }
    // Printed, the link is refused in the same words.
    const db::Recordset linked = on(QStringLiteral("Linked"));
    OutputSet printed = OutputSet::documentPrint(s(), m.docs(), linked);
    EXPECT_EQ(
        boxesOf(printed),
        QStringList{QStringLiteral("Print|48|The document is not printed:\nLinked: %1 is a symbolic link, "
                                   "which is not followed.")
                        .arg(paths["Linked"])});
    const db::Recordset lease = on(QStringLiteral("Lease"));
    OutputSet leasePrinted = OutputSet::documentPrint(s(), m.docs(), lease);
    ASSERT_TRUE(leasePrinted.start().isDone());
    EXPECT_EQ(bytes(leasePrinted.items().value(0).copy->path()),
              bytes(store + lease.text(QStringLiteral("ImagePath"))));

    // A row naming no file sends nothing and says nothing; no folder, no
    // right.
    conn().exec(QStringLiteral("update tblDocPath set ImagePath = '' where DocID = ?"), {ids["Letter"]});
    OutputSet blank = mail(QStringLiteral("Letter"));
    const core::Outcome silent = blank.start();
    EXPECT_EQ(silent.kind(), Kind::Cancelled);
    EXPECT_TRUE(outcomeBoxes(silent).isEmpty());
    const db::Recordset paths = on(QStringLiteral("Lease"));
    EXPECT_EQ(boxesOf(OutputSet::documentMail(s(), db::Recordset(), m.docs(), paths)),
              QStringList{QStringLiteral("|64|Database is currently empty.")});
    s().rights.PermAdmin = false;
    EXPECT_EQ(boxesOf(OutputSet::documentMail(s(), m.folder(), m.docs(), paths)), QStringList{kDenied});
    s().rights.PermEmail = true;
    EXPECT_TRUE(OutputSet::documentMail(s(), m.folder(), m.docs(), paths).start().isDone());
}

MIRL_DB_TEST_SUITE(OutputSetTest);

} // namespace
} // namespace mirl::test
