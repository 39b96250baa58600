/*
 * Builds what a value picker lists for one profile field key: database entries in the server's
 * order with their descriptions, then the ListMetaDataChoices entries. choiceList works on a given
 * database, and ChoiceList::of refuses a subclass list without a class before running choiceList
 * on the current database.
 */
#include "imanage/ChoiceList.h"

#include "imanage/DialogRules.h"
#include "imanage/ServerBrowser.h"
#include "imanage/Upload.h"
#include "imanage/ZorpConstants.h"
#include "platform/imanage/ImObjects.h"

namespace mirl::imanage {

namespace {

// Appends to both lists at once, so entry i and description i always belong together.
void add(ChoiceList& list, const QString& entry, const QString& description = {}) {
    list.entries << entry;
    list.descriptions << description;
}

void addEntries(ChoiceList& list, const QList<Entry>& found) {
    for (const Entry& e : found)
        add(list, e.name, e.description);
}

// The one class the class box names, or null when it names none or several.
std::shared_ptr<DocumentClass> onlyClass(Database& db, const QString& classText) {
    const auto classes = db.searchClasses(classText);
    return classes.size() == 1 ? classes.first() : nullptr;
}

} // namespace

ChoiceList choiceList(const QString& key, Database& db, const QString& classText) {
    ChoiceList list;
    const QString k = key.toUpper();
    const int row = rowOfChoiceKey(k);
    // Returns before the placeholders are added, so this list is wholly empty.
    if (k == QLatin1String("SUBCLASS") && classText.isEmpty()) return list;
    if (k == QLatin1String("USERS")) {
        addEntries(list, db.searchUsers({}));
    } else if (k == QLatin1String("CLASS")) {
        for (const auto& c : db.searchClasses({}))
            add(list, c->name(), c->description());
    } else if (k == QLatin1String("SUBCLASS")) {
        if (const auto cls = onlyClass(db, classText))
            for (const auto& sub : cls->searchSubclasses({}))
                add(list, sub->name(), sub->description());
    } else if (k == QLatin1String("FILETYPE")) {
        for (const DocumentType& t : db.searchTypes({}))
            add(list, t.name, t.description);
    } else if (k == QLatin1String("SECURITY")) {
        if (const auto cls = onlyClass(db, classText)) {
            // A code that securityEntry does not know adds nothing, which leaves just the
            // placeholders.
            const QString entry = securityEntry(cls->defaultSecurity());
            if (!entry.isEmpty()) add(list, entry);
        }
    } else if (isCustomRow(row)) {
        // The key's own row gives the custom attribute whose values the database lists.
        addEntries(list, db.searchCustoms({}, profileRows()[row].attribute));
    }
    for (const QString& placeholder : ListMetaDataChoices())
        add(list, placeholder);
    return list;
}

core::Result<ChoiceList> ChoiceList::of(const QString& key, const QString& classText) {
    // This check comes before the current database is reached, so the refusal needs no server.
    if (key.compare(QLatin1String("SUBCLASS"), Qt::CaseInsensitive) == 0 && classText.isEmpty())
        return {{}, core::Outcome::stopped({QStringLiteral("You must select a Class first"), ui::vbOKOnly,
                                            QLatin1String(kLibraryTitle)})};
    return {choiceList(key, *ServerBrowser::currentDatabase(), classText), {}};
}

} // namespace mirl::imanage
