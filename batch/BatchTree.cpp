#include "batch/BatchTree.h"

#include "platform/base/MirlError.h"

namespace mirl::batch {

namespace {
const QString kSource = QStringLiteral("BatchTree");
}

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
    return const_cast<BatchTree*>(this)->find(number);
}

const BatchTree::Document* BatchTree::documentOf(const QString& pageName) const {
    for (const Document& d : docs_)
        if (d.pages.contains(pageName)) return &d;
    return nullptr;
}

void BatchTree::addDocument(qint64 number) {
    if (find(number))
        throw MirlError(35602, kSource, QStringLiteral("Key is not unique in collection: ") + docKey(number));
    docs_.append(Document{number, {}});
    lastAdded_ = docKey(number);
}

void BatchTree::addPage(qint64 number, const QString& pageName) {
    Document* d = find(number);
    if (!d) throw MirlError(35601, kSource, QStringLiteral("Element not found: ") + docKey(number));
    if (documentOf(pageName))
        throw MirlError(35602, kSource,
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

void BatchTree::clear() {
    docs_.clear();
    lastAdded_ = rootKey();
}

} // namespace mirl::batch
