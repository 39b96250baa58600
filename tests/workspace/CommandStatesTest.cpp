// The command-state lists of the workspace on a recording surface: which
// rows and buttons each procedure switches, for rights and editions.

#include "core/Session.h"
#include "workspace/CommandStates.h"
#include "workspace/CommandSurface.h"
#include "workspace/WorkspaceModel.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using mirl::core::Edition;
namespace commands = mirl::workspace::commands;

// Every switch recorded by name: "on", "off" or "-" (never touched).
class Surface final : public mirl::workspace::CommandSurface {
public:
    void setEnabled(const QString& n, bool on) override { enabled[n] = on; }
    // A name never set reads as enabled here, yet of() reports it as "-", so the two views of an
    // untouched name differ on purpose.
    bool isEnabled(const QString& n) override { return enabled.value(n, true); }
    void setCaption(const QString& n, const QString& c) override { captions[n] = c; }
    // An unset name gives an empty caption, which the tests never expect as a real caption.
    QString caption(const QString& n) override { return captions.value(n); }
    void setChecked(const QString& n, bool on) override { checked[n] = on; }
    void setDefaultButton(const QString& n, bool on) override { defaults[n] = on; }
    // Toolbar buttons are kept by index, apart from named rows, so a test can check that a
    // procedure left the toolbar alone by finding this map empty.
    void setButtonEnabled(int i, bool on) override { buttons[i] = on; }
    void setMainEnabled(const QString& n, bool on) override { main[n] = on; }
    // mainMarks is only read here; a test seeds it beforehand so a procedure that asks for a main
    // row's check mark gets that answer (false when unseeded).
    bool mainChecked(const QString& n) override { return mainMarks.value(n); }

    // Builds one token per name in the order given, not hash order: with enabled = {cmdAdd: true,
    // cmdDelete: false}, names {cmdAdd, cmdDelete, cmdFind} give "on off -".
    static QString state(const QHash<QString, bool>& h, const QStringList& names) {
        QStringList out;
        for (const QString& n : names)
            out << (h.contains(n) ? (h.value(n) ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("-"));
        return out.join(QLatin1Char(' '));
    }
    // of() reads rows set through setEnabled and ofMain() rows set through setMainEnabled, so the
    // same name on the window and on the main window is kept apart.
    QString of(const QStringList& names) const { return state(enabled, names); }
    QString ofMain(const QStringList& names) const { return state(main, names); }

    QHash<QString, bool> enabled, checked, defaults, main, mainMarks;
    QHash<QString, QString> captions;
    QHash<int, bool> buttons;
};

// The folder panel's buttons on a surface, their captions following the
// panel's mode as the window's do.
struct Panel {
    // Any later change of the model's folder mode, including one made inside a command, rewrites
    // the captions on s through this connection.
    Panel() {
        QObject::connect(&model, &mirl::workspace::WorkspaceModel::folderModeChanged,
                         [this] { commands::showFolderMode(s, model); });
    }
    mirl::core::Session session;
    // session is declared before model, so it is built first and already exists when model takes
    // it.
    mirl::workspace::WorkspaceModel model{session};
    Surface s;
};

// Every flag starts false, so a case's designated initializer grants exactly the flags it names.
struct Rights {
    bool admin = false, add = false, edit = false, del = false, ds = false, wf = false, exp = false,
         email = false, scan = false;
};

// All nine flags are written, so each case's session holds only the rights listed in its Rights
// value.
void give(mirl::core::Session& s, const Rights& r) {
    s.rights.PermAdmin = r.admin;
    s.rights.PermAdd = r.add;
    s.rights.PermEdit = r.edit;
    s.rights.PermDel = r.del;
    s.rights.PermDS = r.ds;
    s.rights.PermWF = r.wf;
    s.rights.PermExp = r.exp;
    s.rights.PermEmail = r.email;
    s.rights.PermScan = r.scan;
}

// The order here is the order of the tokens in CheckPerm's expected strings: the sixth token is
// mnuDelPage, the seventh and eighth are cmdDelete and cmdDeleteRec.
const QStringList kCheckPerm = {"mnuNew",      "cmdAdd",      "cmdAddRec", "cmdUpdate", "cmdUpdateRec",
                                "mnuDelPage",  "cmdDelete",   "cmdDeleteRec", "mnuDSUpload", "mnuWorkflow",
                                "mnuExport",   "mnuEmail",    "mnuSelectScanner", "mnuScanPref"};

} // namespace

// Admin alone leaves mnuDelPage untouched without an image and on with one, and leaves cmdDelete
// and cmdDeleteRec untouched; the delete right alone turns mnuDelPage on only when an image is
// shown.
TEST(CommandStates, CheckPermFollowsEachRight) {
    const struct {
        const char* who;
        Rights rights;
        bool image;
        const char* expected;
    } cases[] = {
        {"admin only", {.admin = true}, false, "on on on on on - - - on on on on on on"},
        {"admin with an image", {.admin = true}, true, "on on on on on on - - on on on on on on"},
        {"delete right, image shown", {.del = true}, true, "off off off off off on - - off off off off off off"},
        {"delete right, no image", {.del = true}, false, "off off off off off - - - off off off off off off"},
        {"no delete right", {.add = true, .edit = true}, true, "on on on on on off off off off off off off off off"},
        {"each flag its rows",
         {.ds = true, .wf = true, .exp = true, .email = true, .scan = true},
         false,
         "off off off off off off off off on on on on on on"},
    };
    // A fresh session and surface per case keep one case's switches from showing in the next.
    for (const auto& c : cases) {
        mirl::core::Session s;
        give(s, c.rights);
        Surface surface;
        commands::CheckPerm(surface, s.rights, c.image);
        EXPECT_EQ(surface.of(kCheckPerm), QString::fromLatin1(c.expected)) << c.who;
        EXPECT_TRUE(surface.buttons.isEmpty()) << "the toolbar is never switched by rights";
    }
}

TEST(CommandStates, ViewerLockDownOnlyUnderTheViewerEdition) {
    const QStringList locked = {"mnuNew",       "mnuDSUpload", "mnuMV",       "mnuIM",          "mnuSP",
                                "mnuWorkflow",  "mnuEmail",    "mnuExport",   "mnuSelectScanner", "mnuScanPref",
                                "mnuDelPage",   "mnuRotLeft",  "mnuRotRight", "mnuFlip",        "mnuInsertTif",
                                "mnuAppendTif", "mnuAnnotation", "cmdAdd",    "cmdUpdate",      "cmdDelete",
                                "cmdRefresh",   "cmdAddRec",   "cmdUpdateRec", "cmdDeleteRec"};
    Surface viewer;
    commands::DisableViewer2(viewer, Edition::Viewer);
    // The expected string is 24 copies of "off" joined by spaces, one for each locked name.
    EXPECT_EQ(viewer.of(locked), QStringList(locked.size(), QStringLiteral("off")).join(QLatin1Char(' ')));
    // The keys are sorted because QHash keeps no order, while the expected list is ascending.
    QList<int> off = viewer.buttons.keys();
    std::sort(off.begin(), off.end());
    EXPECT_EQ(off, (QList<int>{1, 6, 7, 8, 14, 16, 17, 18, 19}));
    for (bool on : viewer.buttons)
        EXPECT_FALSE(on);
    // mnuPrint stays untouched under the Viewer edition rather than being switched off.
    EXPECT_FALSE(viewer.enabled.contains(QStringLiteral("mnuPrint")));

    Surface full;
    // Under the Full edition the procedure touches no row and no button at all.
    commands::DisableViewer2(full, Edition::Full);
    EXPECT_TRUE(full.enabled.isEmpty());
    EXPECT_TRUE(full.buttons.isEmpty());
}

TEST(CommandStates, FolderAddModeOnAndOff) {
    const QStringList menus = {"mnuNew",  "mnuDSUpload", "mnuDSArchive", "mnuWorkflow", "mnuEmail", "mnuExport",
                               "mnuPrint", "mnuSelectScanner", "mnuScanPref", "mnuView", "mnuPage", "mnuZoom",
                               "mnuAnnotation"};
    const QStringList buttons = {"cmdFind", "cmdDelete", "cmdRefresh", "cmdAddRec", "cmdDeleteRec",
                                 "cmdUpdateRec", "cmdAdd", "cmdUpdate"};
    Panel p;
    Surface& s = p.s;
    // Entering add mode turns off every listed menu and all buttons except cmdAdd and cmdUpdate,
    // the last two tokens of the button string.
    commands::DisableAdd(s, p.model);
    EXPECT_TRUE(p.model.addMode());
    EXPECT_EQ(s.of(menus), QStringList(menus.size(), QStringLiteral("off")).join(QLatin1Char(' ')));
    EXPECT_EQ(s.of(buttons), QStringLiteral("off off off off off off on on"));
    // These captions reach s only through Panel's folderModeChanged connection, not through
    // DisableAdd itself.
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdAdd")), QStringLiteral("Cancel"));
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdUpdate")), QStringLiteral("&Update"));
    EXPECT_TRUE(s.defaults.value(QStringLiteral("cmdUpdate")));
    EXPECT_FALSE(s.defaults.value(QStringLiteral("cmdAdd")));

    // Leaving it with no document row keeps the two document buttons off.
    commands::EnableAdd(s, p.model, true);
    EXPECT_EQ(p.model.folderMode(), mirl::workspace::FolderMode::Viewing);
    EXPECT_EQ(s.of(menus), QStringList(menus.size(), QStringLiteral("on")).join(QLatin1Char(' ')));
    EXPECT_EQ(s.of(buttons), QStringLiteral("on on on on off off on on"));
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdAdd")), QStringLiteral("&Add"));
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdUpdate")), QStringLiteral("Edit"));
    EXPECT_TRUE(s.defaults.value(QStringLiteral("cmdAdd")));
    EXPECT_FALSE(s.defaults.value(QStringLiteral("cmdUpdate")));
    // With false, the two document buttons cmdDeleteRec and cmdUpdateRec come back on.
    commands::EnableAdd(s, p.model, false);
    EXPECT_EQ(s.of({"cmdDeleteRec", "cmdUpdateRec"}), QStringLiteral("on on"));
}

// The edit-only case leaves all three main rows untouched ("- - -"); under Viewer, admin turns
// cmdAdd, cmdUpdate and cmdDelete off, and mnuNew and mnuNewDoc off, while mnuFile stays
// untouched.
TEST(CommandStates, FolderButtonsByRightsAndEdition) {
    const QStringList buttons = {"cmdAdd", "cmdUpdate", "cmdDelete", "cmdFind", "cmdRefresh"};
    const QStringList mainRows = {"mnuFile", "mnuNew", "mnuNewDoc"};
    const struct {
        Rights rights;
        Edition edition;
        const char* buttons;
        const char* main;
        bool addDefault;
    } cases[] = {
        {{.admin = true}, Edition::Full, "on on on on on", "on on on", true},
        {{.edit = true}, Edition::Full, "off on off on on", "- - -", false},
        {{.add = true, .del = true}, Edition::Full, "on off on on on", "on on on", true},
        {{.admin = true}, Edition::Viewer, "off off off on on", "- off off", false},
    };
    for (const auto& c : cases) {
        mirl::core::Session session;
        give(session, c.rights);
        Surface s;
        commands::EnableButtons(s, session.rights, c.edition);
        EXPECT_EQ(s.of(buttons), QString::fromLatin1(c.buttons));
        EXPECT_EQ(s.ofMain(mainRows), QString::fromLatin1(c.main));
        EXPECT_EQ(s.defaults.value(QStringLiteral("cmdAdd")), c.addDefault);
    }

    Surface s;
    // Every listed button goes off except cmdAdd, which DisableButtons never touches, hence the
    // last "-".
    commands::DisableButtons(s);
    EXPECT_EQ(s.of({"cmdUpdate", "cmdFind", "cmdRefresh", "cmdDelete", "cmdAddRec", "cmdUpdateRec", "cmdDeleteRec",
                    "cmdAdd"}),
              QStringLiteral("off off off off off off off -"));
}

TEST(CommandStates, ChangeCaptionTwiceReturnsAddButKeepsUpdate) {
    Panel p;
    Surface& s = p.s;
    p.model.setFolderMode(mirl::workspace::FolderMode::Viewing, mirl::workspace::UpdateAction::Edit);
    // ChangeCaption takes only the model; the new captions come from the mode change it makes,
    // through Panel's connection.
    commands::ChangeCaption(p.model);
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdAdd")), QStringLiteral("Cancel"));
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdUpdate")), QStringLiteral("&Update"));
    // The second call brings back "&Add" but leaves cmdUpdate at "&Update" rather than restoring
    // "Edit".
    commands::ChangeCaption(p.model);
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdAdd")), QStringLiteral("&Add"));
    EXPECT_EQ(s.captions.value(QStringLiteral("cmdUpdate")), QStringLiteral("&Update"));
}

TEST(CommandStates, MainWindowRows) {
    Surface s;
    commands::EnableAdmin(s, true);
    EXPECT_EQ(s.ofMain({"mnuTools", "mnuSetup2", "mnuAdmin4", "mnuOptions"}), QStringLiteral("on on on on"));
    commands::EnableAdmin(s, false);
    EXPECT_EQ(s.ofMain({"mnuTools", "mnuSetup2", "mnuAdmin4", "mnuOptions"}), QStringLiteral("off off off off"));

    mirl::core::Session admin;
    admin.rights.PermAdmin = true;
    Surface full;
    commands::EnableOptions(full, admin.rights, Edition::Full);
    EXPECT_EQ(full.ofMain({"mnuTools", "mnuOptions", "mnuFile"}), QStringLiteral("on on on"));
    Surface viewer;
    commands::EnableOptions(viewer, admin.rights, Edition::Viewer);
    // Under Viewer, mnuTools goes off, mnuOptions is left untouched and mnuFile stays on, though
    // the rights are admin.
    EXPECT_EQ(viewer.ofMain({"mnuTools", "mnuOptions", "mnuFile"}), QStringLiteral("off - on"));
    commands::DisableOptions(viewer);
    EXPECT_EQ(viewer.ofMain({"mnuFile"}), QStringLiteral("off"));

    Surface marks;
    marks.mainMarks[QStringLiteral("mnuSearch")] = true;
    commands::EnableWinMenus(marks);
    // The default of true makes a false result prove that mnuSel was set to false, not merely left
    // unset.
    EXPECT_FALSE(marks.checked.value(QStringLiteral("mnuSel"), true));
    EXPECT_TRUE(marks.checked.value(QStringLiteral("mnuSrch")));
    // Only check marks change; no row is enabled or disabled.
    EXPECT_TRUE(marks.enabled.isEmpty());

    Surface none;
    commands::DisableEverythingMain(none);
    EXPECT_EQ(none.ofMain({"mnuNewDoc", "mnuTools", "mnuWorkflow", "mnuEmail", "mnuExport", "mnuPrint2", "mnuAdmin3"}),
              QStringLiteral("off off off off off off off"));
}

TEST(CommandStates, ClosingRestoresTheMainRowsUnderTheFullEditionOnly) {
    const QStringList rows = {"mnuNew1", "mnuAddFolder", "mnuNewDoc", "mnuWorkflow", "mnuEmail", "mnuExport",
                              "mnuPrint2", "mnuSelectScanner", "mnuScanPrefs", "mnuTools", "mnuOptions"};
    mirl::core::Session admin;
    admin.rights.PermAdmin = true;
    Surface full;
    commands::RestoreMainCommands(full, admin.rights, Edition::Full);
    // For admin under Full, the tokens map in order to rows: mnuNewDoc, mnuWorkflow, mnuEmail and
    // mnuPrint2 come back off, and the other seven come back on.
    EXPECT_EQ(full.ofMain(rows), QStringLiteral("on on off off off on off on on on on"));

    // Adding, exporting and scanning stay with the rights.
    mirl::core::Session plain;
    Surface user;
    commands::RestoreMainCommands(user, plain.rights, Edition::Full);
    // With no rights, only mnuNew1 comes back on; every other row, mnuTools and mnuOptions
    // included, is off.
    EXPECT_EQ(user.ofMain(rows), QStringLiteral("on off off off off off off off off off off"));
    plain.rights.PermScan = true;
    Surface scanner;
    commands::RestoreMainCommands(scanner, plain.rights, Edition::Full);
    EXPECT_EQ(scanner.ofMain({"mnuSelectScanner", "mnuScanPrefs"}), QStringLiteral("on on"));

    Surface viewer;
    commands::RestoreMainCommands(viewer, admin.rights, Edition::Viewer);
    // Under Viewer, nothing on the main window is touched, admin rights or not.
    EXPECT_TRUE(viewer.main.isEmpty());
}

// Notable cases: with an empty grid, Add Doc follows folderAtEnd, and under Viewer with no rows
// Add Doc is still on, while Viewer with three rows turns all three off.
TEST(CommandStates, DocumentButtonsAndVersionRows) {
    const QStringList docButtons = {"cmdAddRec", "cmdUpdateRec", "cmdDeleteRec"};
    const struct {
        Rights rights;
        Edition edition;
        int rows;
        bool folderAtEnd;
        const char* expected;
    } cases[] = {
        {{.admin = true}, Edition::Full, 3, false, "on on on"},
        {{.add = true}, Edition::Full, 3, false, "on off off"},
        {{.edit = true, .del = true}, Edition::Full, 3, false, "off on on"},
        {{.admin = true}, Edition::Viewer, 3, false, "off off off"},
        // An empty grid: Add Doc only while a folder is current.
        {{.add = true}, Edition::Full, 0, false, "on off off"},
        {{.add = true}, Edition::Full, 0, true, "off off off"},
        {{.add = true}, Edition::Viewer, 0, false, "on off off"},
    };
    for (const auto& c : cases) {
        mirl::core::Session session;
        give(session, c.rights);
        Surface s;
        commands::EnableDocButtons(s, session, c.edition, c.rows, c.folderAtEnd);
        EXPECT_EQ(s.of(docButtons), QString::fromLatin1(c.expected));
    }

    const QStringList ver = {"mnuNewVer", "mnuShowVer", "mnuDelCur"};
    const struct {
        Edition edition;
        bool empty;
        bool current;
        const char* expected;
    } versions[] = {
        {Edition::Full, true, false, "off off off"},
        {Edition::Full, false, true, "on on on"},
        {Edition::Full, false, false, "on on on"},
        {Edition::Viewer, false, true, "off on off"},
        {Edition::Viewer, false, false, "off off off"},
    };
    // Under Full, an empty list turns the three version rows off; under Viewer, only mnuShowVer
    // can come on, and only while there is a current version.
    for (const auto& v : versions) {
        Surface s;
        commands::EnableVer(s, v.edition, v.empty, v.current);
        EXPECT_EQ(s.of(ver), QString::fromLatin1(v.expected));
    }
}
