// The page document without a window: the file it read, the page, the marks
// not yet saved, and the save that replaces only the file it read.

#include "platform/imaging/PageDocument.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <utility>

using namespace mirl;
using imaging::Mark;
using imaging::MarkKind;
using imaging::PageDocument;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

Mark box(const QRect& r) {
    Mark m;
    m.kind = MarkKind::FilledRect;
    m.rect = r;
    m.color = Qt::black;
    m.fillColor = Qt::black;
    return m;
}

// Another file put in the place of `path` (a new inode under the same name).
void replaceWith(const QString& path, const QList<int>& ids) {
    const QString other = path + QStringLiteral(".new");
    test::writePages(other, ids);
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
}

// What a view of the document hears, in order.
struct Heard {
    explicit Heard(PageDocument& doc) {
        QObject::connect(&doc, &PageDocument::pageRead, [this](int page, int count) {
            said << QStringLiteral("read %1/%2").arg(page).arg(count);
        });
        QObject::connect(&doc, &PageDocument::pageEdited, [this] { said << QStringLiteral("edited"); });
        QObject::connect(&doc, &PageDocument::closed, [this](bool was) {
            said << (was ? QStringLiteral("closed") : QStringLiteral("closed, nothing read"));
        });
        QObject::connect(&doc, &PageDocument::saveRefused, [this] { said << QStringLiteral("refused"); });
        QObject::connect(&doc, &PageDocument::reloadedFromDisk,
                         [this] { said << QStringLiteral("reloaded"); });
    }
    QStringList take() { return std::exchange(said, {}); }
    QStringList said;
};

class PageDocumentTest : public ::testing::Test {
protected:
    QString file(const QList<int>& ids, const QString& name = QStringLiteral("p.tif")) {
        const QString path = dir + QLatin1Char('/') + name;
        test::writePages(path, ids);
        return path;
    }
    int width() const { return doc.file().pageInfo(doc.page()).width; }

    QString dir = test::freshDir(QStringLiteral("document"));
    PageDocument doc;
    Heard heard{doc};
};

} // namespace

// Setting the file reads nothing; open() reads the file as it is on disk at
// the page asked for (the last when it has fewer); a file its caller opened
// is read from that opening, whatever its name leads to by then.
TEST_F(PageDocumentTest, OpensAndTurnsThePagesOfTheFileAsItIsOnDisk) {
    const QString path = file({1, 2, 3});
    doc.setImage(path);
    EXPECT_FALSE(doc.isOpen());
    EXPECT_EQ(doc.fileType(), 0);
    doc.setPage(2);
    doc.open();
    EXPECT_TRUE(doc.isOpen());
    EXPECT_EQ(doc.fileType(), imaging::kFileTypeTiff);
    EXPECT_EQ(doc.pageCount(), 3);
    EXPECT_EQ(width(), 102);
    doc.setPage(3);
    doc.open();
    EXPECT_EQ(width(), 103);
    EXPECT_EQ(heard.take(), (QStringList{QStringLiteral("read 2/3"), QStringLiteral("read 3/3")}));

    test::writePages(path, {7, 8});
    doc.open();
    EXPECT_EQ(doc.page(), 2) << "a page past the end reads the last";
    EXPECT_EQ(width(), 108);
    EXPECT_THROW(doc.setPage(0), MirlError);

    // Opened by its caller, then another file put under its name.
    const FileAt at = filemodes::heldFileAt(path);
    const OpenedFilePtr opened = OpenedFile::open(at);
    ASSERT_TRUE(opened);
    replaceWith(path, {9});
    doc.setImage(at, opened->fd());
    doc.setPage(1);
    doc.open();
    EXPECT_EQ(doc.pageCount(), 2) << "the file that was opened, not its name's";
    EXPECT_EQ(width(), 107);
    EXPECT_TRUE(doc.snapshot().isFile(*opened));

    doc.close();
    EXPECT_FALSE(doc.isOpen());
    EXPECT_TRUE(doc.snapshot().isNull());
    EXPECT_EQ(doc.image(), path) << "the file stays set";
    heard.take();
    doc.setImage(QString());
    EXPECT_EQ(heard.take(), QStringList{QStringLiteral("closed, nothing read")});

    doc.setImage(dir + QStringLiteral("/missing.tif"));
    try {
        doc.open();
        ADD_FAILURE() << "a missing file must not open";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), mirl::err::FileNotFound);
    }
}

// Marks and turns live in the document until it is saved or read again; a
// save writes them into the page shown and keeps the other pages.
TEST_F(PageDocumentTest, MarksAndTurnsStayUnsavedUntilSaved) {
    const QString path = file({200, 2});
    doc.setImage(path);
    doc.open();
    EXPECT_THROW(PageDocument().addMark(QStringLiteral("A"), box({1, 1, 5, 5})), MirlError) << "nothing read";

    doc.addMark(QStringLiteral("Review"), box({5, 5, 20, 10}));
    doc.addMark(QStringLiteral("Other"), box({40, 5, 20, 10}));
    EXPECT_TRUE(doc.isModified());
    ASSERT_EQ(doc.annotationGroupCount(), 2);
    EXPECT_EQ(doc.annotationGroup(0), QStringLiteral("Review"));
    doc.open();
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.annotationGroupCount(), 0) << "read again: marks never saved are gone";

    doc.addMark(QStringLiteral("Review"), box({5, 5, 20, 10}));
    doc.addMark(QStringLiteral("Other"), box({40, 5, 20, 10}));
    EXPECT_TRUE(doc.deleteAnnotationGroup(QStringLiteral("other")));
    EXPECT_FALSE(doc.deleteAnnotationGroup(QStringLiteral("other")));
    doc.rotate(90);
    EXPECT_EQ(width(), 150);
    heard.take();
    doc.save();
    EXPECT_FALSE(doc.isModified());
    const imaging::TiffFile saved(path);
    EXPECT_EQ(saved.pageCount(), 2);
    EXPECT_EQ(saved.pageInfo(1).width, 150);
    ASSERT_EQ(saved.annotations(1).groupCount(), 1);
    EXPECT_EQ(saved.annotations(1).groupName(0), QStringLiteral("Review"));

    doc.addMark(QStringLiteral("More"), box({1, 1, 5, 5}));
    doc.deleteMarks({{0, 0}, {1, 0}});
    EXPECT_EQ(doc.annotationGroupCount(), 0) << "groups left without marks go";
    doc.addMark(QStringLiteral("Burn"), box({20, 20, 20, 20}));
    doc.burnIn();
    EXPECT_EQ(doc.annotationGroupCount(), 0);
    EXPECT_EQ(heard.take(), QStringList{QStringLiteral("edited")});
    doc.save();
    EXPECT_EQ(imaging::TiffFile(path).readPage(1).pixelIndex(30, 30), 1) << "burned into the pixels";
}

// A save refused because another file was put in the place of the one read:
// nothing is written; the file now there is read, or, when it cannot be
// read, nothing is shown. A file deleted meanwhile is said to be.
TEST_F(PageDocumentTest, ASaveIsRefusedForAFileReplacedSinceItWasRead) {
    const QString path = file({1, 2});
    doc.setImage(filemodes::heldFileAt(path));
    doc.open();
    heard.take();

    doc.addMark(QStringLiteral("Mine"), box({5, 5, 10, 10}));
    replaceWith(path, {5, 6});
    const QByteArray other = bytesOf(path);
    try {
        doc.save();
        ADD_FAILURE() << "saved over a file put in its place";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), imaging::err::ChangedElsewhere);
    }
    EXPECT_EQ(bytesOf(path), other);
    EXPECT_TRUE(doc.isOpen());
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(width(), 105) << "the file now there";
    EXPECT_EQ(heard.take(), (QStringList{QStringLiteral("read 1/2"), QStringLiteral("refused"),
                                         QStringLiteral("reloaded")}));

    // Replaced each time the save was about to put its file in place (it
    // gives up after a number of tries), the last time by one that cannot be
    // read: nothing is shown.
    doc.addMark(QStringLiteral("Mine"), box({5, 5, 10, 10}));
    const QByteArray same = bytesOf(path);
    int swaps = 0;
    bool junk = false;
    imaging::TiffFile::setBeforeRenameHook([&](const QString&) {
        if (junk) return;
        const QString next = path + QStringLiteral(".next");
        {
            QFile f(next);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            junk = ++swaps > 20;
            f.write(junk ? QByteArray("not a page file") : same);
        }
        ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    });
    try {
        doc.save();
        ADD_FAILURE() << "saved over a file put in its place";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), imaging::err::ChangedElsewhere);
        EXPECT_TRUE(e.description().contains(QStringLiteral("was replaced since it was shown")))
            << e.description().toStdString();
    }
    imaging::TiffFile::setBeforeRenameHook(nullptr);
    EXPECT_TRUE(junk);
    EXPECT_EQ(bytesOf(path), QByteArray("not a page file"));
    EXPECT_FALSE(doc.isOpen()) << "a refused save leaves nothing of the old file shown";
    EXPECT_EQ(heard.take(), (QStringList{QStringLiteral("closed"), QStringLiteral("refused")}));

    // Deleted meanwhile.
    test::writePages(path, {3});
    doc.open();
    doc.addMark(QStringLiteral("Mine"), box({5, 5, 10, 10}));
    ASSERT_TRUE(QFile::remove(path));
    try {
        doc.save();
        ADD_FAILURE() << "a save into a deleted document";
    } catch (const MirlError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("The document was deleted")));
    }
    EXPECT_FALSE(QFile::exists(path));
}

// One document shown by two views of a window: whatever the document reads
// again, refuses or loses, each view shows, whichever of them the user was
// working in.
TEST_F(PageDocumentTest, TwoViewsOfTheDocumentBothShowTheFileAsItIsOnDisk) {
    using imageview::PageView;
    enum class Then { Clicked, Saved };
    struct Case {
        const char* name;
        // What another window or station does to the file meanwhile.
        std::function<void(const QString& path)> elsewhere;
        // Then the user clicks the second view, or saves a mark drawn in the first.
        Then then;
        // The size of the page both show afterwards (0 x 0: none).
        QSize shown;
        int pageCount;
    };
    const Case cases[] = {
        {"the page turned and saved elsewhere: read again",
         [](const QString& path) {
             imaging::TiffFile other(path);
             other.rotatePage(1, 90);
             other.save();
         },
         Then::Clicked, QSize(150, 101), 2},
        {"another file put in its place: the save is refused",
         [](const QString& path) {
             replaceWith(path, {5, 6});
         },
         Then::Saved, QSize(105, 150), 2},
        {"the file deleted elsewhere", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
         Then::Clicked, QSize(0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file({1, 2}, QStringLiteral("%1.tif").arg(&c - cases));
        PageDocument document;
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        PageView* views[] = {new PageView(document, &window), new PageView(document, &window)};
        QList<std::shared_ptr<QSignalSpy>> drawn, cleared;
        for (PageView* v : views) {
            layout->addWidget(v);
            drawn << std::make_shared<QSignalSpy>(v, &PageView::pageDisplayed);
            cleared << std::make_shared<QSignalSpy>(v, &PageView::displayCleared);
        }
        window.resize(600, 300);
        window.show();
        document.setImage(filemodes::heldFileAt(path));
        document.open();
        for (PageView* v : views)
            ASSERT_EQ(QSize(v->imageWidth(), v->imageHeight()), QSize(101, 150));
        QSignalSpy refused(&document, &PageDocument::saveRefused);

        PageView& first = *views[0];
        if (c.then == Then::Saved) {
            first.setTool(PageView::FilledRectTool);
            test::user::drawWithMouse(first.viewport(), first.toViewport(QPointF(10, 10)).toPoint(),
                                      first.toViewport(QPointF(40, 30)).toPoint());
            ASSERT_TRUE(document.isModified());
        }
        c.elsewhere(path);
        for (auto& spy : drawn + cleared)
            spy->clear();
        if (c.then == Then::Clicked) {
            test::user::click(views[1]->viewport());
        } else {
            try {
                document.save();
                ADD_FAILURE() << "saved over another file";
            } catch (const MirlError& e) {
                EXPECT_EQ(e.number(), imaging::err::ChangedElsewhere);
            }
            EXPECT_EQ(refused.count(), 1);
            EXPECT_EQ(document.marks().groupCount(), 0) << "the mark that could not be saved is gone";
        }

        EXPECT_EQ(document.isOpen(), !c.shown.isEmpty());
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "the first view" : "the second view");
            const PageView& v = *views[i];
            EXPECT_EQ(QSize(v.imageWidth(), v.imageHeight()), c.shown);
            if (c.shown.isEmpty()) {
                EXPECT_EQ(cleared[i]->count(), 1);
                EXPECT_EQ(drawn[i]->count(), 0);
            } else {
                ASSERT_EQ(drawn[i]->count(), 1);
                EXPECT_EQ(drawn[i]->at(0), (QList<QVariant>{1, c.pageCount}));
            }
        }
    }
}

// Run in a mount namespace of its own, where MIRL_MEMORY_A and MIRL_MEMORY_B
// are each a fresh file system in memory: the first file made in each has
// the same inode number, and only the device tells them apart.
TEST(PageDocumentChild, DISABLED_TwoFileSystems) {
    const QString a = qEnvironmentVariable("MIRL_MEMORY_A") + QStringLiteral("/p.tif");
    const QString b = qEnvironmentVariable("MIRL_MEMORY_B") + QStringLiteral("/p.tif");
    test::writePages(a, {1});
    test::writePages(b, {2});
    const OpenedFilePtr inA = OpenedFile::open(filemodes::heldFileAt(a));
    const OpenedFilePtr inB = OpenedFile::open(filemodes::heldFileAt(b));
    ASSERT_TRUE(inA && inB);
    ASSERT_EQ(inA->inode(), inB->inode());
    ASSERT_NE(inA->device(), inB->device());
    PageDocument doc;
    doc.setImage(a);
    doc.open();
    EXPECT_TRUE(doc.snapshot().isFile(*inA));
    EXPECT_FALSE(doc.snapshot().isFile(*inB));
}

// A file of another file system is another file, whatever its inode number
// (a store's share mounted again, another disk's folder put in the place of
// one): the document does not take it for the file it read.
TEST(PageDocument, AFileOfAnotherFileSystemIsNotTheOneRead) {
    if (::geteuid() != 0 ||
        QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0) {
        if (test::runningUnderCi()) FAIL() << "no mount namespace to be had";
        GTEST_SKIP() << "a mount needs root";
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIRL_MEMORY_A"), test::freshDir(QStringLiteral("memoryA")));
    env.insert(QStringLiteral("MIRL_MEMORY_B"), test::freshDir(QStringLiteral("memoryB")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=1m none \"$MIRL_MEMORY_A\" && "
                                "mount -t tmpfs -o size=1m none \"$MIRL_MEMORY_B\" && exec \"$@\""),
                 QStringLiteral("sh"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PageDocumentChild.DISABLED_TwoFileSystems")});
    ASSERT_TRUE(child.waitForFinished(mirl::test::msLeft()));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
