/*
 * Carries the retention dialog's logic between the window and the retention store. RefListview
 * lists the types and whether retention shows as enabled. Validate and update check and write a
 * type according to the current mode, and DelFolType and Accept wrap the other two writes. Each
 * database failure is caught and turned into a tagged Outcome by failed. The mode goes back to
 * browsing only after an update succeeds.
 */
#include "admin/RetentionEditor.h"

#include "admin/Module1.h"

namespace mirl::admin {

RetentionEditor::RetentionEditor(AdminSession& s) : s_(s) {}

core::Result<RetentionEditor::Listing> RetentionEditor::RefListview() {
    try {
        Listing out;
        out.types = retention::list(s_.link);
        // Enabled needs at least one type and a type with UseRet 1; when there are no types, the
        // switch query is not run.
        out.enabled = !out.types.isEmpty() && retention::siteSwitch(s_.link);
        return {out, {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("RefLvw"), e)};
    }
}

core::Outcome RetentionEditor::Validate(const QString& period) {
    if (period.isEmpty())
        return core::Outcome::stopped({QStringLiteral("Retention Period is required."), ui::vbOKOnly | ui::vbExclamation});
    if (!retention::parsePeriod(period))
        return core::Outcome::stopped(
            {QStringLiteral("Please enter # of days greater than zero in the Retention Period field."),
             ui::vbOKOnly | ui::vbExclamation});
    return {};
}

core::Outcome RetentionEditor::update(int folTypeID, const QString& name, const QString& period, int eventID) {
    core::Outcome checked = Validate(period);
    // A refused period returns its box and leaves the mode unchanged, so the dialog stays in
    // Adding or Editing.
    if (!checked.isDone()) return checked;
    // Validate has just accepted this text, so parsePeriod gives a value here.
    const int days = *retention::parsePeriod(period);
    try {
        if (mode_ == Mode::Adding)
            retention::add(s_.link, name, days, eventID);
        else
            retention::update(s_.link, folTypeID, name, days, eventID);
    } catch (const std::exception& e) {
        // The mode is still Adding or Editing at this point, so failed words the error for the
        // write that actually ran.
        return failed(Write::Update, e);
    }
    mode_ = Mode::Browsing;
    return {};
}

core::Outcome RetentionEditor::DelFolType(int folTypeID, const QString& name) {
    try {
        // false means a tblRet row still uses the type; that is shown as a refusal box, not as a
        // failure.
        if (!retention::remove(s_.link, folTypeID))
            return core::Outcome::stopped(
                {name + QStringLiteral(" cannot be deleted. It's being in used by other folders."),
                 ui::vbOKOnly | ui::vbExclamation});
        return {};
    } catch (const std::exception& e) {
        return failed(Write::Delete, e);
    }
}

core::Outcome RetentionEditor::Accept(bool on) {
    try {
        retention::accept(s_.link, on);
        return {};
    } catch (const std::exception& e) {
        return failed(Write::Accept, e);
    }
}

// A failed update while adding uses joinedError's colon form ("AddRet:" plus the number text);
// while editing it uses the ordinary "UpdateRec" tag.
core::Outcome RetentionEditor::failed(Write write, const std::exception& e) const {
    switch (write) {
    case Write::Update:
        if (mode_ == Mode::Adding) return joinedError(QStringLiteral("AddRet:"), e);
        return core::Outcome::failed(QStringLiteral("UpdateRec"), e);
    case Write::Delete:
        return core::Outcome::failed(QStringLiteral("DelFoltype"), e);
    case Write::Accept:
        // Accept falls through to the return after the switch.
        break;
    }
    return core::Outcome::failed(QStringLiteral("Accept"), e);
}

} // namespace mirl::admin
