// The operator's edits of the scanning station's document tree, as a table
// over one small tree.

#include "batch/BatchTree.h"

#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

using mirl::batch::BatchTree;

namespace {

// Renders each document as DocN{pages} with its page names comma-joined and documents
// space-separated in tree order; an emptied document stays visible as DocN{}, and a cleared tree
// renders as the empty string, which is what each case's after string is compared with.
QString describeTree(const BatchTree& tree) {
    QStringList docs;
    for (const auto& d : tree.documents())
        docs << QStringLiteral("Doc%1{%2}").arg(d.number).arg(d.pages.join(','));
    return docs.join(' ');
}

// Doc1{A,B,C} Doc2{D,E} Doc3{F}
BatchTree sample() {
    // Built anew for every case so that no edit carries into the next. The cases name a page in
    // movePage with an F before its letter (FD is page D), a document as Doc plus its number and
    // the top as Root; appendPages, pageToNewDocument, splitAt and removePage take the bare
    // letter.
    BatchTree t;
    t.addDocument(1);
    for (const char* p : {"A", "B", "C"})
        t.addPage(1, QString::fromLatin1(p));
    t.addDocument(2);
    for (const char* p : {"D", "E"})
        t.addPage(2, QString::fromLatin1(p));
    t.addDocument(3);
    t.addPage(3, QStringLiteral("F"));
    return t;
}

// Equals describeTree(sample()); every case expecting false expects this too, so a refused edit
// must leave the tree exactly as built.
const QString kUnchanged = QStringLiteral("Doc1{A,B,C} Doc2{D,E} Doc3{F}");

// One row of the table: edit performs the change and returns the tree's answer, applied is the
// answer expected, and after is the expected rendering.
struct TreeCase {
    const char* name;
    std::function<bool(BatchTree&)> edit;
    bool applied;
    QString after;
};

} // namespace

TEST(TreeEdit, EditsFollowTheDropAndMenuRules) {
    // Wraps a movePage call so a row reads as move(page, target); the literals are held in the
    // lambda as pointers and turned into QStrings only when the edit runs.
    const auto move = [](const char* page, const char* target) {
        return
            [=](BatchTree& t) { return t.movePage(QString::fromLatin1(page), QString::fromLatin1(target)); };
    };
    // The page list is captured by value, so each row keeps its own copy.
    const auto append = [](QStringList pages, const char* target) {
        return [=](BatchTree& t) { return t.appendPages(pages, QString::fromLatin1(target)); };
    };
    // clang-format off
    const TreeCase cases[] = {
        // Dragging a page in the tree.
        {"onto a page of another document: just before it", move("FD", "FB"), true,
            "Doc1{A,D,B,C} Doc2{E} Doc3{F}"},
        {"onto another document: first in it", move("FA", "Doc2"), true,
            "Doc1{B,C} Doc2{A,D,E} Doc3{F}"},
        {"onto its own document: first in it", move("FC", "Doc1"), true,
            "Doc1{C,A,B} Doc2{D,E} Doc3{F}"},
        {"onto a page of its own document", move("FC", "FA"), true,
            "Doc1{C,A,B} Doc2{D,E} Doc3{F}"},
        {"onto the page it precedes: same place", move("FA", "FB"), true, kUnchanged},
        {"a document's last page leaves: the document goes", move("FF", "FE"), true,
            "Doc1{A,B,C} Doc2{D,F,E}"},
        {"the only page onto its own document keeps its place", move("FF", "Doc3"), false, kUnchanged},
        {"onto itself", move("FA", "FA"), false, kUnchanged},
        {"onto the root", move("FA", "Root"), false, kUnchanged},
        {"onto nothing known", move("FA", "Doc9"), false, kUnchanged},
        {"a document is not dragged", move("Doc1", "FD"), false, kUnchanged},
        {"the root is not dragged", move("Root", "FD"), false, kUnchanged},
        // Pages of the list dropped on the tree.
        {"list pages onto a document: at its end, in list order", append({"C", "A"}, "Doc2"), true,
            "Doc1{B} Doc2{D,E,C,A} Doc3{F}"},
        {"list pages onto a page: at the end of that page's document", append({"D"}, "FA"), true,
            "Doc1{A,B,C,D} Doc2{E} Doc3{F}"},
        {"list pages onto their own document: to its end", append({"A"}, "Doc1"), true,
            "Doc1{B,C,A} Doc2{D,E} Doc3{F}"},
        {"a document emptied through the list stays", append({"F"}, "Doc1"), true,
            "Doc1{A,B,C,F} Doc2{D,E} Doc3{}"},
        {"list pages onto the root", append({"A"}, "Root"), false, kUnchanged},
        // Create Document and Split.
        {"Create Document: the page alone in a new last document",
            [](BatchTree& t) { return t.pageToNewDocument("B", 4); }, true,
            "Doc1{A,C} Doc2{D,E} Doc3{F} Doc4{B}"},
        {"Create Document on a document's only page leaves it empty",
            [](BatchTree& t) { return t.pageToNewDocument("F", 4); }, true,
            "Doc1{A,B,C} Doc2{D,E} Doc3{} Doc4{F}"},
        {"Create Document on no page", [](BatchTree& t) { return t.pageToNewDocument("Doc1", 4); }, false,
            kUnchanged},
        {"Split: the page and those after it", [](BatchTree& t) { return t.splitAt("B", 4); }, true,
            "Doc1{A} Doc2{D,E} Doc3{F} Doc4{B,C}"},
        {"Split at the first page leaves the document empty", [](BatchTree& t) { return t.splitAt("A", 4); },
            true, "Doc1{} Doc2{D,E} Doc3{F} Doc4{A,B,C}"},
        {"Split at the last page", [](BatchTree& t) { return t.splitAt("C", 4); }, true,
            "Doc1{A,B} Doc2{D,E} Doc3{F} Doc4{C}"},
        {"Split on no page", [](BatchTree& t) { return t.splitAt("Root", 4); }, false, kUnchanged},
        // Delete.
        {"Delete a page: its document stays", [](BatchTree& t) { return t.removePage("F"); }, true,
            "Doc1{A,B,C} Doc2{D,E} Doc3{}"},
        {"Delete a document with its pages", [](BatchTree& t) { return t.removeDocument(2); }, true,
            "Doc1{A,B,C} Doc3{F}"},
        {"Delete the root", [](BatchTree& t) { t.clear(); return true; }, true, ""},
    };
    // clang-format on
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BatchTree t = sample();
        // The return value is checked apart from the rendering because a move onto the page it
        // already precedes applies yet leaves kUnchanged. For the first row, FD onto FB takes D
        // out of Doc2 and puts it just before B: Doc1{A,D,B,C} Doc2{E} Doc3{F}.
        EXPECT_EQ(c.edit(t), c.applied);
        EXPECT_EQ(describeTree(t).toStdString(), c.after.toStdString());
    }
}
