// Delete Page's work without the viewer, on both database kinds: which
// pages an answer deletes, pages cut only from the file as the user saw it,
// and the whole file removed with its row, or neither.

#include "workspace/PageDeletion.h"
#include "core/Session.h"
#include "core/StepSeam.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/TiffFile.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QFile>

#include <string>

namespace mirl::test {
namespace {

using workspace::PageCut;
using workspace::PageDeletion;
using workspace::PageRange;

class PageDeletionTest : public WorkspaceRowsTest {
protected:
    void TearDown() override {
        core::seam::setStepHook({});
        WorkspaceRowsTest::TearDown();
    }
    // The deletion as an administrator opens it.
    PageDeletion opened(imaging::TiffSnapshot seen, int page, int count) {
        core::Result<std::optional<PageDeletion>> d = PageDeletion::open(s(), std::move(seen), page, count);
        EXPECT_TRUE(d.outcome.isDone());
        return *d.value;
    }
};

// Which pages each answer deletes, seen on page 3 of 5 or on a file of one
// page; the whole file only as it was seen.
TEST_P(PageDeletionTest, TheAnswerNamesThePagesAndTheWholeFileGoesOnlyAsSeen) {
    const qint32 folder = addFolder();
    const QString five = store + storeTiff(folder, QStringLiteral("five.tif"), 5);
    const QString one = store + storeTiff(folder, QStringLiteral("one.tif"), 1);
    const auto range = [](int from, int to) { return PageRange{PageRange::Range, from, to}; };
    const struct {
        const char* name;
        QString file;
        PageRange answer;
        PageCut::Kind kind;
        int from, pages;
    } cases[] = {
        {"Cancel", five, {}, PageCut::Nothing, 0, 0},
        {"the current page", five, {PageRange::Current}, PageCut::Pages, 3, 1},
        {"all pages", five, {PageRange::All}, PageCut::WholeFile, 0, 0},
        {"pages 1 to 5", five, range(1, 5), PageCut::WholeFile, 0, 0},
        {"pages 2 to 4", five, range(2, 4), PageCut::Pages, 2, 3},
        {"pages 4 to 9", five, range(4, 9), PageCut::InvalidRange, 0, 0},
        {"pages 3 to 2", five, range(3, 2), PageCut::InvalidRange, 0, 0},
        {"pages 0 to 2", five, range(0, 2), PageCut::InvalidRange, 0, 0},
        {"the only page", one, {PageRange::Current}, PageCut::WholeFile, 0, 0},
        {"page 2 of one", one, range(2, 2), PageCut::InvalidRange, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::TiffSnapshot seen = imaging::TiffFile(c.file).snapshot();
        const PageDeletion deletion = opened(seen, 3, seen.pageCount());
        const PageCut cut = deletion.cut(c.answer);
        EXPECT_EQ(cut.kind, c.kind);
        EXPECT_EQ(cut.from, c.from);
        EXPECT_EQ(cut.pages, c.pages);
    }

    // Saved elsewhere since it was seen: the whole file is refused, also as
    // its only page; pages are left to the save, which checks again.
    const imaging::TiffSnapshot seenFive = imaging::TiffFile(five).snapshot();
    const imaging::TiffSnapshot seenOne = imaging::TiffFile(one).snapshot();
    writePages(five, {1, 2, 3, 4, 5, 6});
    writePages(one, {1});
    EXPECT_EQ(opened(seenFive, 3, 5).cut({PageRange::All}).kind, PageCut::ChangedElsewhere);
    EXPECT_EQ(opened(seenFive, 3, 5).cut(range(1, 5)).kind, PageCut::ChangedElsewhere);
    EXPECT_EQ(opened(seenOne, 1, 1).cut({PageRange::Current}).kind, PageCut::ChangedElsewhere);
    EXPECT_EQ(opened(seenFive, 3, 5).cut({PageRange::Current}).kind, PageCut::Pages);
}

// Without the right no deletion of pages is opened, whoever asks.
TEST_P(PageDeletionTest, WithoutTheRightNothingIsOpened) {
    const qint32 folder = addFolder();
    const QString file = store + storeTiff(folder, QStringLiteral("deed.tif"), 2);
    s().rights.PermAdmin = false;
    s().rights.PermEdit = true;
    core::Result<std::optional<PageDeletion>> d =
        PageDeletion::open(s(), imaging::TiffFile(file).snapshot(), 1, 2);
    EXPECT_FALSE(d.value.has_value());
    ASSERT_EQ(d.outcome.reports().size(), 1u);
    EXPECT_EQ(d.outcome.reports()[0].box.title, QStringLiteral("Delete Page"));
    EXPECT_EQ(d.outcome.kind(), core::Outcome::Kind::Failed);
    s().rights.PermDel = true;
    EXPECT_TRUE(PageDeletion::open(s(), imaging::TiffFile(file).snapshot(), 1, 2).value.has_value());
}

// Pages are cut from the file as it was seen and saved: pages another
// window added meanwhile stay; a page to cut that was changed there keeps
// every page.
TEST_P(PageDeletionTest, PagesGoFromTheFileSeenUnlessOneWasChangedSince) {
    const qint32 folder = addFolder();
    const QString file = store + storeTiff(folder, QStringLiteral("deed.tif"), 5);
    PageDeletion deletion = opened(imaging::TiffFile(file).snapshot(), 3, 5);
    EXPECT_TRUE(deletion.deletePages(2, 2));
    EXPECT_EQ(pageIds(file), (QList<int>{1, 4, 5}));

    PageDeletion added = opened(imaging::TiffFile(file).snapshot(), 1, 3);
    writePages(file, {1, 4, 5, 9});
    EXPECT_TRUE(added.deletePages(1, 1));
    EXPECT_EQ(pageIds(file), (QList<int>{4, 5, 9}));

    PageDeletion stale = opened(imaging::TiffFile(file).snapshot(), 1, 3);
    writePages(file, {7, 5, 9});
    EXPECT_FALSE(stale.deletePages(1, 1));
    EXPECT_EQ(pageIds(file), (QList<int>{7, 5, 9}));
}

// The whole file goes with its row, the row first; a failure before the
// commit keeps both. The other file rows of the document stay.
TEST_P(PageDeletionTest, TheWholeFileGoesWithItsRowOrNeitherGoes) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    const QString shown = storeTiff(folder, QStringLiteral("shown.tif"), 2);
    const QString other = storeTiff(folder, QStringLiteral("other.tif"), 1);
    addFileRow(doc, shown);
    addFileRow(doc, other);
    const QVariant id =
        conn().scalar(QStringLiteral("SELECT DocPathID FROM tblDocPath WHERE ImagePath = ?"), {shown});
    PageDeletion deletion = opened(imaging::TiffFile(store + shown).snapshot(), 1, 2);

    core::seam::setStepHook([](const char* step) {
        if (std::string(step) == "rows") throw MirlError(999, "test", "injected");
    });
    EXPECT_THROW(deletion.removeFile(id), MirlError);
    core::seam::setStepHook({});
    EXPECT_TRUE(QFile::exists(store + shown));
    EXPECT_EQ(PageDeletion::fileRows(s(), doc).recordCount(), 2);

    deletion.removeFile(id);
    EXPECT_FALSE(QFile::exists(store + shown));
    EXPECT_TRUE(QFile::exists(store + other));
    const db::Recordset left = PageDeletion::fileRows(s(), doc);
    ASSERT_EQ(left.recordCount(), 1);
    EXPECT_EQ(left.value(QStringLiteral("ImagePath")).toString(), other);
}

// The file row whose whole file goes may name a second file by its
// ObjectPath (older data): that one goes with the row too, unless another
// document's row names it.
TEST_P(PageDeletionTest, AFileTheRowNamesByObjectPathGoesWithItUnlessAnotherRowNamesIt) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "another row names it" : "no other row names it");
        const qint32 folder = addFolder();
        const qint32 doc = addDocument(folder);
        const QString shown = storeTiff(folder, QStringLiteral("shown.tif"), 1);
        const QString object = storeFile(folder, QStringLiteral("object.tif"));
        addFileRow(doc, shown);
        conn().exec(QStringLiteral("UPDATE tblDocPath SET ObjectPath = ? WHERE DocID = ?"), {object, doc});
        if (named) {
            const qint32 other = addDocument(addFolder());
            conn().exec(QStringLiteral("INSERT INTO tblDocPath (DocID, ObjectPath) VALUES (?, ?)"),
                        {other, object});
        }
        const QVariant id =
            conn().scalar(QStringLiteral("SELECT DocPathID FROM tblDocPath WHERE DocID = ?"), {doc});
        EXPECT_EQ(opened(imaging::TiffFile(store + shown).snapshot(), 1, 1).removeFile(id), QStringList());
        EXPECT_FALSE(QFile::exists(store + shown));
        EXPECT_EQ(QFile::exists(store + object), named);
    }
}

MIRL_DB_TEST_SUITE(PageDeletionTest);

} // namespace
} // namespace mirl::test
