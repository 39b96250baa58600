/*
 * Switches the commands of the workspace and of the main window on and off by name through a
 * CommandSurface. Each switch follows the user's rights, the edition and what the caller reports
 * the window shows. The private helpers turn each list of C-string names into one setEnabled or
 * setMainEnabled call per name. The folder procedures also set the WorkspaceModel's folder mode
 * and update action. Those reach the add and update buttons only when showFolderMode turns them
 * into captions. DisableAdd switches kAddModeMenus off, and EnableAdd, through LeaveAddMode,
 * switches the same list back on.
 */
#include "workspace/CommandStates.h"

#include "core/Session.h"
#include "core/settings/Edition.h"
#include "workspace/CommandSurface.h"
#include "workspace/Log.h"
#include "workspace/WorkspaceModel.h"

#include <initializer_list>

namespace mirl::workspace::commands {

using core::permitted;

namespace {

using Names = std::initializer_list<const char*>;

// Converts a name from the lists, a Latin-1 literal, to the QString the surface takes.
QString name(const char* n) {
    return QString::fromLatin1(n);
}

// Every name goes to the workspace surface; setMain below sends its names to the main window's
// rows instead.
void set(CommandSurface& c, Names names, bool on) {
    for (const char* n : names)
        c.setEnabled(name(n), on);
}

void setMain(CommandSurface& c, Names names, bool on) {
    for (const char* n : names)
        c.setMainEnabled(name(n), on);
}

// The rows folder-add mode switches off and its end switches on again.
const Names kAddModeMenus = {"mnuNew",           "mnuDSUpload", "mnuDSArchive", "mnuWorkflow", "mnuEmail",
                             "mnuExport",        "mnuPrint",    "mnuSelectScanner",
                             "mnuScanPref",      "mnuView",     "mnuPage",      "mnuZoom",     "mnuAnnotation"};

} // namespace

void CheckPerm(CommandSurface& c, const core::Rights& rights, bool imageDisplayed) {
    set(c, {"mnuNew", "cmdAdd", "cmdAddRec"}, permitted(rights, rights.PermAdd));
    set(c, {"cmdUpdate", "cmdUpdateRec"}, permitted(rights, rights.PermEdit));
    // With the delete right, only Delete Page is touched, and only while an image is displayed;
    // the folder and document delete buttons keep their state. Without the right, all three go
    // off.
    if (permitted(rights, rights.PermDel)) {
        if (imageDisplayed) c.setEnabled(name("mnuDelPage"), true);
    } else {
        set(c, {"mnuDelPage", "cmdDelete", "cmdDeleteRec"}, false);
    }
    c.setEnabled(name("mnuDSUpload"), permitted(rights, rights.PermDS));
    c.setEnabled(name("mnuWorkflow"), permitted(rights, rights.PermWF));
    c.setEnabled(name("mnuExport"), permitted(rights, rights.PermExp));
    c.setEnabled(name("mnuEmail"), permitted(rights, rights.PermEmail));
    set(c, {"mnuSelectScanner", "mnuScanPref"}, permitted(rights, rights.PermScan));
}

void DisableViewer2(CommandSurface& c, core::Edition edition) {
    if (edition != core::Edition::Viewer) return;
    // Each switch runs in its own try block. A name that throws is logged under lcWorkspace with
    // its name or "toolbar", and the remaining steps still run.
    const auto step = [](const char* what, auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            qCWarning(lcWorkspace) << "DisableViewer2:" << what << e.what();
        }
    };
    for (const char* n : {"mnuNew", "mnuDSUpload", "mnuMV", "mnuIM", "mnuSP", "mnuWorkflow", "mnuEmail",
                          "mnuExport", "mnuSelectScanner", "mnuScanPref", "mnuDelPage", "mnuRotLeft",
                          "mnuRotRight", "mnuFlip", "mnuInsertTif", "mnuAppendTif", "mnuAnnotation"})
        step(n, [&] { c.setEnabled(name(n), false); });
    // These are toolbar indices on the surface's 1 to 19 scale; only these nine buttons are
    // switched off.
    for (int i : {1, 6, 7, 8, 14, 16, 17, 18, 19})
        step("toolbar", [&] { c.setButtonEnabled(i, false); });
    for (const char* n :
         {"cmdAdd", "cmdUpdate", "cmdDelete", "cmdRefresh", "cmdAddRec", "cmdUpdateRec", "cmdDeleteRec"})
        step(n, [&] { c.setEnabled(name(n), false); });
}

// Add stays enabled but hands the default role to Update, so Enter presses Update. The model
// records Adding with the Save action, which showFolderMode shows as "Cancel" and "&Update".
void DisableAdd(CommandSurface& c, WorkspaceModel& m) {
    set(c, kAddModeMenus, false);
    set(c, {"cmdFind", "cmdDelete", "cmdRefresh", "cmdAddRec", "cmdDeleteRec", "cmdUpdateRec"}, false);
    c.setEnabled(name("cmdAdd"), true);
    c.setDefaultButton(name("cmdAdd"), false);
    c.setEnabled(name("cmdUpdate"), true);
    c.setDefaultButton(name("cmdUpdate"), true);
    m.setFolderMode(FolderMode::Adding, UpdateAction::Save);
}

void LeaveAddMode(CommandSurface& c) {
    set(c, kAddModeMenus, true);
}

// When docsAtEnd is true, the document update and delete buttons are left as they were; Add Doc
// comes on either way. FolderButtonsAtRest then resets the folder buttons with Edit enabled.
void EnableAdd(CommandSurface& c, WorkspaceModel& m, bool docsAtEnd) {
    LeaveAddMode(c);
    set(c, {"cmdFind", "cmdDelete", "cmdRefresh", "cmdAddRec"}, true);
    if (!docsAtEnd) set(c, {"cmdDeleteRec", "cmdUpdateRec"}, true);
    FolderButtonsAtRest(c, m, true);
}

// Add takes back the default role from Update. The model returns to Viewing with the Edit action,
// which showFolderMode shows as "&Add" and "Edit".
void FolderButtonsAtRest(CommandSurface& c, WorkspaceModel& m, bool edit) {
    c.setEnabled(name("cmdAdd"), true);
    c.setDefaultButton(name("cmdUpdate"), false);
    c.setDefaultButton(name("cmdAdd"), true);
    c.setEnabled(name("cmdUpdate"), edit);
    m.setFolderMode(FolderMode::Viewing, UpdateAction::Edit);
}

// Example: after DisableAdd, the mode Adding and the action Save give the captions "Cancel" and
// "&Update". After FolderButtonsAtRest they become "&Add" and "Edit".
void showFolderMode(CommandSurface& c, const WorkspaceModel& m) {
    c.setCaption(name("cmdAdd"),
                 m.folderMode() == FolderMode::Viewing ? QStringLiteral("&Add") : QStringLiteral("Cancel"));
    c.setCaption(name("cmdUpdate"),
                 m.updateAction() == UpdateAction::Edit ? QStringLiteral("Edit") : QStringLiteral("&Update"));
}

void DisableEverythingMain(CommandSurface& c) {
    setMain(c, {"mnuNewDoc", "mnuTools", "mnuWorkflow", "mnuEmail", "mnuExport", "mnuPrint2", "mnuAdmin3"},
            false);
}

void EnableAdmin(CommandSurface& c, bool adminRights) {
    setMain(c, {"mnuTools", "mnuSetup2", "mnuAdmin4", "mnuOptions"}, adminRights);
}

// Only the full edition consults the administrator flag, and it does so directly, not through
// permitted. Every other edition turns Tools off. File comes on in every edition.
void EnableOptions(CommandSurface& c, const core::Rights& rights, core::Edition edition) {
    if (edition == core::Edition::Full)
        EnableAdmin(c, rights.PermAdmin);
    else
        c.setMainEnabled(name("mnuTools"), false);
    c.setMainEnabled(name("mnuFile"), true);
}

void DisableOptions(CommandSurface& c) {
    c.setMainEnabled(name("mnuFile"), false);
}

void EnableWinMenus(CommandSurface& c) {
    // Copies the check states of the main window's mnuSelect and mnuSearch onto the workspace rows
    // mnuSel and mnuSrch.
    c.setChecked(name("mnuSel"), c.mainChecked(name("mnuSelect")));
    c.setChecked(name("mnuSrch"), c.mainChecked(name("mnuSearch")));
}

void DisableButtons(CommandSurface& c) {
    set(c, {"cmdUpdate", "cmdFind", "cmdRefresh", "cmdDelete", "cmdAddRec", "cmdUpdateRec", "cmdDeleteRec"},
        false);
}

void EnableButtons(CommandSurface& c, const core::Rights& rights, core::Edition edition) {
    // Under the full edition, a granted add right enables Add, makes it the default, and turns the
    // main File and New rows on. A denied add right disables Add and leaves those main rows
    // untouched. Other editions switch Add, Update, Delete and New off. Find and Refresh come on
    // in every edition.
    if (edition == core::Edition::Full) {
        if (permitted(rights, rights.PermAdd)) {
            c.setEnabled(name("cmdAdd"), true);
            c.setDefaultButton(name("cmdAdd"), true);
            setMain(c, {"mnuFile", "mnuNew", "mnuNewDoc"}, true);
        } else {
            c.setEnabled(name("cmdAdd"), false);
        }
        c.setEnabled(name("cmdUpdate"), permitted(rights, rights.PermEdit));
        c.setEnabled(name("cmdDelete"), permitted(rights, rights.PermDel));
    } else {
        c.setEnabled(name("cmdAdd"), false);
        c.setDefaultButton(name("cmdAdd"), false);
        set(c, {"cmdUpdate", "cmdDelete"}, false);
        setMain(c, {"mnuNew", "mnuNewDoc"}, false);
    }
    set(c, {"cmdFind", "cmdRefresh"}, true);
}

// Changes only the model, not the captions. Viewing becomes Editing with Save. Adding or Editing
// becomes Viewing and keeps its current action, so leaving add mode this way keeps Save.
void ChangeCaption(WorkspaceModel& m) {
    if (m.folderMode() == FolderMode::Viewing)
        m.setFolderMode(FolderMode::Editing, UpdateAction::Save);
    else
        m.setFolderMode(FolderMode::Viewing, m.updateAction());
}

void EnableDocButtons(CommandSurface& c, const core::Session& s, core::Edition edition, int docRows,
                      bool folderAtEnd) {
    // With no document rows, DisableDocButtons decides instead. There Add Doc also needs
    // folderAtEnd to be false.
    if (docRows < 1) {
        DisableDocButtons(c, s.rights, folderAtEnd);
        return;
    }
    if (edition == core::Edition::Full) {
        if (permitted(s.rights, s.rights.PermAdd)) {
            c.setEnabled(name("cmdAddRec"), true);
            setMain(c, {"mnuNew", "mnuNewDoc"}, true);
        } else {
            c.setEnabled(name("cmdAddRec"), false);
        }
        c.setEnabled(name("cmdUpdateRec"), permitted(s.rights, s.rights.PermEdit));
        c.setEnabled(name("cmdDeleteRec"), permitted(s.rights, s.rights.PermDel));
    } else {
        set(c, {"cmdAddRec", "cmdUpdateRec"}, false);
        setMain(c, {"mnuNew", "mnuNewDoc"}, false);
        c.setEnabled(name("cmdDeleteRec"), false);
    }
}

void DisableDocButtons(CommandSurface& c, const core::Rights& rights, bool folderAtEnd) {
    // Add Doc needs the add right and folderAtEnd false. The document update and delete buttons go
    // off regardless.
    c.setEnabled(name("cmdAddRec"), permitted(rights, rights.PermAdd) && !folderAtEnd);
    set(c, {"cmdUpdateRec", "cmdDeleteRec"}, false);
}

void EnableVer(CommandSurface& c, core::Edition edition, bool docsEmpty, bool docsHaveCurrentRow) {
    // Under the full edition, all three rows follow whether the document grid has any rows. Other
    // editions enable only Show Versions, and only while a row is current.
    if (edition == core::Edition::Full) {
        set(c, {"mnuNewVer", "mnuShowVer", "mnuDelCur"}, !docsEmpty);
    } else {
        c.setEnabled(name("mnuShowVer"), docsHaveCurrentRow);
        set(c, {"mnuNewVer", "mnuDelCur"}, false);
    }
}

void DisableExp(CommandSurface& c) {
    set(c, {"chkExpires", "cmdCalendar"}, false);
}

void ApplyRights(CommandSurface& c, const core::Rights& rights) {
    // Rows that nothing but the rights govern: on and off.
    c.setEnabled(name("mnuNew"), permitted(rights, rights.PermAdd));
    c.setEnabled(name("mnuDSUpload"), permitted(rights, rights.PermDS));
    c.setEnabled(name("mnuExport"), permitted(rights, rights.PermExp));
    set(c, {"mnuSelectScanner", "mnuScanPref"}, permitted(rights, rights.PermScan));
    // The rest also follow what the window shows: only off.
    const auto off = [&c](Names names, bool allowed) {
        if (!allowed) set(c, names, false);
    };
    // Example: with the edit right or the administrator flag, cmdUpdate keeps whatever state the
    // window gave it; without either, both update buttons go off.
    off({"cmdAdd", "cmdAddRec"}, permitted(rights, rights.PermAdd));
    off({"cmdUpdate", "cmdUpdateRec"}, permitted(rights, rights.PermEdit));
    off({"cmdDelete", "cmdDeleteRec", "mnuDelPage"}, permitted(rights, rights.PermDel));
    off({"mnuWorkflow"}, permitted(rights, rights.PermWF));
    off({"mnuEmail"}, permitted(rights, rights.PermEmail));
}

void RestoreMainCommands(CommandSurface& c, const core::Rights& rights, core::Edition edition) {
    // The viewer edition leaves the main window as it is. Otherwise New comes on, and the
    // document, workflow, e-mail and print rows go off. The administration rows follow PermAdmin
    // alone.
    if (edition == core::Edition::Viewer) return;
    c.setMainEnabled(name("mnuNew1"), true);
    // The add and export rows follow the user's rights, as at log-in: closing
    // the workspace must not hand out a command the user may not run.
    c.setMainEnabled(name("mnuAddFolder"), permitted(rights, rights.PermAdd));
    setMain(c, {"mnuNewDoc", "mnuWorkflow", "mnuEmail"}, false);
    c.setMainEnabled(name("mnuExport"), permitted(rights, rights.PermExp));
    c.setMainEnabled(name("mnuPrint2"), false);
    setMain(c, {"mnuSelectScanner", "mnuScanPrefs"}, permitted(rights, rights.PermScan));
    EnableAdmin(c, rights.PermAdmin);
}

} // namespace mirl::workspace::commands
