// Sorting the pages of one scan or import into documents by their file sizes.

#include "batch/PageSplit.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace mirl::batch;

namespace {

constexpr qint64 T = 1000;  // threshold of most rows
constexpr qint64 C = T + 1; // content: one byte more than the threshold
constexpr qint64 B = T;     // blank: exactly the threshold

struct Case {
    const char* name;
    bool separate;
    qint64 nextDocNum;
    bool lastDocPresent;
    QList<qint64> sizes;
    // Documents as "Doc3{0000001A,0000001B}"; "+" marks pages added to the
    // tree's last document instead of a new one.
    QString documents;
    qint64 nextDocAfter;
    QString blanks;
    qint64 threshold = T;
    qint64 first = 26; // page number of the first page
};

QString describe(const SplitPlan& plan) {
    QStringList docs;
    for (const PlannedDocument& d : plan.documents) {
        QStringList pages;
        for (qint64 p : d.pages)
            pages << pageName(p);
        docs << QStringLiteral("%1Doc%2{%3}").arg(d.isNew ? "" : "+").arg(d.number).arg(pages.join(','));
    }
    return docs.join(' ');
}

QString pageNames(const QList<qint64>& numbers) {
    QStringList out;
    for (qint64 n : numbers)
        out << pageName(n);
    return out.join(' ');
}

// clang-format off
const Case kCases[] = {
    // name, separate, NextDocNum, last document in the tree, page sizes,
    //     documents made, NextDocNum after, blank pages [, threshold, first page]
    {"worked example", true, 3, true, {C, C, B, C, B},
        "Doc3{0000001A,0000001B} Doc4{0000001D}", 5, "0000001C 0000001E"},
    {"threshold itself is blank, one byte more is content", true, 1, false, {B, C},
        "Doc1{0000001B}", 2, "0000001A"},
    {"threshold 0: every page with bytes is content", true, 1, false, {1, 5},
        "Doc1{0000001A,0000001B}", 2, "", 0},
    {"two documents of two pages", true, 1, false, {C, C, B, C, C},
        "Doc1{0000001A,0000001B} Doc2{0000001D,0000001E}", 3, "0000001C"},
    {"blanks in a row start one document", true, 1, false, {C, B, B, C},
        "Doc1{0000001A} Doc2{0000001D}", 3, "0000001B 0000001C"},
    {"leading blanks make no empty document", true, 2, true, {B, B, C},
        "Doc2{0000001C}", 3, "0000001A 0000001B"},
    {"a trailing blank's document is given back", true, 1, false, {C, B},
        "Doc1{0000001A}", 2, "0000001B"},
    {"only blanks", true, 3, true, {B, B},
        "", 3, "0000001A 0000001B"},
    {"empty input", true, 3, true, {},
        "", 3, ""},
    {"not separated, first run", false, 1, false, {C, B, C},
        "Doc1{0000001A,0000001C}", 2, "0000001B"},
    {"not separated, a later run continues the last document", false, 4, true, {C, B, C},
        "+Doc3{0000001A,0000001C}", 4, "0000001B"},
    {"not separated, last document removed by the user", false, 4, false, {C},
        "Doc4{0000001A}", 5, ""},
    {"not separated, empty first run", false, 1, false, {},
        "", 1, ""},
    {"not separated, only blanks", false, 4, true, {B},
        "", 4, "0000001A"},
    {"no 16-bit limits", true, 32768, false, {C, B, C},
        "Doc32768{7FFFFFFF} Doc32769{80000001}", 32770, "80000000", T, 2147483647},
};
// clang-format on

} // namespace

TEST(PageSplit, PagesSortIntoDocumentsBySize) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QList<SplitPage> pages;
        for (qsizetype i = 0; i < c.sizes.size(); ++i)
            pages.append(SplitPage{c.first + i, c.sizes[i]});
        const SplitPlan plan =
            planSplit(pages, SplitRules{c.threshold, c.separate}, TreeState{c.nextDocNum, c.lastDocPresent});
        EXPECT_EQ(describe(plan).toStdString(), c.documents.toStdString());
        EXPECT_EQ(plan.nextDocNum, c.nextDocAfter);
        EXPECT_EQ(pageNames(plan.blanks).toStdString(), c.blanks.toStdString());
    }
}
