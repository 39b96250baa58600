#pragma once
// The scanning station's document tree without a window: the batch's
// documents in order, each with its page names in order. The station's tree
// control shows this model; closing the batch makes one document file of
// each document that has pages.
//
// Keys as the tree shows them: the root "Root", a document "Doc" + its
// number, a page "F" + its page name ("F0000001A"); a page's file is
// core::pageFileName of its number in the batch folder.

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
    void clear();

    // The key of the node added last ("Root" when nothing was added).
    QString lastAddedKey() const { return lastAdded_; }

private:
    Document* find(qint64 number);

    QList<Document> docs_;
    QString lastAdded_ = rootKey();
};

} // namespace mirl::batch
