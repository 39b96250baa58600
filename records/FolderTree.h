#pragma once
// The rules of the folder tree ("Select"), apart from its window: node keys,
// what the tree lists, which menu entries a selected node allows, whether a
// drop moves documents, and the progress text of a move.
//
// Keys: the root is "Root"; a folder "F" + MainID ("F26"); a document
// "D" + DocID ("D1043"). Keys are unique in a tree, so a node is known by
// its key.

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace mirl::core {
class Session;
class Link;
struct Rights;
}

namespace mirl::records {

inline const QString kRootKey = QStringLiteral("Root");

enum class NodeKind { None, Root, Folder, Document, Other };

// By the key's first character; None for the empty key.
NodeKind kindOfKey(const QString& key);
// The number a folder or document key carries; 0 for any other key.
qint32 numberOfKey(const QString& key);
QString folderKey(qint32 mainID);
QString documentKey(qint32 docID);

struct NodeRow {
    qint32 number = 0; // MainID or DocID
    QString text;      // "CLIENT:=Acme ^ MATTER:=17"
};

// The folders that are not archived, in MainID order, with the text of all
// their columns after MainID: those numbered above `after`, at most `limit`
// of them (0: all). SharedSQL keeps the column list. Throws MirlError.
QList<NodeRow> folderNodes(core::Link& link, qint32 after = 0, int limit = 0);
// The node of one folder as folderNodes lists it; nothing when the folder is
// gone or archived. Throws MirlError.
std::optional<NodeRow> folderNode(core::Link& link, qint32 mainID);

// The documents folder `mainID` shows: the latest version of each (every
// version when no document field is defined), without those whose expiry
// date has come by `today`, sorted by text. Texts use every column after
// DocID and MainID. Throws MirlError.
QList<NodeRow> documentNodes(core::Link& link, qint32 mainID, const QDate& today);

// The order of the document nodes under a folder: by text, without case.
bool lessByText(const QString& a, const QString& b);

// ---- Menu entries ----------------------------------------------------------

struct Rights {
    bool admin = false;
    bool add = false;
    bool del = false;
    bool edit = false;
    bool viewer = false; // the viewer edition
};
Rights rightsOf(const core::Rights& rights, bool viewer);

struct MenuChange {
    QString entry; // the entry's name ("mnuAdd", "mnuDeleteDoc", ...)
    bool enabled = false;
    bool operator==(const MenuChange&) const = default;
};

// The entries a mouse press sets for a selected node of `kind`, in order,
// the viewer edition's switches last. A kind other than the four changes
// nothing.
QList<MenuChange> DisableMenus(NodeKind kind, const Rights& r);

// Changing a folder's fields and moving documents between folders need the
// edit right, and never in the viewer edition.
bool mayEdit(const Rights& r);
bool mayMove(const Rights& r);

// ---- Drops -----------------------------------------------------------------

// A node as a drop sees it; the empty key is no node.
struct NodeRef {
    QString key;
    QString parentKey;
    int children = 0;
};

// Whether dropping `dragged` on `target` moves documents, and into which
// folder (0 when refused). Refused: no node on either side, the root on
// either side, a node on itself, a document on its own folder or on a
// document of its own folder, a folder without loaded documents, a folder
// on one of its own documents.
qint32 dropTarget(const NodeRef& dragged, const NodeRef& target);

// "33%": value / maximum as a whole percentage, halves to the even number.
QString progressText(int value, int maximum);

} // namespace mirl::records
