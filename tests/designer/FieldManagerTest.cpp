// The Field Manager, the field dialog and the in-place rename, used as the
// user does on a real database; message boxes are answered by script.

#include "core/Session.h"
#include "designer/UserFields.h"
#include "designer/frmAddField.h"
#include "designer/frmDesign.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompt.h"
#include "tests/designer/FieldBuilders.h"
#include "tests/support/DbFixture.h"
#include "tests/support/IdleMainWindow.h"
#include "tests/support/LockScene.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>
#include <string>

using namespace mirl;
using namespace mirl::designer;
using test::of;
using test::text;
namespace user = test::user;

namespace {

// The main window's commands as the designer sees them.
class Commands final : public test::IdleMainWindow {
public:
    void setCommandEnabled(const QString& name, bool on) override { enabled[name] = on; }
    bool commandEnabled(const QString& name) const override { return enabled.value(name); }
    QHash<QString, bool> enabled;
};

class FieldManagerTest : public test::FieldsDbTest {
protected:
    void SetUp() override {
        FieldsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ui::setProgramTitle(QStringLiteral("Mirl 2004"));
        prompt = std::make_unique<test::ScriptedPrompt>();
    }
    void TearDown() override {
        prompt.reset();
        DbTest::TearDown();
    }

    std::unique_ptr<frmDesign> open() { return std::make_unique<frmDesign>(session, &commands); }

    static QStringList rowTexts(const QTreeWidget* list) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = list->topLevelItem(i);
            out << QStringList{it->text(0), it->text(1), it->text(2), it->text(3)}.join(QLatin1Char('|'));
        }
        return out;
    }
    static QTreeWidgetItem* row(QTreeWidget* list, const QString& name) {
        const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.value(0);
    }
    void select(QTreeWidget* list, const QString& name) { user::click(list, row(list, name)); }
    static void showTab(frmDesign& w, int tab) {
        QTabBar* bar = w.SSTab1->tabBar();
        user::click(bar, bar->tabRect(tab).center());
    }
    // The last box shown: "text|title".
    QString lastBox() const {
        if (prompt->boxes().isEmpty()) return {};
        return prompt->boxes().last().text + QLatin1Char('|') + prompt->boxes().last().title;
    }
    Commands commands;
    std::unique_ptr<test::ScriptedPrompt> prompt;
};

class FieldManagerBothTest : public FieldManagerTest {};

TEST_P(FieldManagerTest, ListsShowNameTypeSizeAndPropertyAndRewriteDefinitions) {
    // A fresh database: nothing listed, the document tab locked.
    {
        auto w = open();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Field Manager"));
        EXPECT_EQ(w->lvwDesign->topLevelItemCount(), 0);
        EXPECT_FALSE(w->SSTab1->isTabEnabled(1));
    }
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 50, {}, QStringLiteral("1")));
    model->addField(Level::Folder,
                    {QStringLiteral("AMOUNT"), QStringLiteral("Integer"), 0, QStringLiteral("2"), {}});
    model->addField(Level::Folder, of(QStringLiteral("OPENED"), QStringLiteral("Date")));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 30, {}, QStringLiteral("4")));
    // A column made outside the designer, listed after the defined ones only
    // once the definitions are gone.
    conn().exec(QStringLiteral("alter table tblDocuments add column \"PAGES\" integer"));

    // Opened, the window rewrites the definitions from its lists.
    auto w = open();
    w->show();
    user::settle();
    const QString dateSize = isPostgres() ? QStringLiteral("16") : QStringLiteral("8");
    EXPECT_EQ(rowTexts(w->lvwDesign), (QStringList{"CLIENT|Text|50|Title", "AMOUNT|Integer|9|Summary",
                                                   "OPENED|Date/Time|" + dateSize + "|"}));
    EXPECT_EQ(rowTexts(w->lvwDocs), QStringList{"TITLE|Text|30|Description"});
    EXPECT_TRUE(w->SSTab1->isTabEnabled(1));
    // Loading rewrote the codes of new fields as type words.
    EXPECT_EQ(rows(QStringLiteral("select fieldname, fieldtype, fieldsize from tblFolderDefinitions order by "
                                  "FolderDefinitionsID")),
              (QStringList{"CLIENT|Text|50", "AMOUNT|Integer|9", "OPENED|Date/Time|" + dateSize}));
    w.reset();

    conn().exec(QStringLiteral("delete from tblDocDefinitions"));
    auto w2 = open();
    w2->show();
    user::settle();
    EXPECT_EQ(rowTexts(w2->lvwDocs), (QStringList{"TITLE|Text|30|Description", "PAGES|Integer|9|"}));
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblDocDefinitions order by DocDefinitionsID")),
              (QStringList{"TITLE", "PAGES"}));
}

TEST_P(FieldManagerTest, DialogValidatesBeforeSaving) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 10));
    auto w = open();
    const struct {
        const char* name;
        const char* type; // "" = none chosen
        const char* size;
        const char* box; // "" = saved (or Save off)
        const char* title;
    } cases[] = {
        // No type, or a Text field without a size: Save stays off.
        {"MATTER", "", "10", "", "off"},
        {"   ", "Text", "10", "Please enter a fieldname.", "Missing Field Name..."},
        {"ret folder type", "Text", "10",
         "RET FOLDER TYPE is a reserve fieldname. Please enter a different name.", "Missing Field Name..."},
        {"MATTER", "Text", "", "", "off"},
        {"MATTER", "Text", "0", "Field size cannot have a zero value.", "Invalid Field Size..."},
        {"MATTER", "Text", "00", "Field size cannot have a zero value.", "Invalid Field Size..."},
        {"MATTER", "Text", "256", "Maximum field size is 255.", "Field size too large..."},
        {"MAT-TER", "Text", "10", "Invalid field name.", "Mirl 2004"},
        {"Client", "Text", "10",
         "Field name already exists in the database.  Please enter a different field name.",
         "Field exists..."},
        {"Matter no_2", "Text", "255", "", ""},
        // The disabled size box of an Integer or Date field is not checked.
        {"COUNT", "Integer", "999", "", ""},
        {"SEEN", "Date", "0", "", ""},
    };
    int added = 0;
    test::ScriptedModal modal;
    modal.then<frmAddField>([&](frmAddField& d) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString box = QString::fromLatin1(c.box);
            if (!box.isEmpty()) prompt->answer(ui::vbOK, box);
            // The size first: a type without one turns its box off. The
            // name last, and Enter there saves.
            user::type(d.txtSize, QString::fromLatin1(c.size));
            if (*c.type) user::choose(d.cboType, QString::fromLatin1(c.type));
            user::type(d.txtFieldName, QString::fromLatin1(c.name));
            if (QLatin1String(c.title) == QLatin1String("off")) {
                EXPECT_FALSE(d.cmdOK->isEnabled());
                continue;
            }
            const int boxes = int(prompt->boxes().size());
            user::pressEnter(d.txtFieldName);
            if (box.isEmpty()) {
                EXPECT_EQ(prompt->boxes().size(), boxes);
                ++added;
                // Cleared for the next field; the list shows the new one.
                EXPECT_TRUE(d.txtFieldName->text().isEmpty());
                EXPECT_EQ(d.cboType->currentIndex(), -1);
                EXPECT_EQ(w->lvwDesign->topLevelItemCount(), 1 + added);
            } else {
                EXPECT_EQ(lastBox(), box + QLatin1Char('|') + QLatin1String(c.title));
            }
        }
        user::click(d.cmdClose);
    });
    user::click(w->cmdNew);
    EXPECT_EQ(added, 3);
    // Names are kept in upper case; the size of an Integer field is what the box held.
    EXPECT_EQ(rows(QStringLiteral("select fieldname, fieldtype, fieldsize from tblFolderDefinitions order by "
                                  "FolderDefinitionsID")),
              (QStringList{"CLIENT|Text|10", "MATTER NO_2|10|255", "COUNT|4|999", "SEEN|8|0"}));
}

TEST_P(FieldManagerTest, DialogEntriesFollowTypeSizeAndValues) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    auto w = open();
    commands.setCommandEnabled(QStringLiteral("mnuNew"), false);
    test::ScriptedModal modal;
    modal.then<frmAddField>([&](frmAddField& d) {
        EXPECT_FALSE(d.Frame2->isEnabled());
        user::type(d.txtFieldName, QStringLiteral("MATTER"));
        user::choose(d.cboType, QStringLiteral("Text"));
        // Text without a size: no saving, no property.
        EXPECT_FALSE(d.cmdOK->isEnabled());
        EXPECT_FALSE(d.cboDocuShare->isEnabled());
        user::type(d.txtSize, QStringLiteral("10"));
        EXPECT_TRUE(d.cmdOK->isEnabled());
        EXPECT_TRUE(d.cboDocuShare->isEnabled());
        EXPECT_TRUE(d.Frame2->isEnabled());
        EXPECT_EQ(d.txtValue->maxLength(), 10);

        // Typing a value switches the main window's new-folder row; Enter
        // there adds it.
        user::type(d.txtValue, QStringLiteral("  Acme "));
        EXPECT_TRUE(commands.commandEnabled(QStringLiteral("mnuNew")));
        EXPECT_TRUE(d.cmdAdd->isEnabled());
        user::pressEnter(d.txtValue);
        EXPECT_FALSE(commands.commandEnabled(QStringLiteral("mnuNew")));
        user::type(d.txtValue, QStringLiteral("acme"));
        user::click(d.cmdAdd);
        user::type(d.txtValue, QStringLiteral(" Acme"));
        prompt->answer(ui::vbOK, QStringLiteral("Please enter a unique value for the dropdown."));
        user::click(d.cmdAdd);
        EXPECT_EQ(d.lstValue->count(), 2);

        user::choose(d.cboDocuShare, QStringLiteral("Keyword"));
        user::type(d.txtValue, QString());
        EXPECT_FALSE(commands.commandEnabled(QStringLiteral("mnuNew")));
        user::click(d.cmdOK);

        // A Date field takes no values: the value box goes off.
        user::type(d.txtFieldName, QStringLiteral("SEEN"));
        user::choose(d.cboType, QStringLiteral("Date"));
        EXPECT_FALSE(d.Frame2->isEnabled());
        EXPECT_FALSE(d.txtSize->isEnabled());
        EXPECT_FALSE(d.txtValue->isEnabled());
        EXPECT_FALSE(d.cmdAdd->isEnabled());
        EXPECT_FALSE(commands.commandEnabled(QStringLiteral("mnuNew")));

        // A long name put in by code warns at once.
        prompt->answer(ui::vbOK, QStringLiteral("Maximum characters for field name is 18."));
        d.txtFieldName->setText(QStringLiteral("A").repeated(19));
        user::click(d.cmdClose);
    });
    user::click(w->cmdNew);
    EXPECT_EQ(rowTexts(w->lvwDesign), (QStringList{"CLIENT|Text|10|", "MATTER|Text|10|Keyword"}));
    EXPECT_EQ(model->dropdownValues(QStringLiteral("MATTER")), (QStringList{"Acme", "acme"}));
}

TEST_P(FieldManagerTest, EditPreparesTheDialogAndSavesTheChange) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20, {"B", "A"}, QStringLiteral("2")));
    model->addField(Level::Folder, of(QStringLiteral("AMOUNT"), QStringLiteral("Integer")));
    model->addField(Level::Document, of(QStringLiteral("DATED"), QStringLiteral("Date")));
    addFolder();
    auto w = open();

    // A Text field with values while folders exist: the type is fixed.
    test::ScriptedModal modal;
    modal.then<frmAddField>([&](frmAddField& d) {
        EXPECT_EQ(d.txtFieldName->text(), QStringLiteral("CLIENT"));
        EXPECT_EQ(d.cboType->currentText(), QStringLiteral("Text"));
        EXPECT_FALSE(d.cboType->isEnabled());
        EXPECT_TRUE(d.txtSize->isEnabled());
        EXPECT_EQ(d.txtSize->text(), QStringLiteral("20"));
        EXPECT_EQ(d.cboDocuShare->currentText(), QStringLiteral("Summary"));
        EXPECT_EQ(d.lstValue->count(), 2);
        EXPECT_EQ(d.lstValue->item(0)->text(), QStringLiteral("A"));
        EXPECT_EQ(d.cmdClose->text(), QStringLiteral("&Cancel"));
        EXPECT_EQ(w->OrigDType, QString());
        EXPECT_EQ(w->FieldSize, 20);
        EXPECT_FALSE(session.handover.NewFieldMode);

        // Remove deletes the value at once.
        EXPECT_FALSE(d.cmdRemove->isEnabled());
        user::click(d.lstValue, d.lstValue->item(0));
        EXPECT_TRUE(d.cmdRemove->isEnabled());
        user::click(d.cmdRemove);
        EXPECT_EQ(model->dropdownValues(QStringLiteral("CLIENT")), QStringList{"B"});
        EXPECT_EQ(d.lstValue->count(), 1);
        EXPECT_FALSE(d.cmdRemove->isEnabled());

        // Shrinking while folders exist is refused and the dialog stays.
        user::type(d.txtSize, QStringLiteral("15"));
        prompt->answer(ui::vbOK, QStringLiteral("Decreasing the field size is not allowed."));
        user::click(d.cmdOK);
        EXPECT_TRUE(d.isVisible());

        // A rename with a larger size, the mapping cleared.
        user::type(d.txtFieldName, QStringLiteral("CUSTOMER"));
        user::type(d.txtSize, QStringLiteral("40"));
        user::choose(d.cboDocuShare, QString());
        user::click(d.cmdOK);
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
    });
    // A double-click on the row edits it.
    user::doubleClick(w->lvwDesign, row(w->lvwDesign, QStringLiteral("CLIENT")));
    EXPECT_EQ(rowTexts(w->lvwDesign).first(), QStringLiteral("CUSTOMER|Text|40|"));
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CUSTOMER")), QStringList{"B"});
    EXPECT_EQ(model->docuShareCode(QStringLiteral("CUSTOMER")), QString());

    // An Integer field: no size, no values.
    select(w->lvwDesign, QStringLiteral("AMOUNT"));
    modal.then<frmAddField>([&](frmAddField& d) {
        EXPECT_FALSE(d.txtSize->isEnabled());
        EXPECT_FALSE(d.Frame2->isEnabled());
        EXPECT_EQ(w->FieldSize, 0);
        user::click(d.cmdClose);
    });
    user::click(w->cmdEdit);

    // A Date field of an empty level may change its type.
    showTab(*w, 1);
    select(w->lvwDocs, QStringLiteral("DATED"));
    modal.then<frmAddField>([&](frmAddField& d) {
        EXPECT_EQ(d.cboType->currentText(), QStringLiteral("Date"));
        EXPECT_TRUE(d.cboType->isEnabled());
        EXPECT_EQ(w->OrigDType, QStringLiteral("Date"));
        user::choose(d.cboType, QStringLiteral("Text"));
        user::type(d.txtSize, QStringLiteral("12"));
        user::pressEnter(d.txtSize);
    });
    user::click(w->cmdEdit);
    EXPECT_EQ(rowTexts(w->lvwDocs), QStringList{"DATED|Text|12|"});
}

// The drop-down values and the DocuShare property are steps of the save's
// one transaction: a failure of either is told under its own name and
// leaves the field as it was, the dialog's entries kept.
TEST_P(FieldManagerBothTest, TheValueAndPropertyStepsAreToldByNameAndUndoTheSave) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20, {"A"}, QStringLiteral("1")));
    auto w = open();
    // The table refuses new and deleted rows (renames pass).
    const auto away = [&](const char* table, bool refuse) {
        const QString t = QString::fromLatin1(table);
        const bool lite = conn().dialect().isSQLite();
        for (const char* what : {"INSERT", "DELETE"}) {
            const QString name = QStringLiteral("refuse_%1_%2").arg(t, QLatin1String(what));
            if (!refuse)
                conn().exec(lite ? QStringLiteral("DROP TRIGGER %1").arg(name)
                                 : QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, t));
            else if (lite)
                conn().exec(
                    QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'refused'); "
                                   "END")
                        .arg(name, QLatin1String(what), t));
            else
                conn().exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION "
                                           "refuse_row()")
                                .arg(name, QLatin1String(what), t));
        }
    };
    if (!conn().dialect().isSQLite())
        conn().exec(QStringLiteral("CREATE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS "
                                   "$$BEGIN RAISE EXCEPTION 'refused'; END$$"));
    const QStringList definitions{"CLIENT"};
    const auto unchanged = [&] {
        EXPECT_EQ(rows(QStringLiteral("select fieldname from tblFolderDefinitions")), definitions);
        EXPECT_FALSE(model->fieldExists(Level::Folder, QStringLiteral("MATTER")));
    };
    test::ScriptedModal modal;
    modal.then<frmAddField>([&](frmAddField& d) {
        user::type(d.txtFieldName, QStringLiteral("MATTER"));
        user::choose(d.cboType, QStringLiteral("Text"));
        user::type(d.txtSize, QStringLiteral("10"));
        user::type(d.txtValue, QStringLiteral("Acme"));
        user::click(d.cmdAdd);
        user::choose(d.cboDocuShare, QStringLiteral("Keyword"));

        away("tblType", true);
        prompt->answer(ui::vbOK, QStringLiteral("AddDropdownValues: "));
        user::click(d.cmdOK);
        away("tblType", false);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^AddDropdownValues: -?\\d+ \\S"))
                        .match(prompt->boxes().last().text)
                        .hasMatch())
            << prompt->boxes().last().text.toStdString();
        unchanged();
        EXPECT_EQ(d.txtFieldName->text(), QStringLiteral("MATTER"));
        EXPECT_EQ(d.lstValue->count(), 1);
        EXPECT_EQ(d.cboDocuShare->currentText(), QStringLiteral("Keyword"));

        away("tblDocuShare", true);
        prompt->answer(ui::vbOK, QStringLiteral("DSProperty: "));
        user::click(d.cmdOK);
        away("tblDocuShare", false);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^DSProperty: -?\\d+ - .* - \\S"))
                        .match(prompt->boxes().last().text)
                        .hasMatch())
            << prompt->boxes().last().text.toStdString();
        unchanged();
        EXPECT_TRUE(model->dropdownValues(QStringLiteral("MATTER")).isEmpty());
        EXPECT_EQ(d.cboDocuShare->currentText(), QStringLiteral("Keyword"));

        // With both tables back the same entries save, and the dialog clears.
        user::click(d.cmdOK);
        EXPECT_TRUE(d.txtFieldName->text().isEmpty());
        EXPECT_EQ(d.lstValue->count(), 0);
        user::click(d.cmdClose);
    });
    user::click(w->cmdNew);
    EXPECT_EQ(model->dropdownValues(QStringLiteral("MATTER")), QStringList{"Acme"});
    EXPECT_EQ(model->docuShareCode(QStringLiteral("MATTER")), QStringLiteral("3"));

    // Editing: a refused property undoes the rename with it.
    select(w->lvwDesign, QStringLiteral("CLIENT"));
    modal.then<frmAddField>([&](frmAddField& d) {
        user::type(d.txtFieldName, QStringLiteral("CUSTOMER"));
        user::choose(d.cboDocuShare, QString());
        away("tblDocuShare", true);
        prompt->answer(ui::vbOK, QStringLiteral("DSProperty: "));
        user::click(d.cmdOK);
        away("tblDocuShare", false);
        EXPECT_TRUE(d.isVisible());
        user::click(d.cmdClose);
    });
    user::click(w->cmdEdit);
    EXPECT_TRUE(model->fieldExists(Level::Folder, QStringLiteral("CLIENT")));
    EXPECT_FALSE(model->fieldExists(Level::Folder, QStringLiteral("CUSTOMER")));
    EXPECT_EQ(model->docuShareCode(QStringLiteral("CLIENT")), QStringLiteral("1"));
    EXPECT_EQ(model->dropdownValues(QStringLiteral("CLIENT")), QStringList{"A"});
}

TEST_P(FieldManagerBothTest, InPlaceRenameRulesOnBothLevels) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20, {"A"}, QStringLiteral("1")));
    model->addField(Level::Folder, of(QStringLiteral("OTHER"), QStringLiteral("Integer")));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 20, {"T"}, QStringLiteral("3")));
    auto w = open();
    const struct {
        const char* typed;
        const char* box; // "" = none
        bool cancel;
        const char* stored; // the row's label afterwards
    } cases[] = {
        {"ret folder type", "RET FOLDER TYPE is a reserve fieldname. Please enter a different name.", true,
         "OLD"},
        {"ABCDEFGHIJKLMNOPQRS", "Maximum characters for field name is 18.", true, "OLD"},
        {"BAD-NAME", "", true, "OLD"},
        {"  ", "", true, "OLD"},
        {"OTHER", "Field name already exists in the database.  Please enter a different field name.", true,
         "OLD"},
        {" renamed ", "", false, "RENAMED"},
    };
    for (const bool folder : {true, false}) {
        const QString old = folder ? QStringLiteral("CLIENT") : QStringLiteral("TITLE");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (folder ? " folder" : " document"));
            if (!folder && QLatin1String(c.typed) == QLatin1String("OTHER")) continue;
            session.handover.OrigFieldName = old;
            if (*c.box) prompt->answer(ui::vbOK, QString::fromLatin1(c.box));
            bool cancel = false;
            QString name = QString::fromLatin1(c.typed);
            folder ? w->UpdateFolderField(cancel, name) : w->UpdateDocField(cancel, name);
            EXPECT_EQ(cancel, c.cancel);
            if (!c.cancel) {
                EXPECT_EQ(name, QLatin1String(c.stored));
            }
        }
        // Everything that carries the name follows it at once.
        const QString defs =
            folder ? QStringLiteral("tblFolderDefinitions") : QStringLiteral("tblDocDefinitions");
        EXPECT_TRUE(
            rows(QStringLiteral("select fieldname from %1 where fieldname = 'RENAMED'").arg(defs)).size() ==
            1);
        EXPECT_EQ(model->dropdownValues(QStringLiteral("RENAMED")), QStringList{folder ? "A" : "T"});
        EXPECT_EQ(model->docuShareCode(QStringLiteral("RENAMED")),
                  folder ? QStringLiteral("1") : QStringLiteral("3"));
        EXPECT_FALSE(model->fieldExists(folder ? Level::Folder : Level::Document, old));
        if (folder)
            model->renameField(Level::Folder, QStringLiteral("RENAMED"), QStringLiteral("FOLDER_DONE"));
    }

    // A change of case only renames nothing.
    session.handover.OrigFieldName = QStringLiteral("OTHER");
    bool cancel = false;
    QString name = QStringLiteral("other");
    w->UpdateFolderField(cancel, name);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(name, QStringLiteral("OTHER"));
    EXPECT_TRUE(model->fieldExists(Level::Folder, QStringLiteral("OTHER")));
}

TEST_P(FieldManagerTest, InPlaceRenameThroughTheListEditor) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 20));
    auto w = open();
    // The row is chosen (a click on a chosen row would open the editor
    // after a pause), F2 opens its editor, the name is typed, Enter.
    const auto editTo = [&](const QString& typed) {
        QTreeWidgetItem* item = w->lvwDesign->topLevelItem(0);
        if (w->lvwDesign->currentItem() != item) user::click(w->lvwDesign, item);
        user::press(w->lvwDesign, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "no editor has the keyboard";
        ASSERT_TRUE(w->lvwDesign->viewport()->isAncestorOf(editor));
        user::type(editor, typed);
        user::pressHere(Qt::Key_Return);
        user::settle();
    };
    editTo(QStringLiteral("BAD-NAME"));
    EXPECT_EQ(w->lvwDesign->topLevelItem(0)->text(0), QStringLiteral("CLIENT"));
    editTo(QStringLiteral("customer"));
    EXPECT_EQ(w->lvwDesign->topLevelItem(0)->text(0), QStringLiteral("CUSTOMER"));
    EXPECT_TRUE(model->fieldExists(Level::Folder, QStringLiteral("CUSTOMER")));
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblFolderDefinitions")), QStringList{"CUSTOMER"});
}

TEST_P(FieldManagerTest, LastFieldRulesAndTheWipe) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 20));
    model->addField(Level::Folder, text(QStringLiteral("MATTER"), 20));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 20, {"T"}));
    addFolder();
    conn().exec(QStringLiteral("insert into tblDocuments (MainID) values (1)"));
    auto w = open();

    // No selected row: nothing happens.
    ASSERT_TRUE(w->lvwDesign->selectedItems().isEmpty());
    user::click(w->cmdDelete);

    // The last document field cannot go while documents exist.
    showTab(*w, 1);
    select(w->lvwDocs, QStringLiteral("TITLE"));
    prompt->answer(ui::vbOK, QStringLiteral("Deleting the last document field is not allowed"));
    user::click(w->cmdDelete);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete Field"));

    // No keeps the field; Yes deletes it with its rows. While the question
    // is up nothing is greyed yet.
    showTab(*w, 0);
    select(w->lvwDesign, QStringLiteral("MATTER"));
    QStringList whileAsked;
    const auto buttons = [&w, &whileAsked] {
        whileAsked << QStringLiteral("%1 %2 %3")
                          .arg(w->cmdNew->isEnabled())
                          .arg(w->cmdEdit->isEnabled())
                          .arg(w->cmdDelete->isEnabled());
    };
    prompt->answer(ui::vbNo,
                   QStringLiteral("Delete MATTER?  ALL data associated with this field will be deleted."),
                   buttons);
    user::click(w->cmdDelete);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2);
    EXPECT_EQ(w->lvwDesign->topLevelItemCount(), 2);
    select(w->lvwDesign, QStringLiteral("MATTER"));
    prompt->answer(ui::vbYes, QStringLiteral("Delete MATTER?"), buttons);
    user::click(w->cmdDelete);
    EXPECT_EQ(whileAsked, (QStringList{"1 1 1", "1 1 1"}));
    EXPECT_TRUE(w->cmdNew->isEnabled() && w->cmdEdit->isEnabled() && w->cmdDelete->isEnabled());
    EXPECT_EQ(rowTexts(w->lvwDesign), QStringList{"CLIENT|Text|20|"});
    EXPECT_FALSE(model->fieldExists(Level::Folder, QStringLiteral("MATTER")));

    // The last folder field cannot go while folders exist.
    select(w->lvwDesign, QStringLiteral("CLIENT"));
    prompt->answer(ui::vbOK, QStringLiteral("Deleting the last folder field is not allowed"));
    user::click(w->cmdDelete);
    EXPECT_TRUE(model->fieldExists(Level::Folder, QStringLiteral("CLIENT")));

    // In an empty database its deletion wipes everything.
    conn().exec(QStringLiteral("delete from tblDocuments"));
    conn().exec(QStringLiteral("delete from tblMain"));
    const QString store = test::freshDir(QStringLiteral("store"));
    QDir(store).mkpath(QStringLiteral("00000001"));
    const QString image = store + QStringLiteral("/00000001/d.tif");
    ASSERT_TRUE(QFile(image).open(QIODevice::WriteOnly));
    session.link.ImageStoragePath = store + QLatin1Char('/');
    conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath) values (1, '00000001/d.tif')"));
    select(w->lvwDesign, QStringLiteral("CLIENT"));
    prompt->answer(ui::vbYes, QStringLiteral("Delete CLIENT?"));
    user::click(w->cmdDelete);
    EXPECT_EQ(w->lvwDesign->topLevelItemCount(), 0);
    EXPECT_EQ(w->lvwDocs->topLevelItemCount(), 0);
    EXPECT_FALSE(w->SSTab1->isTabEnabled(1));
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_EQ(model->userFieldCount(Level::Folder), 0);
    EXPECT_EQ(model->userFieldCount(Level::Document), 0);
    EXPECT_TRUE(rows(QStringLiteral("select * from tblType")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("select * from tblDocPath")).isEmpty());

    // With both lists empty the window closes.
    user::click(w->cmdClose);
    EXPECT_FALSE(session.handover.DesignerOpen);
}

TEST_P(FieldManagerTest, ReorderReachesTheDefinitionsWhenTheWindowCloses) {
    for (const char* n : {"A", "B", "C"})
        model->addField(Level::Folder, text(QString::fromLatin1(n), 10));
    auto w = open();
    const QString before = rows(QStringLiteral("select fieldname from tblFolderDefinitions order by "
                                               "FolderDefinitionsID"))
                               .join(QLatin1Char(','));
    QTreeWidget* list = w->lvwDesign;
    const auto at = [&](int i) { return list->topLevelItem(i); };
    // Below the rows: B C A.
    user::bringToFront(list);
    user::drag(list->viewport(), user::centreOf(list, list->indexFromItem(at(0))), list->viewport(),
               QPoint(list->viewport()->width() / 2, list->viewport()->height() - 4));
    user::drag(list, at(1), list, at(1)); // onto itself: nothing
    user::drag(list, at(2), list, at(0)); // onto the first: A B C ... then
    user::drag(list, at(1), list, at(0)); // B A C
    EXPECT_EQ(rowTexts(list).join(QLatin1Char(',')).remove(QStringLiteral("|Text|10|")),
              QStringLiteral("B,A,C"));
    EXPECT_EQ(w->lvwDesign->currentItem()->text(0), QStringLiteral("B"));
    EXPECT_EQ(w->lvwDesign->topLevelItem(0)->text(1), QStringLiteral("Text"));

    // Not yet written; and no document field yet, so closing is refused.
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblFolderDefinitions order by FolderDefinitionsID"))
                  .join(QLatin1Char(',')),
              before);
    prompt->answer(ui::vbOK,
                   QStringLiteral("Document field is required. You must create at least one field."));
    user::click(w->cmdClose);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->SSTab1->currentIndex(), 1);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Document Field"));

    model->addField(Level::Document, text(QStringLiteral("TITLE"), 10));
    w->LoadDocFields();
    user::click(w->cmdClose);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(rows(QStringLiteral("select fieldname from tblFolderDefinitions order by FolderDefinitionsID")),
              (QStringList{"B", "A", "C"}));
}

INSTANTIATE_TEST_SUITE_P(Db, FieldManagerTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);
MIRL_DB_TEST_SUITE(FieldManagerBothTest);

} // namespace

// Another station changes the folders while a field is added, changed or deleted
// here: after a moment the dialog says what it waits for, keeps painting
// and takes no other command; the field is saved once the other lets go;
// Cancel, or the bound, changes nothing and keeps the dialog's entries.
TEST_P(FieldManagerBothTest, AFieldsSaveOrDeletionWaitsInSightForAnotherStationsChange) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    auto w = open();
    const struct Road {
        const char* name;
        QPushButton* open; // the Field Manager's button that opens the dialog
        QString field;     // the name typed
        bool edit;
    } roads[] = {{"field-add", w->cmdNew, QStringLiteral("MATTER"), false},
                 {"field-change", w->cmdEdit, QStringLiteral("CUSTOMER"), true}};
    for (const Road& road : roads)
        for (const auto& way : test::LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == test::LockScene::End::LetGo;
            const QString before = rowTexts(w->lvwDesign).join(QLatin1Char(','));
            test::ScriptedModal modal;
            modal.then<frmAddField>([&](frmAddField& d) {
                if (!road.edit) {
                    user::type(d.txtSize, QStringLiteral("10"));
                    user::choose(d.cboType, QStringLiteral("Text"));
                }
                user::type(d.txtFieldName, road.field);
                {
                    test::LockScene scene(connectionString(), QStringLiteral("tblMain"),
                                          QStringLiteral("SHARE ROW EXCLUSIVE"));
                    if (way.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, db::kDatabaseBusy);
                    ASSERT_TRUE(user::click(d.cmdOK));
                    scene.sitOut(way.end, letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait")
                                                : QString());
                }
                EXPECT_FALSE(prompt->pending());
                // A field added clears the dialog for the next; one changed closes it.
                EXPECT_EQ(d.txtFieldName->text().isEmpty(), letGo && !road.edit);
                EXPECT_EQ(d.isVisible(), !(letGo && road.edit));
                if (d.isVisible()) user::click(d.cmdClose);
            });
            if (road.edit) select(w->lvwDesign, QStringLiteral("CLIENT"));
            user::click(road.open);
            EXPECT_EQ(modal.pending(), false);
            const bool listed = !w->lvwDesign->findItems(road.field, Qt::MatchExactly, 0).isEmpty();
            EXPECT_EQ(listed, letGo);
            EXPECT_EQ(model->fieldExists(Level::Folder, road.field), letGo);
            if (!letGo) {
                EXPECT_EQ(rowTexts(w->lvwDesign).join(QLatin1Char(',')), before);
            }
        }

    // A deletion: whether records bar it is read, the user asked, the
    // field dropped, each read or write once the other station's change is
    // over. The server's other station lets reads pass: there the question
    // comes before the wait.
    for (const auto& way : test::LockScene::kEveryWay) {
        SCOPED_TRACE(std::string("field-deletion, ") + way.name);
        const bool letGo = way.end == test::LockScene::End::LetGo;
        select(w->lvwDesign, QStringLiteral("MATTER"));
        {
            test::LockScene scene(connectionString(), QStringLiteral("tblMain"), QStringLiteral("EXCLUSIVE"));
            if (letGo || isPostgres()) prompt->answer(ui::vbYes, QStringLiteral("Delete MATTER?"));
            if (way.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, db::kDatabaseBusy);
            ASSERT_TRUE(user::click(w->cmdDelete));
            scene.sitOut(way.end, letGo ? QStringLiteral("field-deletion-wait") : QString());
        }
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(model->fieldExists(Level::Folder, QStringLiteral("MATTER")), !letGo);
        EXPECT_EQ(w->lvwDesign->findItems(QStringLiteral("MATTER"), Qt::MatchExactly, 0).isEmpty(), letGo);
        EXPECT_TRUE(w->cmdNew->isEnabled() && w->cmdDelete->isEnabled());
    }
}

// The Field Manager's own writes meet another station's change the same
// way: an in-place rename (the row shows the typed name meanwhile and takes
// the old one back when the rename did not happen), the definitions written
// as the window closes (leaving the wait keeps it open), and the wipe after
// the last folder field, taken under the drop's lock (on the server the
// other station holds a table only the wipe writes).
TEST_P(FieldManagerBothTest, TheRenameTheCloseAndTheWipeWaitInSightForAnotherStationsChange) {
    for (const char* n : {"A", "B"})
        model->addField(Level::Folder, text(QString::fromLatin1(n), 10));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 10, {"T"}));
    const QString store = test::freshDir(QStringLiteral("store"));
    QDir(store).mkpath(QStringLiteral("00000001"));
    const QString image = store + QStringLiteral("/00000001/d.tif");
    session.link.ImageStoragePath = store + QLatin1Char('/');
    const auto definitions = [this] {
        return rows(QStringLiteral("select fieldname from tblFolderDefinitions order by FolderDefinitionsID"))
            .join(QLatin1Char(','));
    };

    std::optional<test::LockScene> scene;
    test::LockScene::End end{};
    const auto holdAndTell = [&](const char* table) {
        scene.emplace(connectionString(), QString::fromLatin1(table));
        if (end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, db::kDatabaseBusy);
    };
    const struct Road {
        const char* name;
        std::function<void(frmDesign&)> start; // up to the wait
        std::function<void(frmDesign&, bool done)> verdict;
    } roads[] = {
        {"field-rename",
         [&](frmDesign& w) {
             user::click(w.lvwDesign, w.lvwDesign->topLevelItem(0));
             user::press(w.lvwDesign, Qt::Key_F2);
             auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
             ASSERT_NE(editor, nullptr);
             user::type(editor, QStringLiteral("renamed"));
             holdAndTell("tblMain");
             user::pressHere(Qt::Key_Return);
             EXPECT_EQ(w.lvwDesign->topLevelItem(0)->text(0), QStringLiteral("RENAMED"));
         },
         [&](frmDesign& w, bool done) {
             EXPECT_EQ(w.lvwDesign->topLevelItem(0)->text(0),
                       done ? QStringLiteral("RENAMED") : QStringLiteral("A"));
             EXPECT_EQ(model->fieldExists(Level::Folder, QStringLiteral("A")), !done);
             EXPECT_EQ(model->fieldExists(Level::Folder, QStringLiteral("RENAMED")), done);
             EXPECT_EQ(definitions(), done ? QStringLiteral("RENAMED,B") : QStringLiteral("A,B"));
         }},
        {"field-manager-close",
         [&](frmDesign& w) {
             user::drag(w.lvwDesign, w.lvwDesign->topLevelItem(1), w.lvwDesign, w.lvwDesign->topLevelItem(0));
             holdAndTell("tblFolderDefinitions");
             user::click(w.cmdClose);
         },
         [&](frmDesign& w, bool done) {
             EXPECT_EQ(w.isVisible(), !done);
             EXPECT_EQ(session.handover.DesignerOpen, !done);
             EXPECT_EQ(definitions(), done ? QStringLiteral("B,RENAMED") : QStringLiteral("RENAMED,B"));
         }},
        {"field-wipe",
         [&](frmDesign& w) {
             if (model->fieldExists(Level::Folder, QStringLiteral("B"))) {
                 model->dropField(Level::Folder, QStringLiteral("B"));
                 w.LoadListView();
                 ASSERT_TRUE(QFile(image).open(QIODevice::WriteOnly));
                 conn().exec(QStringLiteral(
                     "insert into tblDocPath (DocID, ImagePath) values (1, '00000001/d.tif')"));
             }
             user::click(w.lvwDesign, w.lvwDesign->topLevelItem(0));
             // The other station takes the database while the question is up.
             prompt->answer(ui::vbYes, QStringLiteral("Delete RENAMED?"), [&] { holdAndTell("tblDocPath"); });
             user::click(w.cmdDelete);
         },
         [&](frmDesign& w, bool done) {
             EXPECT_EQ(w.lvwDesign->topLevelItemCount(), done ? 0 : 1);
             EXPECT_EQ(w.lvwDocs->topLevelItemCount(), done ? 0 : 1);
             EXPECT_EQ(model->userFieldCount(Level::Folder), done ? 0 : 1);
             EXPECT_EQ(model->userFieldCount(Level::Document), done ? 0 : 1);
             EXPECT_EQ(QFile::exists(image), !done);
             EXPECT_EQ(rows(QStringLiteral("select * from tblDocPath")).isEmpty(), done);
             EXPECT_EQ(model->dropdownValues(QStringLiteral("TITLE")).isEmpty(), done);
             EXPECT_TRUE(w.cmdNew->isEnabled() && w.cmdDelete->isEnabled());
         }},
    };
    for (const Road& road : roads)
        for (const auto& way : test::LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == test::LockScene::End::LetGo;
            end = way.end;
            auto w = open();
            w->show();
            road.start(*w);
            ASSERT_TRUE(scene.has_value());
            scene->sitOut(way.end,
                          letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            scene.reset();
            EXPECT_FALSE(prompt->pending());
            road.verdict(*w, letGo);
            if (HasFatalFailure()) return;
        }
}

// The loading's rewrite of the definitions meets another station's change
// of them: in a Field Manager that opens, and in one the main window loads
// and unloads unseen after the log-in (the wait shows over the main
// window). After a moment the wait is told, the windows keep painting and
// take no other command; the definitions are written once the other lets
// go; Cancel, or the bound, writes nothing.
TEST_P(FieldManagerBothTest, TheLoadingsRewriteWaitsInSightShownOrUnseen) {
    model->addField(Level::Folder, text(QStringLiteral("CLIENT"), 10));
    model->addField(Level::Document, text(QStringLiteral("TITLE"), 10));
    const auto definitions = [this] {
        return rows(QStringLiteral("select fieldname from tblFolderDefinitions")).join(QLatin1Char(','));
    };
    QWidget main;
    main.show();
    const struct Road {
        const char* name;
        std::function<void(std::unique_ptr<frmDesign>& w)> last; // the step the other station meets
    } roads[] = {
        {"field-manager-open", [](std::unique_ptr<frmDesign>& w) { w->show(); }},
        // As the main window loads and unloads it (frmDesign goes with the close).
        {"field-manager-unseen",
         [&](std::unique_ptr<frmDesign>& w) {
             frmDesign* loaded = w.release();
             loaded->setParent(&main, loaded->windowFlags() | Qt::Dialog);
             loaded->setAttribute(Qt::WA_DeleteOnClose);
             EXPECT_TRUE(loaded->close());
         }},
    };
    for (const Road& road : roads)
        for (const auto& way : test::LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == test::LockScene::End::LetGo;
            conn().exec(QStringLiteral("delete from tblFolderDefinitions"));
            auto w = open();
            {
                test::LockScene scene(connectionString(), QStringLiteral("tblFolderDefinitions"));
                if (way.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, db::kDatabaseBusy);
                road.last(w);
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            }
            EXPECT_FALSE(prompt->pending());
            EXPECT_EQ(definitions(), letGo ? QStringLiteral("CLIENT") : QString());
            if (w) {
                EXPECT_TRUE(w->isVisible());
                EXPECT_TRUE(w->cmdNew->isEnabled());
            }
        }
}

TEST_P(FieldManagerTest, TextsFit) {
    test::expectTextsFit([&] { return new frmDesign(session, &commands); });
    const auto design = open();
    test::expectTextsFit([&] { return new frmAddField(*design, &commands); });
}
