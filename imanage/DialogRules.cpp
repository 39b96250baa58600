/*
 * Holds the upload dialog's table of profile rows and the small rules around it: lookups from a
 * field identifier or picker key to a row, the custom-row range, the security entries, destination
 * control states and the path label text. The table is built once, on the first call, and each
 * lookup scans it in row order.
 */
#include "imanage/DialogRules.h"

namespace mirl::imanage {

const std::array<ProfileRow, kProfileRows>& profileRows() {
    // Rows 8 to 21 are the custom rows. Row 20 holds Custom 29, so past Custom 12 a custom row's
    // index is not its custom number.
    static const std::array<ProfileRow, kProfileRows> rows = {{
        {"Database:", nullptr, nullptr, 0},
        {"Author:", "AUTHOR", "USERS", 0},
        {"Class:", "CLASS", "CLASS", 0},
        {"Sub Class:", "SUBCLASS", "SUBCLASS", 0},
        {"File Type:", "TYPE", "FILETYPE", 0},
        {"Security:", nullptr, "SECURITY", 0},
        {"Description:", "DESCRIPTION", "DESCRIPTION", 0},
        {"Comments:", nullptr, "COMMENTS", 0},
        {"Custom 1:", "CUSTOM1", "CUSTOM1", 25},
        {"Custom 2:", "CUSTOM2", "CUSTOM2", 26},
        {"Custom 3:", "CUSTOM3", "CUSTOM3", 27},
        {"Custom 4:", "CUSTOM4", "CUSTOM4", 28},
        {"Custom 5:", "CUSTOM5", "CUSTOM5", 29},
        {"Custom 6:", "CUSTOM6", "CUSTOM6", 30},
        {"Custom 7:", "CUSTOM7", "CUSTOM7", 31},
        {"Custom 8:", "CUSTOM8", "CUSTOM8", 32},
        {"Custom 9:", "CUSTOM9", "CUSTOM9", 33},
        {"Custom 10:", "CUSTOM10", "CUSTOM10", 34},
        {"Custom 11:", "CUSTOM11", "CUSTOM11", 35},
        {"Custom 12:", "CUSTOM12", "CUSTOM12", 36},
        {"Custom 29:", "CUSTOM29", "CUSTOM29", 53},
        {"Custom 30:", "CUSTOM30", "CUSTOM30", 54},
    }};
    return rows;
}

namespace {
// `column` picks which string field of ProfileRow to match. A nullptr there never matches, so no
// key finds row 0 and no field identifier finds rows 5 or 7.
int findRow(const QString& text, const char* ProfileRow::*column) {
    const auto& rows = profileRows();
    for (int r = 0; r < kProfileRows; ++r) {
        const char* name = rows[r].*column;
        if (name && text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return r;
    }
    return -1;
}
} // namespace

int rowOfFieldId(const QString& fieldId) {
    return findRow(fieldId, &ProfileRow::fieldId);
}

int rowOfChoiceKey(const QString& key) {
    return findRow(key, &ProfileRow::choiceKey);
}

bool isCustomRow(int row) {
    return row >= kRowCustom1 && row <= kRowCustom30;
}

QString securityEntry(int code) {
    // The int is compared with character codes, so 'P' gives "Public".
    switch (code) {
    case 'I':
        return QStringLiteral("Inherit");
    case 'P':
        return QStringLiteral("Public");
    case 'V':
        return QStringLiteral("View");
    case 'X':
        return QStringLiteral("Private");
    default:
        return {};
    }
}

bool entryWithoutDescription(const QString& entry) {
    // Exact, case-sensitive match against the blank entry and the four security entries.
    for (const char* kept : {kBlankEntry, "Public", "Private", "View", "Inherit"})
        if (entry == QLatin1String(kept)) return true;
    return false;
}

DestinationStates destinationStates(int option) {
    // Option 1 enables only the folder tree and the path label, option 2 enables all five, and 0
    // or any other value enables none.
    switch (option) {
    case 1:
        return {true, false, false, false, true};
    case 2:
        return {true, true, true, true, true};
    default:
        return {};
    }
}

QString pathAfterNodeClick(bool root, const QString& currentLabel, const QString& nodePath,
                           const QString& newFolder) {
    // Example: on a folder click with a label ending in "\", node path "C:\Jobs\" and name "Scans"
    // give "C:\Jobs\Scans".
    if (!root && currentLabel.endsWith(QLatin1Char('\\'))) return nodePath + newFolder;
    return nodePath + QLatin1Char('\\') + newFolder;
}

} // namespace mirl::imanage
