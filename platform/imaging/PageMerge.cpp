#include "platform/imaging/PageMerge.h"

#include <QHash>

#include <vector>

namespace mirl::imaging::detail {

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
    const QList<int> nowAt = pagesNowAt(base, current);
    if (nowAt[b] >= 0) {
        if (same) *same = true;
        return nowAt[b];
    }
    // The unchanged pages around it, before and after.
    int before = -1, beforeAt = -1;
    for (int p = b - 1; p >= 0 && before < 0; --p)
        if (nowAt[p] >= 0) {
            before = p;
            beforeAt = nowAt[p];
        }
    int after = int(base.size()), afterAt = int(current.size());
    for (int q = b + 1; q < base.size() && after == int(base.size()); ++q)
        if (nowAt[q] >= 0) {
            after = q;
            afterAt = nowAt[q];
        }
    if (beforeAt >= afterAt) return -1; // put in another order
    QList<bool> taken(current.size(), false);
    for (int c : nowAt)
        if (c >= 0) taken[c] = true;
    QList<int> differing;
    for (int c = beforeAt + 1; c < afterAt; ++c)
        if (!taken[c]) differing << c;
    if (differing.size() != after - before - 1) return -1;
    return differing[b - before - 1];
}

MergePlan planMerge(const QList<QByteArray>& base, const QList<OurPage>& ours,
                    const QList<QByteArray>& current) {
    MergePlan plan;
    const int nb = int(base.size());
    const int nc = int(current.size());
    const int no = int(ours.size());

    const QList<int> nowAt = pagesNowAt(base, current);

    // Which of our pages stands for which base page; a second use of one
    // counts as an added page.
    std::vector<int> ourOf(size_t(nb), -1);
    std::vector<int> origin(size_t(no), -1);
    int last = -1;
    for (int k = 0; k < no; ++k) {
        const int o = ours[k].origin;
        if (o < 0 || o >= nb || ourOf[size_t(o)] >= 0) continue;
        if (o < last) {
            plan.conflict = QStringLiteral("its pages were put in another order");
            return plan;
        }
        last = o;
        ourOf[size_t(o)] = k;
        origin[size_t(k)] = o;
    }

    struct Slot {
        bool removed = false;
        int ours = -1;     // our page in its place
        QList<int> before; // our added pages that go before it
    };
    std::vector<Slot> places(static_cast<size_t>(nc));
    QList<int> tail;

    for (int b = 0; b < nb; ++b) {
        const int k = ourOf[size_t(b)];
        const int c = nowAt[b];
        if (k < 0) {
            if (c < 0) {
                plan.conflict =
                    QStringLiteral("page %1, deleted here, was changed or deleted there").arg(b + 1);
                return plan;
            }
            places[size_t(c)].removed = true;
        } else if (ours[k].print != base[b]) {
            if (c < 0) {
                plan.conflict =
                    QStringLiteral("page %1, changed here, was changed or deleted there").arg(b + 1);
                return plan;
            }
            places[size_t(c)].ours = k;
        }
    }

    // Added pages go before the next page of ours that is still there, else
    // after the last one before them that is, else at the end.
    for (int k = 0; k < no;) {
        if (origin[size_t(k)] >= 0) {
            ++k;
            continue;
        }
        int end = k;
        while (end < no && origin[size_t(end)] < 0)
            ++end;
        QList<int> run;
        for (int i = k; i < end; ++i)
            run.append(i);
        int anchor = -1;
        for (int j = end; j < no && anchor < 0; ++j)
            if (origin[size_t(j)] >= 0 && nowAt[origin[size_t(j)]] >= 0)
                anchor = nowAt[origin[size_t(j)]];
        if (anchor >= 0) {
            places[size_t(anchor)].before += run;
        } else {
            int after = -1;
            for (int j = k - 1; j >= 0 && after < 0; --j)
                if (origin[size_t(j)] >= 0 && nowAt[origin[size_t(j)]] >= 0)
                    after = nowAt[origin[size_t(j)]];
            if (end < no && after >= 0 && after + 1 < nc)
                places[size_t(after + 1)].before += run;
            else
                tail += run;
        }
        k = end;
    }

    plan.ourPageAt = QList<int>(no, -1);
    const auto addOurs = [&](int k) {
        plan.ourPageAt[k] = int(plan.pages.size());
        plan.pages.append(MergeStep{true, k});
    };
    for (int c = 0; c < nc; ++c) {
        const Slot& s = places[size_t(c)];
        for (int k : s.before)
            addOurs(k);
        if (s.removed) continue;
        if (s.ours >= 0)
            addOurs(s.ours);
        else
            plan.pages.append(MergeStep{false, c});
    }
    for (int k : tail)
        addOurs(k);
    // Our unchanged pages are theirs, wherever they are now.
    for (int b = 0; b < nb; ++b) {
        const int k = ourOf[size_t(b)];
        const int c = nowAt[b];
        if (k < 0 || c < 0 || plan.ourPageAt[k] >= 0) continue;
        for (int i = 0; i < plan.pages.size(); ++i)
            if (!plan.pages[i].ours && plan.pages[i].index == c) plan.ourPageAt[k] = i;
    }
    if (plan.pages.isEmpty()) plan.conflict = QStringLiteral("no page would be left");
    return plan;
}

} // namespace mirl::imaging::detail
