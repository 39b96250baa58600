/*
 * Holds the two tables of menu states that treeRow and listRow look up by node key, one row per
 * node or per node and selection. Each row's items run in the order of the Item enum, as the
 * heading comment lines them up.
 */
#include "admin/ConsoleMenus.h"

namespace mirl::admin::console {
namespace {

// One-letter aliases keep each table row's fourteen states lined up under that heading.
constexpr State O = State::On;
constexpr State F = State::Off;
constexpr State K = State::Keep;
constexpr State R = State::Rows;
constexpr State W = State::RowsOrKeep;

//                 Users NewU EdU DelU Grps NewG EdG DelG Log Auth Ret Hist Sort Exp
const MenuRow kTree[] = {
    {"Users", Entry::Any, {O, O, F, F, F, F, F, F, F, O, F, F, F, F}, "Export User List...", 1},
    {"Groups", Entry::Any, {F, F, F, F, O, O, F, F, F, F, F, F, F, F}, "Export Group List...", 0},
    {"AccessLog", Entry::Any, {F, F, F, F, F, F, F, F, O, F, F, O, F, F}, "Export History List...", 0},
    {"Ret", Entry::Any, {F, F, F, F, F, F, F, F, F, F, O, F, F, F}, nullptr, 0},
    {"Auth", Entry::Any, {F, F, F, F, F, F, F, F, F, O, F, F, F, F}, nullptr, -1},
};

// Every row here leaves multi-select unchanged (-1); only the tree's rows switch it.
const MenuRow kList[] = {
    {"Root", Entry::Any, {F, F, F, F, F, F, K, F, F, F, F, F, F, F}, nullptr, -1},
    {"Users", Entry::None, {O, O, F, F, F, F, K, F, F, F, F, F, F, R}, nullptr, -1},
    {"Users", Entry::One, {O, F, O, O, F, F, K, F, F, F, F, F, F, R}, "Export User List...", -1},
    {"Groups", Entry::None, {F, F, F, F, O, O, F, F, F, F, F, F, F, R}, nullptr, -1},
    {"Groups", Entry::One, {F, F, F, F, O, F, O, O, F, F, F, F, F, R}, "Export Group List...", -1},
    {"AccessLog", Entry::Any, {F, F, F, F, F, F, F, F, F, F, F, F, R, W}, "Export History List...", -1},
    {"Ret", Entry::Any, {F, F, F, F, F, F, F, F, F, F, O, F, F, O}, "Export Folder Retention List...", -1},
    {"Auth", Entry::Any, {F, F, F, F, F, F, F, F, F, O, F, F, F, O}, "Export Authenticatin List...", -1},
};

} // namespace

const MenuRow* treeRow(const QString& node) {
    for (const MenuRow& r : kTree)
        if (node == QLatin1String(r.node)) return &r;
    return nullptr;
}

// Rows marked Any match whatever is selected, One rows only when an entry is selected, and None
// rows only when none is. For "Users", a press with no entry selected gives the None row and with
// one selected gives the One row. A node with no row gives nullptr.
const MenuRow* listRow(const QString& node, bool entrySelected) {
    for (const MenuRow& r : kList) {
        if (node != QLatin1String(r.node)) continue;
        if (r.entry == Entry::Any || (r.entry == Entry::One) == entrySelected) return &r;
    }
    return nullptr;
}

} // namespace mirl::admin::console
