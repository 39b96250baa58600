#include "platform/imaging/PageMerge.h"

#include <QHash>

#include <vector>

namespace mirl::imaging::detail {

namespace {

// Where each page of the file as read is now: its place in the file as it is
// (-1: gone, or its place is not clear) and whether it is there unchanged.
struct Located {
    QList<int> at;
    QList<bool> same;
};

Located locate(const QList<QByteArray>& base, const QList<QByteArray>& current) {
    const int nb = int(base.size());
    const int nc = int(current.size());
    Located l;
    l.at = pagesNowAt(base, current);
    l.same = QList<bool>(nb, false);
    QList<bool> taken(nc, false);
    for (int b = 0; b < nb; ++b)
        if (l.at[b] >= 0) {
            l.same[b] = true;
            taken[l.at[b]] = true;
        }
    // A run of pages not found unchanged lies between the nearest pages that
    // are: where as many pages differ there as the run holds, in the same
    // order, each was changed in place.
    for (int b = 0; b < nb;) {
        if (l.same[b]) {
            ++b;
            continue;
        }
        int end = b;
        while (end < nb && !l.same[end])
            ++end;
        const int beforeAt = b > 0 ? l.at[b - 1] : -1;
        const int afterAt = end < nb ? l.at[end] : nc;
        if (beforeAt < afterAt) { // else put in another order
            QList<int> differing;
            for (int c = beforeAt + 1; c < afterAt; ++c)
                if (!taken[c]) differing << c;
            if (differing.size() == end - b)
                for (int i = b; i < end; ++i)
                    l.at[i] = differing[i - b];
        }
        b = end;
    }
    return l;
}

// Which of the writer's pages stands for which page as read. A second use of
// one page counts as an added page.
struct Pairing {
    std::vector<int> ourOf;  // per page as read: the writer's page, -1 when it deleted it
    std::vector<int> origin; // per page of the writer: the page as read, -1 when added
};

QString pairOurPages(int nb, const QList<OurPage>& ours, Pairing& p) {
    const int no = int(ours.size());
    p.ourOf.assign(size_t(nb), -1);
    p.origin.assign(size_t(no), -1);
    int last = -1;
    for (int k = 0; k < no; ++k) {
        const int o = ours[k].origin;
        if (o < 0 || o >= nb || p.ourOf[size_t(o)] >= 0) continue;
        if (o < last) return QStringLiteral("its pages were put in another order");
        last = o;
        p.ourOf[size_t(o)] = k;
        p.origin[size_t(k)] = o;
    }
    return {};
}

// What goes at each page of the file as it is now.
struct Slot {
    bool removed = false;
    int ours = -1;     // the writer's page in its place
    QList<int> before; // the writer's added pages that go before it
};

struct Places {
    std::vector<Slot> byPage;
    QList<int> tail; // the writer's pages added after the last
};

// The writer's deletions and changes onto the pages that are still there as
// they were; a page changed or deleted there as well is a conflict.
QString placeEdits(const QList<QByteArray>& base, const QList<OurPage>& ours, const Pairing& p,
                   const Located& l, Places& places) {
    for (int b = 0; b < int(base.size()); ++b) {
        const int k = p.ourOf[size_t(b)];
        const int c = l.same[b] ? l.at[b] : -1;
        if (k < 0) {
            if (c < 0) return QStringLiteral("page %1, deleted here, was changed or deleted there").arg(b + 1);
            places.byPage[size_t(c)].removed = true;
        } else if (ours[k].print != base[b]) {
            if (c < 0) return QStringLiteral("page %1, changed here, was changed or deleted there").arg(b + 1);
            places.byPage[size_t(c)].ours = k;
        }
    }
    return {};
}

// Added pages go beside the pages they were put beside: before the page that
// followed them, wherever it is now and whether or not it was changed in
// place there; when that page went, right after the page before them. When
// neither is found, they go between the nearest pages around them that are,
// as long as no page lies between those now (one that does might be either
// neighbour, changed: a conflict). Pages added after the last page are
// appended, after whatever was appended there.
QString placeAddedPages(int nc, const Pairing& p, const Located& l, Places& places) {
    const int no = int(p.origin.size());
    const auto foundAt = [&](int k) { return p.origin[size_t(k)] >= 0 ? l.at[p.origin[size_t(k)]] : -1; };
    const auto goBefore = [&](int c, const QList<int>& run) {
        if (c < nc)
            places.byPage[size_t(c)].before += run;
        else
            places.tail += run;
    };
    for (int k = 0; k < no;) {
        if (p.origin[size_t(k)] >= 0) {
            ++k;
            continue;
        }
        int end = k;
        while (end < no && p.origin[size_t(end)] < 0)
            ++end;
        QList<int> run;
        for (int i = k; i < end; ++i)
            run.append(i);
        const int next = end < no ? foundAt(end) : -1;
        const int prev = k > 0 ? foundAt(k - 1) : -1;
        if (end == no) {
            places.tail += run;
        } else if (next >= 0) {
            goBefore(next, run);
        } else if (prev >= 0) {
            goBefore(prev + 1, run);
        } else if (k == 0) {
            goBefore(0, run); // before everything, so before the page that followed
        } else {
            int left = -1, right = nc;
            for (int j = k - 1; j >= 0 && left < 0; --j)
                left = foundAt(j);
            for (int j = end; j < no && right == nc; ++j)
                if (foundAt(j) >= 0) right = foundAt(j);
            if (right != left + 1)
                return QStringLiteral("the pages beside those added here were changed or deleted there");
            goBefore(right, run);
        }
        k = end;
    }
    return {};
}

// The pages of the result, and where each of the writer's pages went: a page
// it left as it was is theirs, wherever it is now (changed in place there
// too).
void assemble(const Places& places, const Pairing& p, const Located& l, const QList<OurPage>& ours,
              const QList<QByteArray>& base, MergePlan& plan) {
    const int nc = int(places.byPage.size());
    plan.ourPageAt = QList<int>(ours.size(), -1);
    QList<int> theirsAt(nc, -1);
    const auto addOurs = [&](int k) {
        plan.ourPageAt[k] = int(plan.pages.size());
        plan.pages.append(MergeStep{true, k});
    };
    for (int c = 0; c < nc; ++c) {
        const Slot& s = places.byPage[size_t(c)];
        for (int k : s.before)
            addOurs(k);
        if (s.removed) continue;
        if (s.ours >= 0) {
            addOurs(s.ours);
        } else {
            theirsAt[c] = int(plan.pages.size());
            plan.pages.append(MergeStep{false, c});
        }
    }
    for (int k : places.tail)
        addOurs(k);
    for (int b = 0; b < int(base.size()); ++b) {
        const int k = p.ourOf[size_t(b)];
        if (k >= 0 && plan.ourPageAt[k] < 0 && ours[k].print == base[b] && l.at[b] >= 0)
            plan.ourPageAt[k] = theirsAt[l.at[b]];
    }
}

} // namespace

QList<int> pagesNowAt(const QList<QByteArray>& base, const QList<QByteArray>& current) {
    QHash<QByteArray, QList<int>> where;
    for (int c = 0; c < current.size(); ++c)
        where[current[c]].append(c);
    QList<int> nowAt(base.size(), -1);
    for (int b = 0; b < base.size(); ++b) {
        QList<int>& list = where[base[b]];
        if (!list.isEmpty()) nowAt[b] = list.takeFirst();
    }
    return nowAt;
}

int pageNowAt(const QList<QByteArray>& base, const QList<QByteArray>& current, int b, bool* same) {
    if (same) *same = false;
    if (b < 0 || b >= base.size()) return -1;
    const Located l = locate(base, current);
    if (same) *same = l.same[b];
    return l.at[b];
}

MergePlan planMerge(const QList<QByteArray>& base, const QList<OurPage>& ours,
                    const QList<QByteArray>& current) {
    MergePlan plan;
    const Located l = locate(base, current);
    Pairing pairing;
    Places places;
    places.byPage.resize(size_t(current.size()));
    plan.conflict = pairOurPages(int(base.size()), ours, pairing);
    if (plan.conflict.isEmpty()) plan.conflict = placeEdits(base, ours, pairing, l, places);
    if (plan.conflict.isEmpty()) plan.conflict = placeAddedPages(int(current.size()), pairing, l, places);
    if (!plan.conflict.isEmpty()) return plan;
    assemble(places, pairing, l, ours, base, plan);
    if (plan.pages.isEmpty()) plan.conflict = QStringLiteral("no page would be left");
    return plan;
}

} // namespace mirl::imaging::detail
