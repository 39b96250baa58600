#pragma once
// The scanning station's document tree without a window: the batch's
// documents in order, each with its page names in order. The station's tree
// control shows this model; closing the batch makes one document file of
// each document that has pages.
//
// Keys as the tree shows them: the root "Root", a document "Doc" + its
// number, a page "F" + its page name ("F0000001A"); a page's file is
// core::pageFileName of its number in the batch folder.
//
// The operator's edits (drag and drop, Create Document, Split, Delete)
// change only the tree: page files never move, change name or go. Each edit
// that cannot apply returns false and changes nothing, so a refused drop
// leaves the page where it was.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirl::batch {

class BatchTree {
public:
    struct Document {
        qint64 number = 0;
        QStringList pages; // page names, "0000001A"
    };

    static QString rootKey() { return QStringLiteral("Root"); }
    static QString docKey(qint64 number) { return QStringLiteral("Doc") + QString::number(number); }
    static QString pageKey(const QString& pageName) { return QLatin1Char('F') + pageName; }

    const QList<Document>& documents() const { return docs_; }
    bool isEmpty() const { return docs_.isEmpty(); }
    int pageCount() const;

    // nullptr when no document has that number.
    const Document* document(qint64 number) const;
    // The document holding page `pageName`, or nullptr.
    const Document* documentOf(const QString& pageName) const;

    // Appends a document under the root; its number must be new.
    void addDocument(qint64 number);
    // Appends a page to document `number`, which must exist.
    void addPage(qint64 number, const QString& pageName);
    // False when there was no such document.
    bool removeDocument(qint64 number);
    // Removes a page; its document stays, also when it is left empty.
    bool removePage(const QString& pageName);
    void clear();

    // ---- Edits, by node key ----
    // A page dragged onto the node `targetKey`: onto a page it goes just
    // before that page; onto a document node (its own or another) it goes
    // first in that document. A document its page left empty is removed.
    // Refused: a dragged node that is no page, a drop on the root, on the
    // page itself or on an unknown key, and the only page of a document
    // dropped on that document.
    bool movePage(const QString& pageKey, const QString& targetKey);
    // Pages picked in the page list dropped on the node `targetKey`: they
    // move, in the order given, to the end of that document (of the page's
    // document when a page is the target), also from that document itself.
    // Documents they leave stay. Refused on the root or an unknown key.
    bool appendPages(const QStringList& pageNames, const QString& targetKey);
    // The page becomes the only page of the new last document `number`; its
    // old document stays.
    bool pageToNewDocument(const QString& pageName, qint64 number);
    // The page and those after it in its document move, in order, into the
    // new last document `number`; the old document stays.
    bool splitAt(const QString& pageName, qint64 number);

    // The document key a node key stands for: a document's own, a page's
    // document; "" for the root or an unknown key.
    QString documentKeyOf(const QString& key) const;

    // The key of the node added last ("Root" when nothing was added).
    QString lastAddedKey() const { return lastAdded_; }

private:
    Document* find(qint64 number);

    QList<Document> docs_;
    QString lastAdded_ = rootKey();
};

} // namespace mirl::batch
