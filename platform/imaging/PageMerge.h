#pragma once
// How a save applies one writer's page edits to a page file that someone
// else saved meanwhile (internal to the imaging layer). Pages are told apart
// by their content ("prints"): a page nobody touched keeps its coded data
// byte for byte through every save, so it is found again wherever it moved.

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirl::imaging::detail {

// A page of the writer's file: which page of the file as read it stands for
// (-1: a page it added) and its print now.
struct OurPage {
    int origin = -1;
    QByteArray print;
};

// A page of the result: one of the writer's pages, or one of the file as it
// is now.
struct MergeStep {
    bool ours = false;
    int index = 0;
};

struct MergePlan {
    QList<MergeStep> pages;
    // For each of the writer's pages, its place in `pages` (-1: not there);
    // a page it left as it was is at the page that stands for it now, also
    // when that one was changed in place.
    QList<int> ourPageAt;
    // Why the edits cannot apply; empty when they can.
    QString conflict;
};

// Where each page of `base` is in `current`: its index there, -1 when no
// page there has its print. Equal prints pair in order, so a page that
// occurs twice maps to its own occurrence.
QList<int> pagesNowAt(const QList<QByteArray>& base, const QList<QByteArray>& current);

// Where base page `b` is in `current`: by its print (`same` set), else, when
// it was changed in place (turned, marked), the page in its place: between
// the nearest unchanged pages around it, where as many pages differ as
// before, in the same order. -1 when it is gone (deleted, or pages were
// added or removed around it so that its place is not clear).
int pageNowAt(const QList<QByteArray>& base, const QList<QByteArray>& current, int b, bool* same);

// `base`: prints of the file as the writer read it; `ours`: the writer's
// pages; `current`: prints of the file as it is now. The writer's changed
// pages replace theirs, its deletions remove theirs, its added pages go in
// beside the pages they were put beside: before the page they preceded,
// also when that page was changed in place there; after the page they
// followed when the one they preceded went; after the last page when none
// followed. Everything else is the file as it is now. A changed or deleted
// page that the file no longer holds as it was is a conflict, and so are
// added pages whose neighbours both went or lost their place.
MergePlan planMerge(const QList<QByteArray>& base, const QList<OurPage>& ours,
                    const QList<QByteArray>& current);

} // namespace mirl::imaging::detail
