// Two writers that read one page file before either saved it: the second
// save applies only its own edits to the file as the first left it, so
// neither undoes the other; an edit whose page the first changed or removed
// is refused whole and nothing is written.

#include "ImagingTestUtil.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace mirl::imaging;
using namespace mirl::imaging::test;

namespace {

PageAnnotations marked(const QString& group) {
    PageAnnotations a;
    Mark m;
    m.kind = MarkKind::HollowRect;
    m.rect = QRect(3, 3, 10, 10);
    a.add(group, m);
    return a;
}

long saveError(TiffFile& f) {
    try {
        f.save();
    } catch (const mirl::MirlError& e) {
        return e.number();
    }
    return 0;
}

using MergeEdit = std::function<void(TiffFile&)>;

TEST(SaveMerge, TheSecondSaveKeepsWhatTheFirstSaved) {
    const MergeEdit none = [](TiffFile&) {};
    const struct {
        const char* what;
        MergeEdit first;
        MergeEdit second;
        QList<Page> result;
        bool refused = false;
    } cases[] = {
        {"a turn there, a deletion here",
         [](TiffFile& f) { f.rotatePage(2, 90); },
         [](TiffFile& f) { f.deletePages(3); },
         {{1}, {2, true}, {4}}},
        {"a deletion there, a turn here lands on its page",
         [](TiffFile& f) { f.deletePages(1); },
         [](TiffFile& f) { f.rotatePage(3, 90); },
         {{2}, {3, true}, {4}}},
        {"pages added at both ends",
         [](TiffFile& f) { f.appendImage(bilevelPage(5)); },
         [](TiffFile& f) { f.insertImage(2, bilevelPage(6)); },
         {{1}, {6}, {2}, {3}, {4}, {5}}},
        {"a range deleted there, pages appended here",
         [](TiffFile& f) { f.deletePages(2, 2); },
         [](TiffFile& f) { f.appendImage(bilevelPage(7)); },
         {{1}, {4}, {7}}},
        {"nothing changed here", [](TiffFile& f) { f.deletePages(4); }, none, {{1}, {2}, {3}}},
        {"the same page turned in both",
         [](TiffFile& f) { f.rotatePage(2, 90); },
         [](TiffFile& f) { f.rotatePage(2, 270); },
         {{1}, {2, true}, {3}, {4}},
         true},
        {"a page turned there is deleted here",
         [](TiffFile& f) { f.rotatePage(3, 90); },
         [](TiffFile& f) { f.deletePages(3); },
         {{1}, {2}, {3, true}, {4}},
         true},
        {"a page deleted there is turned here",
         [](TiffFile& f) { f.deletePages(3); },
         [](TiffFile& f) { f.rotatePage(3, 90); },
         {{1}, {2}, {4}},
         true},
        // Pages added here go beside the pages they were put beside, also
        // when those were changed in place there.
        {"a page inserted before a page turned there",
         [](TiffFile& f) { f.rotatePage(3, 90); },
         [](TiffFile& f) { f.insertImage(3, bilevelPage(9)); },
         {{1}, {2}, {9}, {3, true}, {4}}},
        {"a page inserted before the first page, marked there",
         [](TiffFile& f) { f.setAnnotations(1, marked("There")); },
         [](TiffFile& f) { f.insertImage(1, bilevelPage(9)); },
         {{9}, {1}, {2}, {3}, {4}}},
        {"pages inserted around a page turned there",
         [](TiffFile& f) { f.rotatePage(2, 90); },
         [](TiffFile& f) {
             f.insertImage(3, bilevelPage(8));
             f.insertImage(2, bilevelPage(9));
         },
         {{1}, {9}, {2, true}, {8}, {3}, {4}}},
        {"a page inserted here where one was inserted there goes before the page it preceded",
         [](TiffFile& f) { f.insertImage(3, bilevelPage(8)); },
         [](TiffFile& f) { f.insertImage(3, bilevelPage(9)); },
         {{1}, {2}, {8}, {9}, {3}, {4}}},
        {"a page inserted before a page deleted there",
         [](TiffFile& f) { f.deletePages(3); },
         [](TiffFile& f) { f.insertImage(3, bilevelPage(9)); },
         {{1}, {2}, {9}, {4}}},
        {"a page inserted before a page turned there, after one added there",
         [](TiffFile& f) {
             f.rotatePage(3, 90);
             f.insertImage(3, bilevelPage(8));
         },
         [](TiffFile& f) { f.insertImage(3, bilevelPage(9)); },
         {{1}, {2}, {9}, {8}, {3, true}, {4}}},
        {"both neighbours of a page inserted here lost their place there",
         [](TiffFile& f) {
             f.deletePages(2);
             f.rotatePage(2, 90);
         },
         [](TiffFile& f) { f.insertImage(3, bilevelPage(9)); },
         {{1}, {3, true}, {4}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = mirl::test::freshDir() + "/doc.tif";
        writeBilevelFile(path, {1, 2, 3, 4});
        const QList<QByteArray> untouched = strips(TiffFile(path), 4);
        TiffFile there(path);
        TiffFile here(path);
        c.first(there);
        there.save();
        const QByteArray firstSaved = fileBytes(path);
        c.second(here);
        EXPECT_TRUE(here.changedOnDisk());
        EXPECT_EQ(saveError(here), c.refused ? err::ChangedElsewhere : 0);
        EXPECT_EQ(pagesOf(path), c.result);
        if (c.refused) {
            EXPECT_EQ(fileBytes(path), firstSaved) << "nothing written";
        } else {
            EXPECT_FALSE(here.changedOnDisk()) << "it read the file it wrote";
            const TiffFile now(path);
            for (int p = 1; p <= now.pageCount(); ++p) {
                if (pagesOf(path)[p - 1] == Page{4}) {
                    EXPECT_EQ(strips(now, p), untouched) << "page 4 as stored";
                }
            }
        }
    }
}

TEST(SaveMerge, APageFindsItsNewPlaceAndMarksOnOtherPagesBothStay) {
    const QString path = mirl::test::freshDir() + "/doc.tif";
    writeBilevelFile(path, {1, 2, 3, 4});
    TiffFile there(path);
    TiffFile here(path);
    there.deletePages(1);
    there.setAnnotations(1, marked("There"));
    there.save();
    here.setAnnotations(4, marked("Here"));
    here.save();
    EXPECT_EQ(pagesOf(path), (QList<Page>{{2}, {3}, {4}}));
    EXPECT_EQ(here.pageAfterSave(4), 3);
    EXPECT_EQ(here.pageAfterSave(3), 2);
    EXPECT_EQ(here.pageAfterSave(1), 0) << "deleted there";
    const TiffFile now(path);
    EXPECT_EQ(now.annotations(1), marked("There"));
    EXPECT_EQ(now.annotations(3), marked("Here"));

    // Marks on the same page from both: the second is refused.
    TiffFile one(path);
    TiffFile two(path);
    one.setAnnotations(1, marked("One"));
    one.save();
    two.setAnnotations(1, marked("Two"));
    EXPECT_EQ(saveError(two), err::ChangedElsewhere);
    EXPECT_EQ(TiffFile(path).annotations(1), marked("One"));
    // Marks written back as they were read are no change.
    TiffFile three(path);
    TiffFile four(path);
    three.rotatePage(2, 90);
    three.save();
    four.setAnnotations(1, four.annotations(1));
    EXPECT_EQ(saveError(four), 0);
    EXPECT_EQ(pagesOf(path), (QList<Page>{{2}, {3, true}, {4}}));

    // A file removed meanwhile is not brought back.
    TiffFile gone(path);
    gone.rotatePage(1, 90);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(saveError(gone), err::ChangedElsewhere);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SaveMerge, APageLeftAsItWasHereIsFoundWhereItWasChangedThere) {
    const QString path = mirl::test::freshDir() + "/doc.tif";
    writeBilevelFile(path, {1, 2, 3});
    TiffFile there(path);
    TiffFile here(path);
    there.rotatePage(3, 90);
    there.save();
    here.insertImage(1, bilevelPage(9));
    here.save();
    EXPECT_EQ(pagesOf(path), (QList<Page>{{9}, {1}, {2}, {3, true}}));
    EXPECT_EQ(here.pageAfterSave(4), 4) << "the page shown here, turned there";
}

// A working copy made of the stored file: what the user changed on the copy
// goes into the stored file as another window has left it.
TEST(SaveMerge, AWorkingCopysChangesGoIntoTheStoredFileAsItIsNow) {
    const QString dir = mirl::test::freshDir();
    const QString stored = dir + "/doc.tif";
    const QString copy = dir + "/copy.tif";
    writeBilevelFile(stored, {1, 2, 3});
    const TiffSnapshot seen = TiffFile(stored).snapshot();
    seen.copyTo(copy);
    EXPECT_EQ(fileBytes(copy), fileBytes(stored));
    EXPECT_FALSE(seen.changedOnDisk());
    {
        // Saved into the copy first, as a burn-in on a copy of a copy does.
        TiffFile c(copy);
        c.setAnnotations(2, marked("Copy"));
        c.save();
    }
    TiffFile other(stored);
    other.deletePages(1);
    other.save();
    EXPECT_TRUE(seen.changedOnDisk());

    TiffFile c(copy);
    c.rotatePage(3, 90);
    c.appendImage(bilevelPage(8));
    c.saveInto(seen);
    EXPECT_EQ(c.path(), stored);
    EXPECT_EQ(pagesOf(stored), (QList<Page>{{2}, {3, true}, {8}}));
    EXPECT_EQ(TiffFile(stored).annotations(1), marked("Copy"));

    // Refused: the copy's page was changed in the stored file meanwhile.
    const TiffSnapshot again = TiffFile(stored).snapshot();
    again.copyTo(copy);
    TiffFile turned(stored);
    turned.rotatePage(1, 90);
    turned.save();
    TiffFile c2(copy);
    c2.setAnnotations(1, marked("Late"));
    const QByteArray kept = fileBytes(stored);
    EXPECT_THROW(c2.saveInto(again), mirl::MirlError);
    EXPECT_EQ(fileBytes(stored), kept);
    EXPECT_EQ(c2.path(), copy) << "a refused save leaves the copy where it was";
}

// A window that read the file earlier finds the page it shows again in the
// file as another writer left it: by its content wherever it moved, else, when
// it was changed, in its place among the unchanged pages around it; a page
// that went, or whose place is no longer clear, is not found.
TEST(SaveMerge, APageShownEarlierIsFoundAgainByContentOrInItsPlace) {
    const QString dir = mirl::test::freshDir();
    const struct {
        const char* what;
        MergeEdit edit;
        int at;    // where page 2 of 1, 2, 3, 4 is now (0: gone)
        bool same; // found unchanged
    } cases[] = {
        {"another page turned", [](TiffFile& f) { f.rotatePage(1, 90); }, 2, true},
        {"page 1 deleted", [](TiffFile& f) { f.deletePages(1); }, 1, true},
        {"the pages reversed", [](TiffFile& f) { f.movePage(4, 1); f.movePage(4, 2); f.movePage(4, 3); }, 3, true},
        {"page 2 turned", [](TiffFile& f) { f.rotatePage(2, 90); }, 2, false},
        {"page 2 marked", [](TiffFile& f) { f.setAnnotations(2, marked("There")); }, 2, false},
        {"pages 2 and 3 turned", [](TiffFile& f) { f.rotatePage(2, 90); f.rotatePage(3, 90); }, 2, false},
        {"page 2 deleted", [](TiffFile& f) { f.deletePages(2); }, 0, false},
        {"page 2 turned, a page added before it",
         [](TiffFile& f) {
             f.rotatePage(2, 90);
             f.insertImage(2, bilevelPage(9));
         },
         0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir + QStringLiteral("/f%1.tif").arg(++n);
        writeBilevelFile(path, {1, 2, 3, 4});
        const TiffSnapshot seen = TiffFile(path).snapshot();
        TiffFile other(path);
        c.edit(other);
        other.save();
        bool same = !c.same;
        EXPECT_EQ(seen.pageIn(TiffFile(path).snapshot(), 2, &same), c.at);
        EXPECT_EQ(same, c.same);
    }
}

} // namespace
