// The folder tree's rules without a window: keys, menu entries by node and
// rights, drop decisions and the progress text of a move.

#include "records/FolderTree.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace mirl::records;

namespace mirl::records {
// Lets gtest print a MenuChange as "entry=on" or "entry=off" in failure messages.
void PrintTo(const MenuChange& c, std::ostream* os) {
    *os << c.entry.toStdString() << "=" << (c.enabled ? "on" : "off");
}
} // namespace mirl::records

// The first letter of a key picks the kind (F folder, D document, any other letter Other, empty
// None), and the digits after it give the number. The root key gives 0.
TEST(FolderTreeKeys, KindAndNumberComeFromTheKey) {
    EXPECT_EQ(kindOfKey(QString()), NodeKind::None);
    EXPECT_EQ(kindOfKey(kRootKey), NodeKind::Root);
    EXPECT_EQ(kindOfKey(QStringLiteral("F26")), NodeKind::Folder);
    EXPECT_EQ(kindOfKey(QStringLiteral("D1043")), NodeKind::Document);
    EXPECT_EQ(kindOfKey(QStringLiteral("X1")), NodeKind::Other);
    EXPECT_EQ(numberOfKey(QStringLiteral("F26")), 26);
    EXPECT_EQ(numberOfKey(QStringLiteral("D70000")), 70000);
    EXPECT_EQ(numberOfKey(kRootKey), 0);
    EXPECT_EQ(folderKey(26), QStringLiteral("F26"));
    EXPECT_EQ(documentKey(1043), QStringLiteral("D1043"));
}

namespace {

// The entries as a word per state: "on"/"off" in the order of the names.
QString states(const QList<MenuChange>& changes, const QStringList& names) {
    QMap<QString, bool> last;
    for (const MenuChange& c : changes)
        last[c.entry] = c.enabled;
    QStringList out;
    for (const QString& n : names)
        out << (last.contains(n) ? (last[n] ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("-"));
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(FolderTreeMenus, EntriesFollowTheNodeAndTheRights) {
    // The order here is the column order of each expected string below.
    const QStringList names{"mnuFolders", "mnuAdd",     "mnuEdit",      "mnuDelete", "mnuView", "mnuDocs",
                            "mnuAddDoc",  "mnuEditDoc", "mnuDeleteDoc", "mnuClose",  "mnuRefresh"};
    // Rights are positional, with admin, add and del in the first three places. viewerAdmin sets
    // every switch, the viewer edition included.
    const Rights none{}, admin{true, false, false, false, false}, add{false, true, false, false, false},
        del{false, false, true, false, false}, viewerAdmin{true, true, true, true, true};
    struct Case {
        NodeKind kind;
        Rights rights;
        const char* expected;
    } cases[] = {
        // Folders Add Edit Delete View Docs AddDoc EditDoc DeleteDoc Close Refresh
        {NodeKind::None, admin, "off off off off off off off off off on -"},
        {NodeKind::Root, none, "on off off off off off off off off on -"},
        {NodeKind::Root, add, "on on off off off off off off off on -"},
        {NodeKind::Root, del, "on off off on off off off off off on -"},
        {NodeKind::Folder, none, "on off on off on off off off off off -"},
        {NodeKind::Folder, admin, "on off on on on off on off off off -"},
        {NodeKind::Document, add, "off off off off off on on on off off -"},
        {NodeKind::Document, del, "off off off off off on off on on off -"},
        {NodeKind::Document, admin, "off off off off off on on on on off -"},
        // The viewer edition: the five switches go off whatever the rights.
        {NodeKind::Document, viewerAdmin, "off off off off off on off on off off off"},
        {NodeKind::Folder, viewerAdmin, "on off on off on off off off off off off"},
        {NodeKind::Root, viewerAdmin, "on off off off off off off off off on off"},
    };
    // A "-" means DisableMenus sent no change for that entry. Only the viewer cases touch
    // mnuRefresh.
    for (const Case& c : cases)
        EXPECT_EQ(states(DisableMenus(c.kind, c.rights), names), QString::fromLatin1(c.expected))
            << "kind " << int(c.kind) << " admin " << c.rights.admin << " add " << c.rights.add << " del "
            << c.rights.del << " viewer " << c.rights.viewer;
    // A node of kind Other changes no menu entry at all.
    EXPECT_TRUE(DisableMenus(NodeKind::Other, admin).isEmpty());
}

// Only the fourth switch alone or admin alone allows moving. Add and delete alone do not, and the
// viewer switch forbids moving even with every right set.
TEST(FolderTreeMenus, MovingNeedsTheEditRightAndTheFullEdition) {
    EXPECT_TRUE(mayMove({false, false, false, true, false}));
    EXPECT_TRUE(mayMove({true, false, false, false, false}));
    EXPECT_FALSE(mayMove({false, true, true, false, false}));
    EXPECT_FALSE(mayMove({true, true, true, true, true}));
}

// The third member of each NodeRef counts the node's loaded children: the root has three folders,
// F1 two documents, F2 one and F3 none.
TEST(FolderTreeDrops, DecisionTable) {
    // Folders F1 (documents D11, D12 loaded) and F2 (D21, captioned like
    // F1's documents), F3 with nothing loaded.
    const NodeRef root{kRootKey, QString(), 3};
    const NodeRef f1{"F1", kRootKey, 2}, f2{"F2", kRootKey, 1}, f3{"F3", kRootKey, 0};
    const NodeRef d11{"D11", "F1", 0}, d12{"D12", "F1", 0}, d21{"D21", "F2", 0};
    const NodeRef nothing{};
    // folder is 0 when the drop does nothing; otherwise it is the number of the folder the dragged
    // node moves into.
    struct Case {
        const char* what;
        NodeRef dragged, target;
        qint32 folder;
    } cases[] = {
        {"root dragged", root, f2, 0},
        {"nothing dragged", nothing, f2, 0},
        {"dropped on nothing", d11, nothing, 0},
        {"dropped on the root", d11, root, 0},
        {"document on itself", d11, d11, 0},
        {"document on its own folder", d11, f1, 0},
        {"document on a document of its folder", d11, d12, 0},
        {"folder on itself", f1, f1, 0},
        {"folder without loaded documents", f3, f2, 0},
        {"folder on one of its own documents", f1, d11, 0},
        {"document on another folder", d11, f2, 2},
        {"document on a document of another folder", d11, d21, 2},
        {"document on an unopened folder", d21, f3, 3},
        {"folder on another folder", f1, f2, 2},
        {"folder on another folder's document", f1, d21, 2},
        {"folder on the root", f1, root, 0},
    };
    // A folder dragged onto a document resolves to that document's folder, and a folder with
    // nothing loaded moves nowhere.
    for (const Case& c : cases)
        EXPECT_EQ(dropTarget(c.dragged, c.target), c.folder) << c.what;
}

// Exact halves round to even: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 5/8 = 62.5 gives 62 and
// 7/8 = 87.5 gives 88. Zero of zero gives empty text.
TEST(FolderTreeProgress, WholePercentHalvesToEven) {
    const QStringList three{progressText(1, 3), progressText(2, 3), progressText(3, 3)};
    EXPECT_EQ(three, (QStringList{"33%", "67%", "100%"}));
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << progressText(i, 8);
    EXPECT_EQ(eight, (QStringList{"12%", "25%", "38%", "50%", "62%", "75%", "88%", "100%"}));
    EXPECT_EQ(progressText(0, 0), QString());
}
