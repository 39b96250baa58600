#pragma once
// The upload dialog's rules that need no window: its profile rows, the
// picker keys, the security entries, which destination controls each option
// enables, and the text of the destination path label.

#include <QString>

#include <array>

namespace mirl::imanage {

// Label rows of the profile panel: row 0 is the database list, rows 1 to 21
// hold the profile boxes (the picker button of row r has index r - 1).
inline constexpr int kProfileRows = 22;
inline constexpr int kProfileBoxes = 21;

struct ProfileRow {
    const char* caption;   // design caption of the label
    const char* fieldId;   // field-list identifier that renames the label, or nullptr
    const char* choiceKey; // picker key, or nullptr (row 0)
    int attribute;         // profile attribute of a custom row, else 0
};

const std::array<ProfileRow, kProfileRows>& profileRows();

// The row whose label a database field renames (identifier compared without
// case), or -1.
int rowOfFieldId(const QString& fieldId);
// The row of a picker key (compared without case), or -1.
int rowOfChoiceKey(const QString& key);
// Rows of the custom fields (8 to 21) in the picker table's order.
bool isCustomRow(int row);

// Row numbers the dialog and the pickers name.
enum ProfileRowIndex : int {
    kRowDatabase = 0,
    kRowAuthor = 1,
    kRowClass = 2,
    kRowSubClass = 3,
    kRowFileType = 4,
    kRowSecurity = 5,
    kRowDescription = 6,
    kRowComments = 7,
    kRowCustom1 = 8,
    kRowCustom30 = 21,
};

// The entry text a picker offers for the default-security character code
// of a class ('I', 'P', 'V', 'X'); empty for any other code.
QString securityEntry(int code);

inline constexpr const char* kBlankEntry = "[BLANK]";

// Clicking one of these picker entries leaves the description as it is.
bool entryWithoutDescription(const QString& entry);

// Which destination controls the option (0 Worklist, 1 Destination Folder,
// 2 Create Folder in Destination) enables.
struct DestinationStates {
    bool folders = false; // the folder frame and its tree
    bool newFolderLabel = false;
    bool newFolderBox = false; // also: the window background colour, not the button face
    bool destLabel = false;    // "Final Destination:"
    bool dest = false;         // the path label
};
DestinationStates destinationStates(int option);

// The path label after a click on a tree node: for the root always the path,
// "\" and the new-folder name; for a folder the same, except that a label
// already ending in "\" takes the name with no "\" between.
QString pathAfterNodeClick(bool root, const QString& currentLabel, const QString& nodePath,
                           const QString& newFolder);

} // namespace mirl::imanage
