#include "imanage/frmChoice.h"

#include "imanage/DialogRules.h"
#include "imanage/Upload.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmImanage.h"
#include "platform/imanage/ImObjects.h"
#include "platform/ui/Prompt.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mirl::imanage {

namespace {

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
            const QString entry = securityEntry(cls->defaultSecurity());
            if (!entry.isEmpty()) add(list, entry);
        }
    } else if (isCustomRow(row)) {
        addEntries(list, db.searchCustoms({}, profileRows()[row].attribute));
    }
    for (const QString& placeholder : ListMetaDataChoices())
        add(list, placeholder);
    return list;
}

frmChoice::frmChoice(frmImanage& owner) : QDialog(&owner) {
    setObjectName(QStringLiteral("frmChoice"));
    setWindowTitle(QStringLiteral("Select a value"));
    lblChoiceDesc = new QLabel(this);
    lblChoiceDesc->setObjectName(QStringLiteral("lblChoiceDesc"));
    lblChoiceDesc->setWordWrap(true);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblChoiceDesc, 0, 0, 1, 2);
    grid->addWidget(List1, 1, 0, 3, 1);
    for (int i = 0; i < 2; ++i) {
        cmdChoice[i] = new QPushButton(this);
        cmdChoice[i]->setObjectName(QStringLiteral("cmdChoice_%1").arg(i));
        cmdChoice[i]->setAutoDefault(false);
        grid->addWidget(cmdChoice[i], 1 + i, 1);
        connect(cmdChoice[i], &QPushButton::clicked, this, [this, i] { cmdChoice_Click(i); });
    }
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    connect(List1, &QListWidget::itemClicked, this, &frmChoice::List1_Click);
    connect(List1, &QListWidget::itemDoubleClicked, this, &frmChoice::List1_DblClick);
    setTabOrder(List1, cmdChoice[0]);
    setTabOrder(cmdChoice[0], cmdChoice[1]);
    resize(290, 237); // 4335 x 3555 twips
    Form_Load(owner);
}

void frmChoice::Form_Load(frmImanage& owner) {
    ZorpModule& m = module();
    // Any way of closing other than a pick leaves the choice empty.
    m.ChoiceValue.clear();
    setWindowTitle(regionString(109));
    cmdChoice[0]->setText(regionString(110));
    cmdChoice[1]->setText(regionString(111));
    lblChoiceDesc->clear();
    const QString classText = owner.txtiClass->text();
    if (m.ChoiceField.compare(QLatin1String("SUBCLASS"), Qt::CaseInsensitive) == 0 && classText.isEmpty()) {
        ui::MsgBox(QStringLiteral("You must select a Class first"), ui::vbOKOnly,
                   QLatin1String(kLibraryTitle));
        return;
    }
    const ChoiceList list = choiceList(m.ChoiceField, *owner.currentDatabase(), classText);
    List1->addItems(list.entries);
    ValueDescriptions = list.descriptions;
}

void frmChoice::List1_Click(QListWidgetItem* item) {
    if (!item || entryWithoutDescription(item->text())) return;
    lblChoiceDesc->setText(ValueDescriptions.value(List1->row(item)));
}

void frmChoice::List1_DblClick(QListWidgetItem* item) {
    if (item) pick(item->text());
}

void frmChoice::cmdChoice_Click(int index) {
    if (index == 0) {
        const QListWidgetItem* item = List1->currentItem();
        pick(item && item->isSelected() ? item->text() : QString());
        return;
    }
    module().ChoiceValue.clear();
    reject();
}

void frmChoice::pick(const QString& value) {
    module().ChoiceValue = value;
    if (value.isEmpty())
        reject();
    else
        accept();
}

} // namespace mirl::imanage
