// Who may delete, decided by the deletion itself, on both database kinds:
// the rule as a table of rights, kinds and owners, and every core call that
// deletes refusing on its own when it is called without the right.

#include "core/records/DeletionRights.h"
#include "core/records/Cascades.h"
#include "core/records/DocumentDeletion.h"
#include "core/records/FolderCascade.h"
#include "core/settings/Edition.h"
#include "platform/db/Connection.h"
#include "tests/core/data/DataFixture.h"

#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

using namespace mirl;
using core::Deletion;

namespace {

const QString kNoRight =
    QStringLiteral("Access is denied. You do not have permission to perform the requested operation.");
const QString kLegalOnly =
    QStringLiteral("Access is denied. Only users that belong to the Legal group are allowed to delete.");
const QString kNoOwner = QStringLiteral(
    "Access is denied. This folder belongs to no group; only an administrator is allowed to delete it.");

class DeletionRightsTest : public test::DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        legal = addGroup(QStringLiteral("Legal"));
        clerks = addGroup(QStringLiteral("Clerks"));
        s.rights.LogEnabled = s.rights.LogDel = true;
    }
    void TearDown() override {
        core::setEdition(core::Edition::Full);
        DataTest::TearDown();
    }
    qint32 addGroup(const QString& name) {
        return qint32(conn().insertReturningId(QStringLiteral("insert into tblGrp (GrpName) values (?)"),
                                               {name}, QStringLiteral("GrpID")));
    }
    void own(qint32 mainID, qint32 grpID) {
        conn().exec(QStringLiteral("insert into tblOwner (MainID, GrpID) values (?, ?)"), {mainID, grpID});
    }
    // A refusal's text and title; "" for a deletion allowed.
    static QString told(const core::Outcome& o) {
        if (o.isDone() && o.reports().empty()) return {};
        if (o.reports().empty()) return QStringLiteral("(no box)");
        const core::Box& b = o.reports().back().box;
        return b.text + QStringLiteral(" | ") + b.title;
    }

    qint32 legal = 0, clerks = 0;
};

TEST_P(DeletionRightsTest, TheRightTheKindAndTheFoldersOwnerDecide) {
    const qint32 legalFolder = addFolder(), ownerless = addFolder();
    own(legalFolder, legal);
    enum Right { Admin, Del, Other };
    enum Owner { Ours, Theirs, Nobody };
    const auto refusal = [](const QString& text, const char* title) {
        return text + QStringLiteral(" | ") + QString::fromLatin1(title);
    };
    const struct {
        Right right;
        Deletion kind;
        Owner owner;
        QString told;
    } cases[] = {
        {Admin, Deletion::Folder, Theirs, {}},
        {Admin, Deletion::Document, Nobody, {}},
        {Admin, Deletion::Version, Theirs, {}},
        {Admin, Deletion::Pages, Nobody, {}},
        {Admin, Deletion::Purge, Theirs, {}},
        {Del, Deletion::Folder, Ours, {}},
        {Del, Deletion::Document, Ours, {}},
        {Del, Deletion::Version, Ours, {}},
        {Del, Deletion::Folder, Theirs, refusal(kLegalOnly, "Delete")},
        {Del, Deletion::Document, Nobody, refusal(kNoOwner, "Delete")},
        {Del, Deletion::Version, Theirs, refusal(kLegalOnly, "Delete")},
        // Pages go by the flag alone.
        {Del, Deletion::Pages, Theirs, {}},
        {Del, Deletion::Pages, Nobody, {}},
        {Del, Deletion::Purge, Ours, refusal(kNoRight, "Retention")},
        // Adding and editing give no right to delete, also in a folder of
        // the user's own group.
        {Other, Deletion::Folder, Ours, refusal(kNoRight, "Delete Folder")},
        {Other, Deletion::Document, Ours, refusal(kNoRight, "Delete Document")},
        {Other, Deletion::Version, Ours, refusal(kNoRight, "Delete Current Version")},
        {Other, Deletion::Pages, Ours, refusal(kNoRight, "Delete Page")},
        {Other, Deletion::Purge, Ours, refusal(kNoRight, "Retention")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(core::deletionSubject(c.kind).toStdString() + " right " + std::to_string(c.right) +
                     " owner " + std::to_string(c.owner));
        s.rights = {};
        s.rights.PermAdmin = c.right == Admin;
        s.rights.PermDel = c.right == Del;
        s.rights.PermAdd = s.rights.PermEdit = true;
        s.rights.UserGrpID = c.owner == Theirs ? clerks : legal;
        const qint32 folder = c.owner == Nobody ? ownerless : legalFolder;
        EXPECT_EQ(told(core::mayDelete(s, c.kind, folder)), c.told);
        EXPECT_EQ(core::deletionRight(s.rights, c.kind),
                  c.right == Admin || (c.right == Del && c.kind != Deletion::Purge));
    }

    // The viewer edition deletes nothing, whoever asks.
    core::setEdition(core::Edition::Viewer);
    s.rights = {};
    s.rights.PermAdmin = s.rights.PermDel = true;
    EXPECT_EQ(told(core::mayDelete(s, Deletion::Folder, legalFolder)), refusal(kNoRight, "Delete Folder"));
    EXPECT_EQ(told(core::mayDelete(s, Deletion::Pages, legalFolder)), refusal(kNoRight, "Delete Page"));
    EXPECT_FALSE(core::deletionRight(s.rights, Deletion::Document));
}

// Each core call that deletes, called directly by a user with the delete
// flag whose group does not own the folder, refuses and deletes nothing; a
// document is judged by the folder its row names, not the one its caller
// says.
TEST_P(DeletionRightsTest, EveryDeletionRefusesWithoutTheRightWhateverItsCallerChecked) {
    const qint32 f = addFolder(), mine = addFolder();
    own(f, legal);
    own(mine, clerks);
    const qint32 v1 = addDoc(f, QStringLiteral("00000001/v1.tif")),
                 v2 = addDoc(f, QStringLiteral("00000001/v2.tif"));
    addVersion(f, v1, 1, v1, false);
    addVersion(f, v2, 2, v1, true);
    conn().exec(QStringLiteral("insert into tblBatch (MainID, BatchName) values (?, 'Post')"),
                {QString::number(f)});
    s.rights.PermDel = true;
    s.rights.UserGrpID = clerks;
    s.handover.CurrentMainID = f;

    const QString refused = kLegalOnly + QStringLiteral(" | Delete");
    const struct {
        const char* call;
        std::function<core::Outcome()> run;
        QString told{};
    } calls[] = {
        {"deleteFolder", [&] { return core::deleteFolder(s, f); }},
        {"purgeFolder", [&] { return core::purgeFolder(s, f); }, kNoRight + QStringLiteral(" | Retention")},
        {"DelFldr", [&] { return core::DelFldr(s, nullptr).answer(ui::vbYes); }},
        {"DelBatches", [&] { return core::DelBatches(s); }},
        {"DelVer", [&] { return std::move(core::DelVer(s, v2).outcome); }},
        {"DelAllVersions", [&] { return core::DelAllVersions(s, v2, nullptr); }},
        {"deleteDocumentAndLog", [&] { return core::deleteDocumentAndLog(s, v2, f, nullptr); }},
        {"deleteVersionAndLog", [&] { return std::move(core::deleteVersionAndLog(s, v2, f).outcome); }},
        {"deleteListedDocumentAndLog", [&] { return core::deleteListedDocumentAndLog(s, v1, f); }},
        // The caller names a folder of the user's own group; the document is not in it.
        {"deleteDocumentAndLog, another folder named",
         [&] { return core::deleteDocumentAndLog(s, v2, mine, nullptr); }},
        {"deleteListedDocumentAndLog, another folder named",
         [&] { return core::deleteListedDocumentAndLog(s, v1, mine); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        const core::Outcome o = c.run();
        EXPECT_EQ(o.kind(), core::Outcome::Kind::Failed);
        EXPECT_EQ(told(o), c.told.isEmpty() ? refused : c.told);
        EXPECT_EQ(count(QStringLiteral("tblMain"), QStringLiteral("MainID = ?"), {f}), 1);
        EXPECT_EQ(count(QStringLiteral("tblDocuments")), 2);
        EXPECT_EQ(count(QStringLiteral("tblDocPath")), 2);
        EXPECT_EQ(count(QStringLiteral("tblVer")), 2);
        EXPECT_EQ(count(QStringLiteral("tblVerLatest")), 1);
        EXPECT_EQ(count(QStringLiteral("tblBatch")), 1);
        EXPECT_TRUE(QFileInfo::exists(storeFile(QStringLiteral("00000001/v2.tif"))));
        EXPECT_EQ(count(QStringLiteral("tblHistory")), 0);
    }

    // Once the user's group owns the folder the same calls delete.
    own(f, clerks);
    core::Result<qint32> version = core::deleteVersionAndLog(s, v2, f);
    EXPECT_EQ(version.value, v1);
    EXPECT_TRUE(version.outcome.isDone());
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_TRUE(core::deleteFolder(s, f).isDone());
    EXPECT_EQ(count(QStringLiteral("tblMain"), QStringLiteral("MainID = ?"), {f}), 0);
}

// A document its add has just written, with no page yet, is taken back by
// whoever added it, without the right to delete; one with a file or a
// second version stays.
TEST_P(DeletionRightsTest, ANewDocumentWithoutAPageIsTakenBackByItsAddOnly) {
    const qint32 f = addFolder();
    own(f, legal);
    s.rights.PermAdd = true;
    s.rights.UserGrpID = clerks;
    const qint32 bare = addDoc(f), paged = addDoc(f, QStringLiteral("00000001/p.tif")), chained = addDoc(f),
                 next = addDoc(f);
    addVersion(f, bare, 1, bare, true);
    addVersion(f, paged, 1, paged, true);
    addVersion(f, chained, 1, chained, false);
    addVersion(f, next, 2, chained, true);

    for (const qint32 kept : {paged, chained}) {
        const core::Outcome o = core::withdrawNewDocument(s, kept, nullptr);
        EXPECT_EQ(told(o), QStringLiteral("The new document has pages or versions now, so it stays. | "));
        EXPECT_EQ(count(QStringLiteral("tblDocuments"), QStringLiteral("DocID = ?"), {kept}), 1);
    }
    EXPECT_TRUE(core::withdrawNewDocument(s, bare, nullptr).isDone());
    EXPECT_EQ(count(QStringLiteral("tblDocuments"), QStringLiteral("DocID = ?"), {bare}), 0);
    EXPECT_EQ(count(QStringLiteral("tblVer"), QStringLiteral("VerDocID = ?"), {bare}), 0);
    EXPECT_EQ(count(QStringLiteral("tblVerLatest"), QStringLiteral("VerDocID = ?"), {bare}), 0);
}

MIRL_DB_TEST_SUITE(DeletionRightsTest);

} // namespace
