/*
 * Tests readJobTemplateFile, which reads a template's metadata section into the six name and value
 * slots of a JobMetaData. Each parsing case starts from a record that is already filled, so any
 * slot the template leaves alone shows its old text. Files that are missing, are folders, hold NUL
 * bytes or are too large must throw a MirlError from source ReadJobTemplate and leave the record
 * as it was. ReadJobTemplate is also checked: it reads a name from the module's job folder into
 * module().metaData.
 */
#include "imanage/JobPoll.h"
#include "imanage/JobTemplate.h"
#include "imanage/ZorpConstants.h"
#include "platform/base/MirlError.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;

namespace {

const char* const kHeader = "[description xrx_dscrpt_metadata]\n";

// The file is truncated on open, so rewriting a name never leaves bytes from an earlier, longer
// file behind.
QString writeTemplate(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// A null pointer leaves its line out entirely, while an empty string writes an empty quoted text.
// The cases rely on this difference.
QByteArray entry(const char* marker, const char* name, const char* value, const char* def = nullptr) {
    QByteArray e = QByteArray(marker) + "\n";
    if (name)
        e += QByteArray("  MetaDataFieldName = \"") + name + "\";\n";
    if (value)
        e += QByteArray("  MetaDataValue = \"") + value + "\";\n";
    if (def)
        e += QByteArray("  MetaDataDefault = \"") + def + "\";\n";
    return e;
}

struct Case {
    const char* what;
    QByteArray bytes;
    // Slots 1..6 as "NAME=VALUE"; every case starts from kEarlier.
    std::array<const char*, 6> expected;
};

// What an earlier template left; slots a template does not fill keep it.
JobMetaData earlier() {
    // Slot k+1 holds OLDk+1 and oldk+1, which cannot be mistaken for text any case writes.
    JobMetaData d;
    for (int k = 0; k < 6; ++k) {
        d.MetaDataNames[k] = QStringLiteral("OLD%1").arg(k + 1);
        d.MetaDataValues[k] = QStringLiteral("old%1").arg(k + 1);
    }
    return d;
}

class JobTemplateTest : public ::testing::Test {
protected:
    QString dir = test::freshDir(QStringLiteral("jobs"));
};

TEST_F(JobTemplateTest, TemplatesFillTheSlotsTheirEntriesName) {
    const QByteArray h = kHeader;
    // Two traces. In the one-line case, both keywords take "both" as name and value, then the
    // later value line replaces the value, giving BOTH=LATER. In the keyword case, slot 1 gets
    // nothing: one line has no "=", the other has no text after it. Slot 2's name becomes empty,
    // which shows as "=old2".
    const std::vector<Case> cases = {
        {"no section header: nothing changes",
         "entry_1{\nMetaDataFieldName = \"x\";\nend\n",
         {"OLD1=old1", "OLD2=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"the three marker forms, upper case, inner punctuation kept, default only for an empty value",
         "[general]\nkey = 1\n" + h + entry("entry_1{", "Customer", "Acme, Inc. #4") +
             entry("FIELD_1{", "Matter", "", "General") + entry("3{", "Clerk", "jo", "nobody") + "end\n",
         {"CUSTOMER=ACME, INC. #4", "MATTER=GENERAL", "CLERK=JO", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"markers and end in any case, markers with blanks around; a blank before the brace is no marker",
         "[DESCRIPTION XRX_DSCRPT_METADATA]\n" + entry("  Entry_1{  ", "a", "1") +
             entry("entry_2 {", "b", "2") + "END\n",
         {"B=2", "OLD2=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"entry 3 before entry 2 lies inside entry 1",
         h + entry("1{", "one", "v1") + entry("3{", "three", "v3") + entry("2{", "two", "v2") + "end\n",
         {"THREE=V3", "TWO=V2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"a default without a value line keeps the earlier value; entry 6 runs to end",
         h + entry("5{", "five", nullptr, "dflt") + entry("6{", "six", "v6") + "1{\nend\n",
         {"OLD1=old1", "OLD2=old2", "OLD3=old3", "OLD4=old4", "FIVE=old5", "SIX=V6"}},
        {"one line gives name and value; a later line overwrites",
         h + "1{\nMetaDataFieldName MetaDataValue = \"both\";\nMetaDataValue = \"later\";\nend\n",
         {"BOTH=LATER", "OLD2=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"a header inside a line is no header",
         " [description xrx_dscrpt_metadata]\n" + entry("1{", "a", "1") + "end\n",
         {"OLD1=old1", "OLD2=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"a second section overwrites what it fills",
         h + entry("1{", "a", "1") + entry("2{", "b", "2") + "end\n" + h + entry("2{", "c", "3") + "end\n",
         {"A=1", "C=3", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"CRLF lines and Windows-1252 text",
         QByteArray(kHeader).replace("\n", "\r\n") + "1{\r\nMetaDataFieldName = \"Caf\xe9\";\r\n"
                                                     "MetaDataValue = \"\x80 5\";\r\nend\r\n",
         {"CAFÉ=€ 5", "OLD2=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        // Malformed templates: each ends, and keeps what it read.
        {"blank and stray lines after the header are passed over",
         h + "\n  \nstray\n" + entry("2{", "b", "2") + "end\n",
         {"OLD1=old1", "B=2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"an end with blanks around it ends the entry, the section goes on",
         h + entry("1{", "a", "1") + "  end \n" + entry("3{", "c", "3") + "end\n",
         {"A=1", "OLD2=old2", "C=3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"the file ends inside an entry",
         h + entry("4{", "d", "4"),
         {"OLD1=old1", "OLD2=old2", "OLD3=old3", "D=4", "OLD5=old5", "OLD6=old6"}},
        {"the file ends right after the header", h,
         {"OLD1=old1", "OLD2=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
        {"keyword lines without '=' or too short give nothing; an empty text is empty",
         h + "1{\nMetaDataFieldName \"x\";\nMetaDataValue =\n2{\nMetaDataFieldName = \"\";\nend\n",
         {"OLD1=old1", "=old2", "OLD3=old3", "OLD4=old4", "OLD5=old5", "OLD6=old6"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own file, job1.XST, job2.XST and so on, written into the test's
        // folder.
        const QString path = writeTemplate(dir, QStringLiteral("job%1.XST").arg(++n), c.bytes);
        JobMetaData d = earlier();
        // The record is changed in place. Names and values come back in upper case, as the
        // expected strings show.
        readJobTemplateFile(path, d);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(d.MetaDataNames[k] + QLatin1Char('=') + d.MetaDataValues[k],
                      QString::fromUtf8(c.expected[k]))
                << "slot " << k + 1;
    }
}

TEST_F(JobTemplateTest, FilesThatAreNoTemplateAreRefusedAndChangeNothing) {
    // The header is placed in front so the file looks like a template; it is refused for its size
    // alone, one byte past kMaxJobTemplateBytes before the header is even counted.
    QByteArray big(kMaxJobTemplateBytes + 1, 'x');
    big.prepend(kHeader);
    const struct {
        const char* what;
        QString path;
        long number;
    } cases[] = {
        {"missing", QDir(dir).filePath(QStringLiteral("gone.XST")), 53},
        {"a folder", dir, 75},
        {"NUL bytes",
         writeTemplate(dir, QStringLiteral("bin.XST"),
                       QByteArray(kHeader) + entry("1{", "a", "1") + QByteArray("\0end\n", 5)),
         75},
        {"too large", writeTemplate(dir, QStringLiteral("big.XST"), big), 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobMetaData d = earlier();
        try {
            readJobTemplateFile(c.path, d);
            ADD_FAILURE() << "no error";
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.source(), QStringLiteral("ReadJobTemplate"));
            // The error text names the path, so each refusal can be traced to its file.
            EXPECT_TRUE(e.description().contains(c.path)) << e.description().toStdString();
        }
        // Only name and value arrays are compared, so a refusal must leave all six slots exactly
        // as earlier() filled them.
        EXPECT_EQ(d.MetaDataNames, earlier().MetaDataNames);
        EXPECT_EQ(d.MetaDataValues, earlier().MetaDataValues);
    }
}

TEST_F(JobTemplateTest, TheConnectorReadsFromItsJobFolderIntoItsState) {
    module() = ZorpModule{};
    module().JobFolder = dir;
    writeTemplate(dir, QStringLiteral("a.xst"), QByteArray(kHeader) + entry("entry_2{", "Client", "Smith") + "end\n");
    // The name is taken relative to module().JobFolder, and its lower-case extension is read just
    // the same.
    ReadJobTemplate(QStringLiteral("a.xst"));
    EXPECT_EQ(module().metaData.MetaDataNames[1], QStringLiteral("CLIENT"));
    EXPECT_EQ(module().metaData.MetaDataValues[1], QStringLiteral("SMITH"));
    // Slot 1 stays empty because module state was reset above and this template fills only slot 2.
    EXPECT_TRUE(module().metaData.MetaDataNames[0].isEmpty());
    // Module state is reset again so this test's metadata does not reach later tests.
    module() = ZorpModule{};
}

} // namespace
