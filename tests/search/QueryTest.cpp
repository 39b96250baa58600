// The search statements on both database kinds against the pattern matcher
// and a small evaluator of the rows' logic (Null is unknown, NOT takes one
// condition, AND binds before OR).

#include "platform/base/MirlError.h"
#include "platform/db/SqlDialect.h"
#include "search/Pattern.h"
#include "search/SearchQuery.h"
#include "search/SearchRun.h"
#include "search/Searcher.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <optional>
#include <set>

namespace mirl::test {
namespace {

using search::Op;

// Each pair is checked against likeMatches. The pair table shows how patterns are read. "%" is any
// run and "_" is one character. "[...]" is a set, negated by "!" or "^". Backslash, "*" and "?"
// are plain characters. An unclosed or empty "[" is plain too, and every pattern must cover the
// whole value, so "a%c" fails on "abcd".
TEST(SearchPattern, MatcherAndBothTranslationsAgreeOnTheirTokens) {
    struct Case {
        const char* value;
        const char* pattern;
        bool match;
    };
    // A reversed range such as "[z-a]" still finds "m". In "[a-a-z]" the second dash is a member,
    // so "-" matches and "m" does not.
    const Case cases[] = {
        {"O'Brien", "%o'brien%", true}, {"50% off", "%50%%", true}, {"500 off", "%50%%", true},
        {"x_y", "%x_y%", true},         {"xay", "%x_y%", true},     {"xy", "%x_y%", false},
        {"a", "%[ab]%", true},          {"[ab]", "%[ab]%", true},   {"c", "%[ab]%", false},
        {"c", "%[!ab]%", true},         {"ab", "[^ab]", false},     {"Q", "[a-z]", true},
        {"a\\b", "%a\\b%", true},       {"ab", "%a\\b%", false},    {"a[b", "%a[b%", true},
        {"a[]", "a[]", true},           {"m", "[z-a]", true},       {"", "%", true},
        {"abc", "a%c", true},           {"abcd", "a%c", false},     {"a*?", "a*?", true},
        {"m", "[a-a-z]", false},        {"-", "[a-a-z]", true},     {"^", "[+^]", true},
        // Every letter's case, one character for one, as the server folds it;
        // accents and expansions are not folded.
        {"Müller", "%MÜLLER%", true},   {"ÄRZTE", "ärzte", true},   {"Köln", "%o%", false},
        {"Straße", "%STRASSE%", false}, {"Straße", "%STRAẞE%", true}, {"ΟΔΟΣ", "οδοσ", true},
        {"Ü", "[ü]", true},             {"ö", "[À-Ö]", true},       {"𐐨", "𐐀", true},
    };
    // The value and pattern are streamed on failure, so a failing line names its own pair.
    for (const Case& c : cases) {
        const QString value = QString::fromUtf8(c.value), pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(search::likeMatches(value, pattern), c.match) << c.value << " / " << c.pattern;
    }
    // One parsed pattern yields both translations. The leading "%" becomes "*" and ".*". "A" and
    // "b-D" come out lowered. The plain "*" is written "[*]" for GLOB and "\*" for the regex. "_"
    // becomes "?" and ".". The backslash stays single in GLOB and is doubled in the regex, and the
    // regex is anchored at both ends.
    const auto tokens = search::parsePattern(QStringLiteral("%A*[!b-D]_\\%"));
    EXPECT_EQ(search::toSqliteGlob(tokens), QStringLiteral("*a[*][^b-d]?\\*"));
    EXPECT_EQ(search::toPostgresRegex(tokens), QStringLiteral("^.*a\\*[^b-d].\\\\.*$"));
    // GLOB would read a "-" between members as a range and a first "^" as a
    // negation: such members are placed where it cannot.
    for (const auto& [pattern, glob] : {std::pair{"[a-a-z]", "[az-]"}, std::pair{"[!--/x]", "[^--/x]"},
                                        std::pair{"[^-z]", "[^z-]"}, std::pair{"[x^-z]", "[_-zx^]"}, std::pair{"[x^]", "[x^]"}}) {
        // "[^-z]" becomes "[^z-]": the negation stays first and the dash moves to the end. In
        // "[x^-z]" the range starting at "^" is written "_-z" and "^" is moved behind "x", so no
        // member opens the set with "^".
        EXPECT_EQ(search::toSqliteGlob(search::parsePattern(QString::fromLatin1(pattern))), QString::fromLatin1(glob))
            << pattern;
    }
}

// The fixture gives each test three folder fields and two document fields, NAME, CITY and NUM (an
// Integer) plus TITLE and AUTHOR. It also keeps the field list read back from the database.
class SearchQueryTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // When the base set-up skipped this engine or already failed, nothing is added, so a
        // skipped run never touches the connection.
        if (IsSkipped() || HasFailure()) return;
        addFolderField(QStringLiteral("NAME"));
        addFolderField(QStringLiteral("CITY"));
        addFolderField(QStringLiteral("NUM"), QStringLiteral("Integer"));
        addDocField(QStringLiteral("TITLE"));
        addDocField(QStringLiteral("AUTHOR"));
        // The field list is read only after all five fields exist. A test that adds a field must
        // read it again, as the date test does.
        fields = search::readFieldNames(conn());
    }

    // Rows and operators are filled from slot 0 in the order given, and slots not given keep their
    // defaults. The operator in slot k joins row k to row k+1, which is how evaluate reads it.
    search::SearchRequest folderSearch(std::initializer_list<std::pair<const char*, const char*>> rows,
                                       std::initializer_list<Op> ops = {}) {
        search::SearchRequest r;
        r.columns = QStringList{QStringLiteral("NAME"), QStringLiteral("CITY"), QStringLiteral("NUM")};
        int k = 0;
        for (const auto& [field, value] : rows)
            r.rows[size_t(k++)] = {QString::fromUtf8(field), QString::fromUtf8(value)};
        k = 0;
        for (Op op : ops)
            r.ops[size_t(k++)] = op;
        return r;
    }

    // A document search reuses the folder rows but lists NAME, TITLE and AUTHOR. NAME is the
    // folder's field shown beside each document.
    search::SearchRequest documentSearch(std::initializer_list<std::pair<const char*, const char*>> rows) {
        search::SearchRequest r = folderSearch(rows);
        r.folders = false;
        r.columns = QStringList{QStringLiteral("NAME"), QStringLiteral("TITLE"), QStringLiteral("AUTHOR")};
        return r;
    }

    // The engine's statement is run through runSearch. A hit id seen twice fails the test, so
    // duplicate rows from the joins are caught, not merged silently by the set.
    std::set<qint32> hits(const search::SearchRequest& r) {
        const search::Statement st = search::searchStatement(conn().dialect(), fields, r);
        std::set<qint32> ids;
        for (const search::Hit& h : search::runSearch(conn(), st, r.folders, int(r.columns.size())))
            EXPECT_TRUE(ids.insert(h.id).second) << "listed twice: " << h.id;
        return ids;
    }

    // Each row of a raw statement is read up to its first "|" as an integer id. This gives
    // hand-written SQL results the same form as hits.
    std::set<qint32> ids(const QString& sql) {
        std::set<qint32> out;
        for (const QString& row : rows(sql))
            out.insert(row.section(QLatin1Char('|'), 0, 0).toInt());
        return out;
    }

    // The expiry date is today shifted by daysFromToday, so -3 is three days past due and 1 is due
    // tomorrow. DocID defaults to 0.
    void addEntry(qint32 mainID, int daysFromToday, int arch, qint32 docID = 0) {
        conn().exec(
            QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, ?, ?, ?)"),
            {mainID, docID, conn().dialect().dateValue(QDate::currentDate().addDays(daysFromToday)), arch});
    }

    // The field list read in SetUp. Every statement is built against it, and a name missing from
    // it is refused.
    search::FieldNames fields;
};

// The rows' logic over the folders' values, as the engines evaluate it.
std::optional<bool> contains(const QVariant& v, const QString& value) {
    // A Null field is unknown, not false. Any other value is searched as "%value%" after trimming,
    // so "  obrien  " becomes "%obrien%".
    if (v.isNull()) return std::nullopt;
    return search::likeMatches(v.toString(), QLatin1Char('%') + value.trimmed() + QLatin1Char('%'));
}

// This is three-valued AND: a false on either side wins over unknown. Unknown AND false is false,
// while unknown AND true stays unknown.
std::optional<bool> both(std::optional<bool> a, std::optional<bool> b) {
    if (a == false || b == false) return false;
    if (!a || !b) return std::nullopt;
    return true;
}

// This is three-valued OR: a true on either side wins, so unknown OR true is true. Unknown OR
// false stays unknown.
std::optional<bool> either(std::optional<bool> a, std::optional<bool> b) {
    if (a == true || b == true) return true;
    if (!a || !b) return std::nullopt;
    return false;
}

// NOT of unknown stays unknown. A folder whose field is Null is therefore found neither by a row
// nor by its negation.
std::optional<bool> negate(std::optional<bool> a) {
    if (!a) return std::nullopt;
    return !*a;
}

// Used rows are folded left to right. Consecutive AND terms build a group, and an OR closes the
// group into result. For "xay OR york AND 15" on folder 2: A false, then OR gives result false and
// a group of true. "15" ANDs true, and the final OR is true. On folder 1, "15" fails, so it is not
// found.
std::optional<bool> evaluate(const search::SearchRequest& r, const QVariantMap& folder) {
    // Result starts false, so a request with no used row finds nothing. Group is the AND run still
    // open.
    std::optional<bool> result = false, group;
    bool first = true;
    for (int k = 0; k < 4; ++k) {
        const search::Criterion& c = r.rows.at(size_t(k));
        if (!c.used()) continue;
        std::optional<bool> term = contains(folder.value(c.field), c.value);
        // The first used row joins nothing, so its preceding operator slot is not read and it is
        // never negated.
        const Op op = first ? Op::And : r.ops.at(size_t(k - 1));
        // NOT applies to this row's term alone, before it joins the group. This keeps AND NOT at
        // AND's precedence.
        if (op == Op::AndNot || op == Op::OrNot) term = negate(term);
        if (first)
            group = term;
        else if (op == Op::And || op == Op::AndNot)
            group = both(group, term);
        else {
            // OR ends the current AND run: the finished group is ORed into result and a new group
            // starts from this term.
            result = either(result, group);
            group = term;
        }
        first = false;
    }
    // The last open group has not been ORed in yet, so it is joined here.
    return either(result, group);
}

// Eleven folders cover case, wildcards, sets, Nulls and non-ASCII text. Each case must give the
// same ids from the engine and from the evaluator above, which keeps the evaluator honest as well
// as the SQL.
TEST_P(SearchQueryTest, FolderCriteriaFindWhatTheMatcherFindsOnBothEngines) {
    const QList<QVariantMap> folders = {
        {{"NAME", "O'Brien"}, {"CITY", "York"}, {"NUM", 5}},
        {{"NAME", "obrien"}, {"CITY", "New York"}, {"NUM", 15}},
        {{"NAME", "OBRIEN"}, {"CITY", QVariant()}, {"NUM", 150}},
        {{"NAME", "50% off"}, {"CITY", "Leeds"}, {"NUM", 7}},
        {{"NAME", "500 off"}, {"CITY", "x_y"}, {"NUM", 51}},
        {{"NAME", "xay"}, {"CITY", "[ab]"}, {"NUM", 3}},
        {{"NAME", "a\\b"}, {"CITY", "b"}, {"NUM", 25}},
        {{"NAME", "ab"}, {"CITY", "cab"}, {"NUM", QVariant()}},
        {{"NAME", "Müller"}, {"CITY", "Köln"}, {"NUM", 9}},
        {{"NAME", "MÜLLER-ÄRZTE"}, {"CITY", "ŁÓDŹ"}, {"NUM", 10}},
        {{"NAME", "Straße"}, {"CITY", "Σοφία"}, {"NUM", 11}},
    };
    // Ids are kept in insertion order, so table position i (from 1) maps to mainIDs[i - 1].
    QList<qint32> mainIDs;
    for (const QVariantMap& f : folders)
        mainIDs << addFolder(f);
    // Expected sets are written as 1-based positions in the folder table and turned into ids here.
    const auto numbered = [&](std::initializer_list<int> rowsOfTable) {
        std::set<qint32> out;
        for (int i : rowsOfTable)
            out.insert(mainIDs.at(i - 1));
        return out;
    };

    struct Case {
        const char* what;
        search::SearchRequest request;
        std::set<qint32> expected;
    };
    // Take "integer as text": NUM holds 5, 15, 150, 51 and 25 in rows 1, 2, 3, 5 and 7, and each
    // contains "5". Row 8's Null NUM is unknown and is not found. In "A AND NOT B", row 3's Null
    // CITY makes NOT unknown, so only row 1 remains.
    const QList<Case> cases = {
        {"apostrophe", folderSearch({{"NAME", "O'Brien"}}), numbered({1})},
        {"case ignored", folderSearch({{"NAME", "obrien"}}), numbered({2, 3})},
        {"case ignored, upper", folderSearch({{"NAME", "OBRIEN"}}), numbered({2, 3})},
        {"percent is live", folderSearch({{"NAME", "50%"}}), numbered({4, 5})},
        {"underscore is live", folderSearch({{"NAME", "x_y"}}), numbered({6})},
        {"set", folderSearch({{"CITY", "[ab]"}}), numbered({6, 7, 8})},
        {"a lone dash in a set", folderSearch({{"NAME", "[a-a-z]"}}), numbered({6, 7, 8, 10, 11})},
        {"negated set", folderSearch({{"NAME", "[!a-z0-9' %]"}}), numbered({7, 9, 10, 11})},
        {"backslash is plain", folderSearch({{"NAME", "a\\b"}}), numbered({7})},
        {"integer as text", folderSearch({{"NUM", "5"}}), numbered({1, 2, 3, 5, 7})},
        {"blanks around a value", folderSearch({{"NAME", "  obrien  "}}), numbered({2, 3})},
        {"A OR B AND C", folderSearch({{"NAME", "xay"}, {"CITY", "york"}, {"NUM", "15"}}, {Op::Or, Op::And}),
         numbered({2, 6})},
        {"A AND NOT B, Null under NOT", folderSearch({{"NAME", "brien"}, {"CITY", "new"}}, {Op::AndNot}),
         numbered({1})},
        {"A OR NOT B, no accent folding", folderSearch({{"NAME", "xay"}, {"CITY", "o"}}, {Op::OrNot}),
         numbered({4, 5, 6, 7, 8, 9, 10, 11})},
        {"non-ASCII case ignored", folderSearch({{"NAME", "MÜLLER"}}), numbered({9, 10})},
        {"non-ASCII case ignored, lower", folderSearch({{"NAME", "ärzte"}}), numbered({10})},
        {"other scripts", folderSearch({{"CITY", "łódź"}, {"CITY", "ΣΟΦΊΑ"}}, {Op::Or}), numbered({10, 11})},
        {"no expansion", folderSearch({{"NAME", "STRASSE"}}), numbered({})},
        {"capital sharp s", folderSearch({{"NAME", "STRAẞE"}}), numbered({11})},
        {"non-ASCII set", folderSearch({{"NAME", "m[Ü]ll"}}), numbered({9, 10})},
        {"non-ASCII range", folderSearch({{"CITY", "[à-ö]"}}), numbered({9, 10})},
    };
    // The trace names the case, since a single loop runs every expectation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hits(c.request), c.expected);
        std::set<qint32> reference;
        for (int i = 0; i < folders.size(); ++i)
            if (evaluate(c.request, folders.at(i)) == true) reference.insert(mainIDs.at(i));
        EXPECT_EQ(reference, c.expected);
    }
}

// Each request must find exactly the ids of a hand-written statement. The statements show the SQL
// shape the builder is held to.
TEST_P(SearchQueryTest, WorkedExamplesFindTheRowsOfTheirLiteralStatements) {
    const qint32 a = addFolder({{"NAME", "O'Brien"}, {"CITY", "York"}});
    const qint32 b = addFolder({{"NAME", "Tim O'Brien"}, {"CITY", "Leeds"}});
    addFolder({{"NAME", "Smith"}, {"CITY", "Leeds"}});
    addDocument(a, {{"TITLE", "O'Brien v. York"}, {"AUTHOR", "York"}});
    // "latest" is added with first as its third argument, so the title "about O'Brien" is no
    // longer the latest text in folder b.
    const qint32 first = addDocument(b, {{"TITLE", "about O'Brien"}, {"AUTHOR", "Kim"}});
    addDocument(b, {{"TITLE", "latest"}, {"AUTHOR", "Kim"}}, first);
    const qint32 notes = addDocument(b, {{"TITLE", "O'Brien notes"}, {"AUTHOR", "Kim"}});
    // The literal statements, with the engine's own quoting of field names
    // (system columns stay unquoted).
    const auto literal = [this](QString sql) {
        // MainID is unbracketed before the swap, so it stays unquoted. On Postgres the remaining
        // brackets become double quotes.
        sql.replace(QStringLiteral("[MainID]"), QStringLiteral("MainID"));
        if (isPostgres())
            sql.replace(QLatin1Char('['), QLatin1Char('"')).replace(QLatin1Char(']'), QLatin1Char('"'));
        return sql;
    };
    // The columns are cut to NAME and CITY so the hits line up with the literal select list. York
    // excludes a, Smith never matches, so only b remains.
    search::SearchRequest r = folderSearch({{"NAME", "O'Brien"}, {"CITY", "York"}}, {Op::AndNot});
    r.columns = QStringList{QStringLiteral("NAME"), QStringLiteral("CITY")};
    // Inside the literal the apostrophe is doubled, "O''Brien".
    EXPECT_EQ(hits(r),
              ids(literal(QStringLiteral("select [MainID],[NAME],[CITY] from tblmain where [NAME] like "
                                         "'%O''Brien%' AND NOT [CITY] like '%York%'"))));
    EXPECT_EQ(hits(r), std::set<qint32>{b});

    // The document with author York is excluded by AND NOT. "about O'Brien" is not the latest
    // version, so only notes is found.
    r = documentSearch({{"TITLE", "O'Brien"}, {"AUTHOR", "York"}});
    // documentSearch takes no operators, so the AND NOT is set in slot 0 directly.
    r.ops[0] = Op::AndNot;
    EXPECT_EQ(hits(r),
              ids(literal(QStringLiteral(
                  "select d.DocID,d.MainID,f.[NAME],d.[TITLE],d.[AUTHOR] from tbldocuments as d, tblmain as "
                  "f,tblverlatest as v where d.mainid=f.mainid and d.docid=v.docid and (d.[TITLE] like "
                  "'%O''Brien%' AND NOT d.[AUTHOR] like '%York%')"))));
    EXPECT_EQ(hits(r), std::set<qint32>{notes});
}

TEST_P(SearchQueryTest, DocumentSearchesListLatestVersionsAlsoWithinFolders) {
    const qint32 smith = addFolder({{"NAME", "Smith"}});
    const qint32 jones = addFolder({{"NAME", "Jones"}});
    const qint32 v1 = addDocument(smith, {{"TITLE", "invoice 1"}});
    // v2 is added as the next version of v1, so only v2 counts as latest.
    const qint32 v2 = addDocument(smith, {{"TITLE", "invoice 1, corrected"}}, v1);
    const qint32 other = addDocument(jones, {{"TITLE", "invoice 2"}});
    search::SearchRequest r = documentSearch({{"TITLE", "invoice"}});
    // Both invoices of Smith match "invoice", yet only the latest one is listed.
    EXPECT_EQ(hits(r), (std::set<qint32>{v2, other}));

    // Within folders: on its own, latest versions only.
    r.folderRow = {QStringLiteral("NAME"), QStringLiteral("Smith")};
    // With the folder row set, only Smith's folder is searched, and still only v2 of it.
    EXPECT_EQ(hits(r), std::set<qint32>{v2});
    // A chosen field with no text restricts nothing.
    r.folderRow.value.clear();
    EXPECT_EQ(hits(r), (std::set<qint32>{v2, other}));
    // The folder row's value is not trimmed.
    r.folderRow.value = QStringLiteral(" Smith");
    // " Smith" with its leading blank is not in "Smith", so nothing is found.
    EXPECT_TRUE(hits(r).empty());
    // Found although the unrestricted criteria alone would find nothing else.
    r = documentSearch({{"TITLE", "corrected"}});
    r.folderRow = {QStringLiteral("NAME"), QStringLiteral("jones")};
    // "corrected" is only in Smith's folder, so restricting to jones finds nothing.
    EXPECT_TRUE(hits(r).empty());
    r.folderRow.value = QStringLiteral("smi");
    // A part of the name, "smi", is enough for the folder row.
    EXPECT_EQ(hits(r), std::set<qint32>{v2});
}

// Each folder shows a different state of its tblArch entries. The test records which hits are
// hidden and which are flagged marked, for folder searches, document searches and documents within
// folders, with and without archived ones.
TEST_P(SearchQueryTest, ExpiryEntriesHideOrMarkHitsByTheirFolder) {
    const qint32 plain = addFolder({{"NAME", "x plain"}});
    const qint32 dueToday = addFolder({{"NAME", "x due today"}});
    const qint32 notYetDue = addFolder({{"NAME", "x later"}});
    const qint32 archived = addFolder({{"NAME", "x archived"}});
    const qint32 mixed = addFolder({{"NAME", "x mixed"}});
    // Due but without a document: the archive does not list it, so the
    // search does not hide it.
    const qint32 dueEmpty = addFolder({{"NAME", "x due, empty"}});
    // Three days past due, still pending (Arch 0).
    addEntry(dueEmpty, -3, 0);
    addEntry(dueToday, 0, 0);
    addEntry(notYetDue, 1, 0);
    addEntry(archived, -10, 1);
    // Pending and archived entries at once: the pending one decides, whatever the row order.
    addEntry(mixed, -10, 1);
    // The pending entry sits between two archived ones, so neither the first nor the last row
    // alone can decide.
    addEntry(mixed, -5, 0, 99);
    addEntry(mixed, -20, 1);
    // Every folder but dueEmpty gets one document, titled "x".
    QMap<qint32, qint32> docOf;
    for (qint32 m : {plain, dueToday, notYetDue, archived, mixed})
        docOf[m] = addDocument(m, {{"TITLE", "x"}});

    // Like hits, but each id keeps its marked flag.
    const auto marks = [this](const search::SearchRequest& r) {
        QMap<qint32, bool> out;
        const search::Statement st = search::searchStatement(conn().dialect(), fields, r);
        for (const search::Hit& h : search::runSearch(conn(), st, r.folders, int(r.columns.size())))
            out[h.id] = h.marked;
        return out;
    };
    search::SearchRequest r = folderSearch({{"NAME", "x"}});
    // Without archived folders, dueToday is hidden, since a pending entry is already due on its
    // expiry day. archived and mixed are hidden as well. Nothing shown is marked.
    EXPECT_EQ(marks(r), (QMap<qint32, bool>{{plain, false}, {notYetDue, false}, {dueEmpty, false}}));
    r.includeArchived = true;
    EXPECT_EQ(marks(r),
              (QMap<qint32, bool>{{plain, false}, {notYetDue, false}, {archived, true}, {dueEmpty, false}}));


    // Documents: a due pending entry marks them, archived entries do not.
    r = documentSearch({{"TITLE", "x"}});
    // Documents of due-pending folders (dueToday, mixed) are hidden until archived ones are
    // included, and then they show marked. The document in the archived folder is shown unmarked
    // either way.
    EXPECT_EQ(marks(r), (QMap<qint32, bool>{
                            {docOf[plain], false}, {docOf[notYetDue], false}, {docOf[archived], false}}));
    r.includeArchived = true;
    EXPECT_EQ(marks(r), (QMap<qint32, bool>{{docOf[plain], false},
                                            {docOf[dueToday], true},
                                            {docOf[notYetDue], false},
                                            {docOf[archived], false},
                                            {docOf[mixed], true}}));
    // Within folders: archived folders mark them, pending entries do not.
    r.folderRow = {QStringLiteral("NAME"), QStringLiteral("x")};
    r.includeArchived = false;
    // Within folders it is the reverse. Folders with archived entries (archived, mixed) are
    // hidden, and with includeArchived their documents show marked, while dueToday's document is
    // shown unmarked.
    EXPECT_EQ(marks(r), (QMap<qint32, bool>{
                            {docOf[plain], false}, {docOf[dueToday], false}, {docOf[notYetDue], false}}));
    r.includeArchived = true;
    EXPECT_EQ(marks(r), (QMap<qint32, bool>{{docOf[plain], false},
                                            {docOf[dueToday], false},
                                            {docOf[notYetDue], false},
                                            {docOf[archived], true},
                                            {docOf[mixed], true}}));
}

// The test shows that names outside the field lists are refused and that date values picked from
// the list find their rows.
TEST_P(SearchQueryTest, NamesOutsideTheFieldListsAreRefusedAndPickedDatesFindTheirRows) {
    addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
    // The new Date field only counts after the field list is read again.
    fields = search::readFieldNames(conn());
    const qint32 m = addFolder({{"NAME", "a"}, {"OPENED", conn().dialect().dateValue(QDate(2004, 3, 9))}});
    addFolder({{"NAME", "b"},
               {"OPENED", conn().dialect().dateValue(QDateTime(QDate(2004, 3, 19), QTime(10, 30)))}});
    addFolder({{"NAME", "c"}});

    const QStringList picked = search::readPickList(
        conn(), search::pickListStatement(conn().dialect(), fields, QStringLiteral("OPENED"), true), false);
    // Folder c has no date and is absent from the list. A date without a time is listed as the
    // date alone, and one with a time in full.
    EXPECT_EQ(picked, (QStringList{QStringLiteral("2004-03-09"), QStringLiteral("2004-03-19 10:30:00")}));
    // The picked text for a date finds its folder.
    search::SearchRequest r = folderSearch({{"OPENED", "2004-03-09"}});
    EXPECT_EQ(hits(r), std::set<qint32>{m});
    r = folderSearch({{"OPENED", "2004-03-19 10:30:00"}});
    // The picked text for a date with a time finds exactly one folder.
    EXPECT_EQ(hits(r).size(), 1u);

    // A document field in a folder search, a name carrying a quote and SQL, and a system column
    // are all refused by BuildSQL with MirlError, since none is in the folder field list.
    for (const char* bad : {"TITLE", "NAME\" OR 1=1 --", "MainID"}) {
        r = folderSearch({{bad, "a"}});
        EXPECT_THROW(search::BuildSQL(conn().dialect(), fields, r), MirlError) << bad;
    }
    // The shown columns are checked against the field lists too.
    r = folderSearch({{"NAME", "a"}});
    r.columns = QStringList{QStringLiteral("TITLE")};
    EXPECT_THROW(search::BuildSQL(conn().dialect(), fields, r), MirlError);
    // A value of blanks only is refused as well.
    r = folderSearch({{"NAME", "   "}});
    EXPECT_THROW(search::BuildSQL(conn().dialect(), fields, r), MirlError);
}

// The search window's work without the window: what each kind offers, the
// statement it runs, the run on a connection of its own, and a hit opened.
TEST_P(SearchQueryTest, SearcherOffersRunsAndOpensWithoutTheWindow) {
    // Requests are built and run through Searcher on the session, as the window would.
    search::Searcher searcher(s());
    const search::Searcher::Fields byFolder = searcher.LoadSearchFields(true).value;
    // Folder choices and columns are the folder fields in the order they were added.
    EXPECT_EQ(byFolder.choices, (QStringList{"NAME", "CITY", "NUM"}));
    EXPECT_EQ(byFolder.columns, byFolder.choices);
    const search::Searcher::Fields byDocument = searcher.LoadSearchFields(false).value;
    EXPECT_EQ(byDocument.choices, (QStringList{"TITLE", "AUTHOR"}));
    // Documents offer their own fields, and the first folder field leads the columns.
    EXPECT_EQ(byDocument.columns, (QStringList{"NAME", "TITLE", "AUTHOR"}));

    const qint32 york = addFolder({{"NAME", "O'Brien"}, {"CITY", "York"}});
    const qint32 leeds = addFolder({{"NAME", "Ann"}, {"CITY", "Leeds"}});
    const qint32 doc = addDocument(leeds, {{"TITLE", "Letter"}});

    // A document search whose folder row is in use runs within the folders.
    search::SearchRequest r = documentSearch({{"TITLE", "lett"}});
    r.folderRow = {QStringLiteral("CITY"), QStringLiteral("lee")};
    // The folder row is set, so statement() must give the BuildSQLFol form and record it in
    // SharedSQL.
    const core::Result<search::Statement> within = searcher.statement(r);
    ASSERT_TRUE(within.outcome.isDone());
    EXPECT_EQ(within.value.sql, searcher.BuildSQLFol(r).value.sql);
    EXPECT_EQ(s().link.SharedSQL, within.value.sql);
    // run is static and takes a connection string, not the fixture's connection.
    const core::Result<QList<search::Hit>> found =
        search::Searcher::run(connectionString(), within.value, false, int(r.columns.size()));
    ASSERT_TRUE(found.outcome.isDone());
    ASSERT_EQ(found.value.size(), 1);
    // Document hits are keyed "D" followed by the document id.
    EXPECT_EQ(found.value[0].key(), QStringLiteral("D%1").arg(doc));

    // A field that is not defined is told under the statement's name, and
    // SharedSQL keeps the last statement run.
    const core::Result<search::Statement> refused = searcher.statement(folderSearch({{"TITLE", "a"}}));
    EXPECT_TRUE(refused.value.sql.isEmpty());
    ASSERT_EQ(refused.outcome.reports().size(), 1u);
    EXPECT_TRUE(refused.outcome.reports()[0].box.text.startsWith(QStringLiteral("BuildSQL: ")));
    EXPECT_EQ(s().link.SharedSQL, within.value.sql);
    // A connection string that cannot be opened gives a Failed outcome rather than an exception.
    EXPECT_EQ(search::Searcher::run(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.db"), within.value,
                                    false, 3)
                  .outcome.kind(),
              core::Outcome::Kind::Failed);

    // A document hit opens its folder and shows the document; a folder hit
    // the folder; a key that names no hit nothing.
    EXPECT_EQ(searcher.open(QStringLiteral("D%1").arg(doc)).value, std::optional<qint32>(doc));
    EXPECT_EQ(s().handover.CurrentMainID, leeds);
    EXPECT_EQ(searcher.open(QStringLiteral("F%1").arg(york)).value, std::optional<qint32>(0));
    EXPECT_EQ(s().handover.CurrentMainID, york);
    EXPECT_FALSE(searcher.open(QStringLiteral("Fx")).value);
}

MIRL_DB_TEST_SUITE(SearchQueryTest);

} // namespace
} // namespace mirl::test
