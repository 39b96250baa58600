/*
 * Keeps a batch's documents in memory as an ordered list, each holding its page names in order,
 * and reshapes it the way a tree view is dragged and split. Nodes are addressed by keys: a
 * document key is read as "Doc" followed by its number, a page key as "F" followed by the page
 * name. Page names are unique across the whole tree, not only within a document. lastAdded_
 * records the key of the latest node added, and clear sets it back to the root key.
 */
#include "batch/BatchTree.h"

#include "platform/base/MirlError.h"

namespace mirl::batch {

namespace {
const QString kBatchTreeSource = QStringLiteral("BatchTree");
// The tree view's own numbers for a node key.
constexpr long kElementNotFound = 35601;
constexpr long kKeyNotUnique = 35602;
} // namespace

int BatchTree::pageCount() const {
    int n = 0;
    for (const Document& d : docs_)
        n += int(d.pages.size());
    return n;
}

BatchTree::Document* BatchTree::find(qint64 number) {
    for (Document& d : docs_)
        if (d.number == number) return &d;
    return nullptr;
}

const BatchTree::Document* BatchTree::document(qint64 number) const {
    // Casting away const is only to reuse the linear search; nothing is changed through it.
    return const_cast<BatchTree*>(this)->find(number);
}

const BatchTree::Document* BatchTree::documentOf(const QString& pageName) const {
    for (const Document& d : docs_)
        if (d.pages.contains(pageName)) return &d;
    return nullptr;
}

void BatchTree::addDocument(qint64 number) {
    // A duplicate document number throws rather than adding a second node with the same key.
    if (find(number))
        throw MirlError(kKeyNotUnique, kBatchTreeSource,
                        QStringLiteral("Key is not unique in collection: ") + docKey(number));
    docs_.append(Document{number, {}});
    lastAdded_ = docKey(number);
}

void BatchTree::addPage(qint64 number, const QString& pageName) {
    Document* d = find(number);
    if (!d)
        throw MirlError(kElementNotFound, kBatchTreeSource,
                        QStringLiteral("Element not found: ") + docKey(number));
    // The page name is checked against every document, so one page can never sit in two documents.
    if (documentOf(pageName))
        throw MirlError(kKeyNotUnique, kBatchTreeSource,
                        QStringLiteral("Key is not unique in collection: ") + pageKey(pageName));
    d->pages.append(pageName);
    lastAdded_ = pageKey(pageName);
}

bool BatchTree::removeDocument(qint64 number) {
    for (qsizetype i = 0; i < docs_.size(); ++i)
        if (docs_[i].number == number) {
            docs_.removeAt(i);
            return true;
        }
    return false;
}

bool BatchTree::removePage(const QString& pageName) {
    for (Document& d : docs_)
        if (d.pages.removeOne(pageName)) return true;
    return false;
}

QString BatchTree::documentKeyOf(const QString& key) const {
    if (key.startsWith(QLatin1String("Doc"))) {
        bool ok = false;
        const qint64 number = key.mid(3).toLongLong(&ok);
        // A "Doc" key counts only if its number parses and that document exists; otherwise the
        // result is "".
        return ok && document(number) ? key : QString();
    }
    if (key.startsWith(QLatin1Char('F'))) {
        const Document* d = documentOf(key.mid(1));
        return d ? docKey(d->number) : QString();
    }
    return {};
}

bool BatchTree::movePage(const QString& pageKey, const QString& targetKey) {
    // Only page keys can be moved, and dropping a page onto itself does nothing.
    if (!pageKey.startsWith(QLatin1Char('F')) || pageKey == targetKey) return false;
    const QString page = pageKey.mid(1);
    Document* source = const_cast<Document*>(documentOf(page));
    const QString targetDocKey = documentKeyOf(targetKey);
    if (!source || targetDocKey.isEmpty()) return false;
    Document* target = find(targetDocKey.mid(3).toLongLong());
    const bool ontoDocument = targetKey == targetDocKey;
    // A lone page dropped on its own document would empty and then refill it, so it is refused.
    if (ontoDocument && target == source && source->pages.size() == 1) return false;

    source->pages.removeOne(page);
    if (ontoDocument) {
        // Dropped on a document, the page becomes its first page; dropped on a page, it goes just
        // before that page.
        target->pages.prepend(page);
    } else {
        // The index is taken after the removal, so within one document [a,b,c], moving c onto a
        // gives [c,a,b].
        target->pages.insert(target->pages.indexOf(targetKey.mid(1)), page);
    }
    // A document whose last page moved away is removed from the tree.
    if (source->pages.isEmpty()) removeDocument(source->number);
    return true;
}

bool BatchTree::appendPages(const QStringList& pageNames, const QString& targetKey) {
    const QString targetDocKey = documentKeyOf(targetKey);
    if (targetDocKey.isEmpty()) return false;
    const qint64 number = targetDocKey.mid(3).toLongLong();
    bool moved = false;
    for (const QString& page : pageNames) {
        // Names not found in the tree are skipped; the others go to the end of the target in the
        // order given.
        if (!removePage(page)) continue;
        find(number)->pages.append(page);
        moved = true;
    }
    return moved;
}

bool BatchTree::pageToNewDocument(const QString& pageName, qint64 number) {
    if (!documentOf(pageName) || find(number)) return false;
    removePage(pageName);
    docs_.append(Document{number, {pageName}});
    lastAdded_ = pageKey(pageName);
    return true;
}

bool BatchTree::splitAt(const QString& pageName, qint64 number) {
    Document* source = const_cast<Document*>(documentOf(pageName));
    if (!source || find(number)) return false;
    const qsizetype at = source->pages.indexOf(pageName);
    // Splitting [a,b,c,d] at c leaves [a,b] and appends a new document [c,d].
    const QStringList moving = source->pages.mid(at);
    source->pages.erase(source->pages.begin() + at, source->pages.end());
    docs_.append(Document{number, moving});
    lastAdded_ = pageKey(moving.last());
    return true;
}

void BatchTree::clear() {
    docs_.clear();
    lastAdded_ = rootKey();
}

} // namespace mirl::batch
