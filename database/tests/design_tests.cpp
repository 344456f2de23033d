// The default screen design of the main window (Fields, Panels, PatList,
// MenuItems) checked on a laid-out database: every record column is on the
// screen for every protocol, every row binds to something that exists, the
// names other code looks up are there, field exits fit their controls, and
// the layout fits its panels.
#include "database/layout.h"
#include "database/schema.h"

#include "db/connection.h"
#include "db/query.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace suite::database;

namespace {

using Row = std::map<QString, QVariant>; // column name in lower case -> value

// The record tables by the data-module data source a design row names.
const std::map<QString, QString> kTableOfSource = {
    {"srcpat", "OsPatient"},       {"srcpatpreg", "OsPatPreg"},   {"srcpatmark", "OsPatMark"},
    {"srcpatscan", "OsPatScan"},   {"srcpatrisk", "OsPatRisks"},  {"srcpatbirth", "OsPatBirth"},
    {"srcpatmisc", "OspatMisc"},
};

// Control types.
enum { Edit = 1, Lookup = 2, Date = 3, Check = 4, RiskText = 5, Label = 6, DbMemo = 7, DbRich = 8, TabSheet = 12,
       AltEdit = 14 };
// Types that show a column of a record. Rows of these types need a known data source and an
// existing field, and only they count as showing a column.
const std::set<int> kBound = {Edit, Lookup, Date, Check, RiskText, DbMemo, DbRich, AltEdit};

// The tab sheet's client area of the default window (720 x 514), and what the
// details tab keeps of it below its name strip.
const QRect kSheet(0, 0, 700, 370);
// 30 less in height than the sheet, for the name strip.
const QRect kDetailsArea(0, 0, 700, 340);

// An absent column and a null value both read as an empty text, so a misspelt column name here
// does not fail by itself. The name is lower-cased because select() stores its keys that way.
QString s(const Row& r, const char* c) {
    auto it = r.find(QString::fromLatin1(c).toLower());
    return it == r.end() ? QString() : it->second.toString().trimmed();
}
// Gives 0 for an absent column, a null and a text that is no number; the tests treat 0 as "not
// set" for ids, levels and limits.
int i(const Row& r, const char* c) {
    auto it = r.find(QString::fromLatin1(c).toLower());
    return it == r.end() ? 0 : it->second.toInt();
}
bool b(const Row& r, const char* c) {
    auto it = r.find(QString::fromLatin1(c).toLower());
    return it != r.end() && it->second.toBool();
}
// Tells a null from a stored 0 or empty text, which the other readers cannot. An absent column
// counts as null.
bool isNull(const Row& r, const char* c) {
    auto it = r.find(QString::fromLatin1(c).toLower());
    return it == r.end() || it->second.isNull();
}
std::string str(const QString& t) { return t.toStdString(); }

// Empty when the row names a source outside the record tables. Check for that before passing the
// result to hasColumn(), which throws on an unknown table.
QString tableOf(const Row& r) {
    auto it = kTableOfSource.find(s(r, "TableName").toLower());
    return it == kTableOfSource.end() ? QString() : it->second;
}
// schemaTable() throws for a table the schema lacks, which would end the test with an exception
// instead of a described failure; callers therefore check the table name first.
bool hasColumn(const QString& table, const QString& column) {
    return schemaTable(table).column(column) != nullptr;
}
QString describe(const Row& r) {
    return QStringLiteral("%1 %2.%3 (type %4, protocol %5)")
        .arg(s(r, "ControlName"), s(r, "TableName"), s(r, "FieldName"))
        .arg(i(r, "ZType"))
        .arg(i(r, "ZProtocol"));
}

// The component name the window gives the control of a row.
QString componentName(const Row& r) {
    // An explicit control name wins. Otherwise the name is made from the type and the column: an
    // edit on Weight becomes DBEDTWeight, a date picker on SampleDate becomes dbdtp_SampleDate,
    // and a lookup takes the bare column name.
    const QString name = s(r, "ControlName");
    if (!name.isEmpty())
        return name;
    QString field = s(r, "FieldName");
    switch (i(r, "ZType")) {
    case Edit:
    case AltEdit:
        // An unnamed edit on AgeDelivery is the exception to the rule: it becomes
        // DBEDT_AgeSampleTerm.
        if (field.compare("AgeDelivery", Qt::CaseInsensitive) == 0)
            field = "_AgeSampleTerm";
        return "DBEDT" + field;
    case DbRich: return "DBRichEdit" + field;
    case Lookup: return field;
    case Date: return "dbdtp_" + field;
    case RiskText: return s(r, "TableName") + field + "DbTxt";
    // The remaining types get no made-up name, so an unnamed label or check box gives an empty
    // text, which the uniqueness test skips.
    default: return {};
    }
}

// Rows of types whose caption label the builder creates beside the control.
bool hasCaptionLabel(const Row& r) {
    // Check boxes and plain labels answer false here although they have a caption too; tests that
    // concern their text ask for those types separately. A lookup has a label only when its row
    // gives a position for it.
    switch (i(r, "ZType")) {
    case Edit:
    case AltEdit:
    case Date:
    case RiskText:
    case DbRich: return true;
    case Lookup: return i(r, "DescriptionLeft") > 0;
    default: return false;
    }
}

// Lays out one database for the whole suite and keeps its design rows in static members. The tests
// only read them, so they can run in any order. `fields` holds visible rows only: to these tests a
// hidden design row does not exist.
class Design : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        conn = std::make_unique<platform::db::Connection>("design");
        // The folder and the list of private tables are set before the connection opens, and the
        // layout runs before the first select, which needs the tables and their default rows.
        conn->setConnectPath(dir->path());
        conn->setPrivateTables(privateTables());
        conn->connect();
        layoutDatabase(*conn);
        // The order is part of the data: rows come by panel and then by tab order, which is the
        // order the risk display test takes them to be built in.
        fields = select("select * from Fields where visible=TRUE order by ZProtocol, ZPanel, TabOrder");
        panels = select("select * from Panels order by ZProtocol, ZPanel");
        // Sorted by ZPatList because the list test compares the first visible columns by position.
        patList = select("select * from PatList order by ZPatList");
        menu = select("select * from MenuItems");
        for (const Row& p : select("select ZProtocol from OsProtocols where Available=TRUE"))
            protocols.insert(i(p, "ZProtocol"));
        const auto configured =
            select("select IntValue from OsConfig where Section='Used Markers' and Entry='Protocol'");
        // Falls back to 40101 when the default configuration has no such entry; the first test
        // then requires that protocol to be an available one.
        configuredProtocol = configured.empty() ? 40101 : i(configured.front(), "IntValue");
    }
    static void TearDownTestSuite() {
        // The connection goes first, so that its files are closed before the temporary folder is
        // deleted.
        conn.reset();
        dir.reset();
    }

    // Copies the whole result into maps, so the rows outlive the query. Keys are the lower-cased
    // field names; if a statement returned two columns of one name, the later would replace the
    // earlier.
    static std::vector<Row> select(const QString& sql) {
        platform::db::Query q(conn.get());
        q.setSql(sql);
        q.open();
        std::vector<Row> out;
        for (q.first(); !q.eof(); q.next()) {
            Row r;
            for (const auto& f : q.fields())
                r[f->fieldName().toLower()] = f->value();
            out.push_back(std::move(r));
        }
        return out;
    }
    static std::vector<Row> fieldsOf(int protocol) {
        std::vector<Row> out;
        for (const Row& r : fields)
            if (i(r, "ZProtocol") == protocol)
                out.push_back(r);
        return out;
    }
    // Points into the static `panels`, so the result stays valid for the whole suite. Null when
    // the protocol has no panel of that number; callers assert this before they read it.
    static const Row* panelOf(int protocol, int zpanel) {
        for (const Row& p : panels)
            if (i(p, "ZProtocol") == protocol && i(p, "ZPanel") == zpanel)
                return &p;
        return nullptr;
    }

    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline std::unique_ptr<platform::db::Connection> conn;
    static inline std::vector<Row> fields, panels, patList, menu;
    static inline std::set<int> protocols;
    static inline int configuredProtocol = 0;
};

TEST_F(Design, CoversTheConfiguredProtocol) {
    // The other tests loop over the protocols and would pass without checking anything if there
    // were none.
    ASSERT_FALSE(protocols.empty());
    EXPECT_TRUE(protocols.count(configuredProtocol)) << configuredProtocol;
    for (int p : protocols)
        EXPECT_FALSE(fieldsOf(p).empty()) << "no design rows for protocol " << p;
}

// Gathers the table and column pairs that bound controls show, then walks the schema and looks
// each column up. A column added to a record table therefore fails here until every available
// protocol has a visible control for it.
TEST_F(Design, EveryRecordColumnIsShownForEveryProtocol) {
    for (int p : protocols) {
        std::set<std::pair<QString, QString>> shown;
        // Both sides are lower-cased, since the design rows and the schema may spell a name
        // differently. A label that merely names a column does not count as showing it.
        for (const Row& r : fieldsOf(p))
            if (kBound.count(i(r, "ZType")))
                shown.insert({tableOf(r).toLower(), s(r, "FieldName").toLower()});
        for (const auto& [source, table] : kTableOfSource) {
            const auto def = schemaTable(table);
            ASSERT_FALSE(def.columns.empty()) << str(table);
            for (const auto& c : def.columns)
                EXPECT_TRUE(shown.count({table.toLower(), c.name.toLower()}))
                    << str(table) << "." << str(c.name) << " has no control in protocol " << p;
        }
    }
}

TEST_F(Design, EveryRowHasAKnownTypeAndBindsAnExistingColumn) {
    ASSERT_FALSE(fields.empty());
    for (const Row& r : fields) {
        const int type = i(r, "ZType");
        EXPECT_TRUE(type >= 1 && type <= 14) << str(describe(r));
        if (kBound.count(type)) {
            const QString table = tableOf(r);
            // Stops the test here because the column check below would throw on an empty table
            // name.
            ASSERT_FALSE(table.isEmpty()) << "no record data source: " << str(describe(r));
            EXPECT_TRUE(hasColumn(table, s(r, "FieldName"))) << str(describe(r));
        }
        // Other rows refer to a tab sheet by this name in their Parentname, and componentName()
        // makes up none for this type.
        if (type == TabSheet) {
            EXPECT_FALSE(s(r, "ControlName").isEmpty()) << str(describe(r));
        }
        // a caption that is translated needs a text id (id 0 gives an empty text)
        if ((hasCaptionLabel(r) || type == Check || type == Label) && !b(r, "DontTranslate")) {
            EXPECT_NE(i(r, "Description_ID"), 0) << str(describe(r));
        }
        // the builders name a calculated row's source after the data module's query
        EXPECT_FALSE(b(r, "Calculated")) << str(describe(r));
        EXPECT_FALSE(b(r, "CreateAtRuntime")) << "the miscellaneous table has its columns: " << str(describe(r));
    }
}

// Rebuilds the statement behind each lookup list from its row and runs it, which also proves the
// free-form parts, the expression and the condition, that a comparison with the schema cannot
// check.
TEST_F(Design, LookupListsOpenOnTheDatabase) {
    std::set<QString> statements;
    for (const Row& r : fields) {
        if (i(r, "ZType") != Lookup)
            continue;
        const QString table = s(r, "LookupTableName"), key = s(r, "LookupField"), shown = s(r, "LookupDisplay");
        // An assertion, because hasColumn() throws for a table outside the schema.
        ASSERT_TRUE(schemaTableNames().contains(table, Qt::CaseInsensitive)) << str(describe(r));
        EXPECT_TRUE(hasColumn(table, key)) << str(describe(r));
        EXPECT_TRUE(hasColumn(table, shown)) << str(describe(r));
        // The expression, when there is one, replaces the key column. A row with neither
        // expression nor condition gives, for instance, "SELECT Description, YesNo_ID FROM OsYesNo
        // ORDER BY Description".
        QString sql = "SELECT " + shown + ", " + (s(r, "AsExpression").isEmpty() ? key : s(r, "AsExpression")) +
                      " FROM " + table;
        if (!s(r, "whereCondition").isEmpty())
            sql += " WHERE " + s(r, "whereCondition");
        // Many rows share a list, in one protocol or across several; the set runs each distinct
        // statement once.
        statements.insert(sql + " ORDER BY " + shown);
    }
    ASSERT_FALSE(statements.empty());
    for (const QString& sql : statements)
        EXPECT_NO_THROW(select(sql)) << str(sql);
    // the yes/no lists show the three answers of a new database
    EXPECT_EQ(select("SELECT Description, YesNo_ID FROM OsYesNo ORDER BY Description").size(), 3u);
}

// Works in two passes for each protocol. The first collects every name the rows lead to, including
// those of caption labels and calculator buttons; the second checks the names that range checks
// and the calendar button rely on, which needs the complete collection.
TEST_F(Design, ComponentNamesAreUniqueAndTheLookedUpOnesExist) {
    // Component names of the window's own frame that a design row must not take.
    const QStringList frame = {"PageControl1", "TabSheet1",   "TabSheet2", "TabSheet3",     "PnToolbar",
                               "MainMenu1",    "panel_PatName", "Panel_Modifier", "DBGrid1", "Edit1",
                               "ComboBox1",    "DateTimePicker1", "DBNavigator1", "btnRecalc", "Button1",
                               "Button2",      "Button3",     "Label3",    "Label4",        "Label5"};
    // Controls that other code finds by name, with the type and column they must have.
    const struct {
        const char* name;
        int type;
        const char* source;
        const char* field;
    } required[] = {
        {"DBEDTCRLUsed", Edit, "SrcPatScan", "CRLUsed"},
        {"dbdtp_ScandateUsed", Date, "SrcPatScan", "ScanDateUsed"},
        {"DBEDTGAWScanUsed", Edit, "SrcPatScan", "GAWScanUsed"},
        {"DBEDTGADIWScanUsed", Edit, "SrcPatScan", "GADIWScanUsed"},
        {"DBEDTGAWSample", Edit, "SrcPatPreg", "GAWSample"},
        {"DBEDTGADIWSample", Edit, "SrcPatPreg", "GADIWSample"},
        {"GAMethod_ID", Lookup, "SrcPatPreg", "GAMethod_ID"},
    };
    for (int p : protocols) {
        std::map<QString, Row> byName;
        int panelCount = 0;
        for (const Row& pn : panels)
            panelCount += i(pn, "ZProtocol") == p;
        // Enters a name for a row and reports a clash with another row, with the window's frame or
        // with a built panel. Names are compared without regard to case. After a clash the later
        // row stays in the map, so a follow-up failure may describe that one.
        auto claim = [&](const QString& name, const Row& r) {
            const QString key = name.toLower();
            EXPECT_FALSE(byName.count(key)) << "component name " << str(name) << " twice: " << str(describe(r));
            EXPECT_FALSE(frame.contains(name, Qt::CaseInsensitive)) << str(name);
            // Keeps the names of the numbered panels and their buttons free: Panel3 and panel3btn
            // are refused, while Panel3Info would pass.
            static const QRegularExpression panelName("^panel\\d+(btn)?$");
            EXPECT_FALSE(panelName.match(key).hasMatch()) << str(name);
            byName[key] = r;
        };
        for (const Row& r : fieldsOf(p)) {
            const QString name = componentName(r);
            if (name.isEmpty())
                continue;
            claim(name, r);
            // A named control brings further names with it: DBEDTWeight with a caption also claims
            // lbl_DBEDTWeight, and btn_DBEDTWeight if it has a calculator button. Rows without a
            // control name claim only the name made from type and column.
            if (hasCaptionLabel(r) && !s(r, "ControlName").isEmpty())
                claim("lbl_" + s(r, "ControlName"), r);
            if (i(r, "AddCalcButton") != 0 && !s(r, "ControlName").isEmpty())
                claim("btn_" + s(r, "ControlName"), r);
        }
        for (const auto& q : required) {
            auto it = byName.find(QString::fromLatin1(q.name).toLower());
            // Must stop on a missing control, as the lines below read the entry found.
            ASSERT_NE(it, byName.end()) << q.name << " missing in protocol " << p;
            // The name alone is not enough: a control of that name but of another type or bound to
            // another column fails as well.
            EXPECT_EQ(i(it->second, "ZType"), q.type) << q.name;
            EXPECT_EQ(str(s(it->second, "TableName").toLower()), str(QString::fromLatin1(q.source).toLower()))
                << q.name;
            EXPECT_EQ(str(s(it->second, "FieldName").toLower()), str(QString::fromLatin1(q.field).toLower()))
                << q.name;
        }
        // A limit can be given by varMin or varMax or as a fixed number, and one of the four makes
        // a row constrained. A fixed limit of 0 counts as none.
        for (const Row& r : fieldsOf(p)) {
            // a refused value gives the focus back to "DBEdt" + the column; a
            // refused age at delivery clears the ages instead
            const bool constrained = !s(r, "varMin").isEmpty() || !s(r, "varMax").isEmpty() ||
                                     i(r, "fixMin") != 0 || i(r, "fixMax") != 0;
            if (constrained && s(r, "FieldName").compare("AgeDelivery", Qt::CaseInsensitive) != 0) {
                // The name is built from the column, not taken from the row. A constrained Weight
                // needs a control called DBEdtWeight, in any case; an edit with a different
                // explicit name would not be found.
                auto it = byName.find(("DBEdt" + s(r, "FieldName")).toLower());
                ASSERT_NE(it, byName.end()) << "no edit for the range check of " << str(describe(r));
                EXPECT_EQ(str(s(it->second, "FieldName").toLower()), str(s(r, "FieldName").toLower()));
            }
            // The message id is required of AgeDelivery too, although it is exempt from the focus
            // check above.
            if (constrained) {
                EXPECT_NE(i(r, "ErrString_ID"), 0) << str(describe(r));
            }
            // the calendar button writes into the sample-date edit
            if (std::abs(i(r, "AddCalcButton")) == 1) {
                EXPECT_TRUE(byName.count("dbedtsampledate")) << str(describe(r));
            }
        }
    }
}

// Checks the recalculation from three sides: each level sits on a control type that its exit
// handles, each input starts the calculation at a suitable level, and each result is closed to
// typing.
TEST_F(Design, FieldExitLevelsSuitTheirControlAndTheInputsTheCascadeReads) {
    // The controls each field exit acts on: 1, 3, 7 plain edits; 2, 4 date
    // pickers; 5, 6 edits, lookup combos and date pickers.
    const std::map<int, std::set<int>> accepts = {{1, {Edit}}, {2, {Date}}, {3, {Edit}}, {4, {Date}},
                                                  {5, {Edit, Lookup, Date}}, {6, {Edit, Lookup, Date}},
                                                  {7, {Edit}}};
    for (const Row& r : fields) {
        const int level = i(r, "CalculationSensitive");
        if (level == 0)
            continue;
        // Ends the test on an unknown level, since accepts.at() would throw for it.
        ASSERT_TRUE(accepts.count(level)) << "level " << level << ": " << str(describe(r));
        EXPECT_TRUE(accepts.at(level).count(i(r, "ZType"))) << "level " << level << " never fires on "
                                                             << str(describe(r));
        // A level belongs to a field the user leaves after a change, so a read-only row must have
        // level 0.
        EXPECT_FALSE(b(r, "ReadOnly")) << str(describe(r));
    }
    // Inputs of the calculation and the levels that recompute from them.
    const std::set<int> block = {5, 6};
    // Each entry lists the levels of which one is enough. Measured marker values belong to the
    // block levels, whereas the MoM values typed in by hand need level 7; giving AFPMoM level 5
    // would fail.
    const struct {
        const char* source;
        const char* field;
        std::set<int> levels;
    } inputs[] = {
        {"SrcPatPreg", "GAWSample", {1}},    {"SrcPatPreg", "GADIWSample", {1}},  {"SrcPatPreg", "SampleDate", {2}},
        {"SrcPatScan", "CRLUsed", {3}},      {"SrcPatScan", "ScanDateUsed", {4}}, {"SrcPat", "DOB", block},
        {"SrcPat", "Race_ID", block},        {"SrcPatPreg", "Weight", block},     {"SrcPatPreg", "Fetuses", block},
        {"SrcPatPreg", "Smoking", block},    {"SrcPatPreg", "Cigarettes", block}, {"SrcPatPreg", "IVF", block},
        {"SrcPatPreg", "Diabetes", block},   {"SrcPatPreg", "PrevT21", block},    {"SrcPatPreg", "PrevT18", block},
        {"SrcPatScan", "NTMax", block},      {"SrcPatScan", "Ultrasoner_ID", block},
        {"SrcPatScan", "Nasal1", block},     {"SrcPatScan", "ID_NTMedian", block},
        {"SrcPatMark", "FBTrimester", block},
        {"SrcPatMark", "AFP", block},        {"SrcPatMark", "HCG", block},        {"SrcPatMark", "FB", block},
        {"SrcPatMark", "PAPP", block},       {"SrcPatMark", "UE3", block},        {"SrcPatMark", "Inh", block},
        {"SrcPatMark", "AFPMoM", {7}},       {"SrcPatMark", "HCGMoM", {7}},       {"SrcPatMark", "FBMoM", {7}},
        {"SrcPatMark", "PAPPMoM", {7}},      {"SrcPatMark", "UE3MoM", {7}},       {"SrcPatMark", "InhMoM", {7}},
    };
    // Values the calculation writes: never typed over.
    const struct {
        const char* source;
        const char* field;
    } outputs[] = {
        {"SrcPatPreg", "GASample"},     {"SrcPatPreg", "AgeSampling"},  {"SrcPatPreg", "AgeDelivery"},
        {"SrcPatScan", "NTCorrMoM"},    {"SrcPatScan", "NTMedian"},     {"SrcPatMark", "AFPMedian"},
        {"SrcPatMark", "AFPCorrMoM"},   {"SrcPatMark", "InhCorrMoM"},   {"SrcPatRisk", "AgeRisk"},
        {"SrcPatRisk", "BioChemRisk"},  {"SrcPatRisk", "CombinedRisk"}, {"SrcPatRisk", "BioChemRiskT18"},
        {"SrcPatRisk", "CombinedRiskT18"}, {"SrcPatRisk", "NTDRisk"},   {"SrcPatRisk", "QuadrupleTest"},
    };
    // Compares the data source name as the row stores it, such as SrcPatPreg, not the table name
    // that tableOf() gives.
    auto same = [](const Row& r, const char* source, const char* field) {
        return s(r, "TableName").compare(QLatin1String(source), Qt::CaseInsensitive) == 0 &&
               s(r, "FieldName").compare(QLatin1String(field), Qt::CaseInsensitive) == 0;
    };
    for (int p : protocols) {
        const auto rows = fieldsOf(p);
        for (const auto& in : inputs) {
            // One matching row is enough, so a column may appear a second time in a protocol
            // without a level.
            bool starts = false;
            for (const Row& r : rows)
                starts |= same(r, in.source, in.field) && in.levels.count(i(r, "CalculationSensitive"));
            EXPECT_TRUE(starts) << in.field << " does not start the recalculation at its level, protocol " << p;
        }
        // Every row of a result column must be closed, unlike the inputs, where one row suffices.
        // A result without a row passes here; the column coverage test reports that.
        for (const auto& out : outputs)
            for (const Row& r : rows)
                if (same(r, out.source, out.field)) {
                    // A risk text counts as closed whatever its ReadOnly value says.
                    EXPECT_TRUE(b(r, "ReadOnly") || i(r, "ZType") == RiskText) << str(describe(r));
                }
    }
}

TEST_F(Design, RiskDisplaysShareTheColumnTheFormatterMovesThemTo) {
    for (int p : protocols) {
        // the formatter places every formatted risk at the Left of the risk
        // display built last (rows are built by panel, then tab order)
        const Row* last = nullptr;
        // A set of the distinct positions: one element means that all risks with cut-offs share a
        // column.
        std::set<int> lefts;
        for (const Row& r : fieldsOf(p)) {
            if (i(r, "ZType") != RiskText)
                continue;
            last = &r;
            // A row that lacks either cut-off entry is left out of the comparison, so it may have
            // another position and needs no syndrome.
            if (s(r, "cutOffEntryMin").isEmpty() || s(r, "cutOffEntryMax").isEmpty())
                continue;
            lefts.insert(i(r, "DescriptionLeft"));
            // the cut-off entries belong to the syndrome the formatter colours by
            const QString field = s(r, "FieldName").toLower();
            // CombinedRiskT18 must name T18MinRisk and T18MaxRisk, and NTDRisk the NTD pair. Any
            // other column falls to T21, so a risk column for a further syndrome needs its own
            // case here.
            const QString syndrome = field == "biochemriskt18" || field == "combinedriskt18" ? "T18"
                                     : field == "ntdrisk"                                  ? "NTD"
                                                                                           : "T21";
            EXPECT_EQ(str(s(r, "cutOffEntryMin")), str(syndrome + "MinRisk")) << str(describe(r));
            EXPECT_EQ(str(s(r, "cutOffEntryMax")), str(syndrome + "MaxRisk")) << str(describe(r));
        }
        ASSERT_NE(last, nullptr) << "no risk display in protocol " << p;
        // An empty set fails as well: each protocol needs at least one risk with both cut-off
        // entries.
        ASSERT_EQ(lefts.size(), 1u) << "formatted risks in more than one column, protocol " << p;
        EXPECT_EQ(i(*last, "DescriptionLeft"), *lefts.begin());
        // a risk display cannot be moved to another parent
        for (const Row& r : fieldsOf(p))
            if (i(r, "ZType") == RiskText || i(r, "ZType") == Label) {
                EXPECT_TRUE(s(r, "Parentname").isEmpty()) << str(describe(r));
            }
    }
}

// Follows each control to the place where it is shown: its own panel, or the tab sheet or control
// named in Parentname. Panels are checked first because the controls depend on their numbers.
TEST_F(Design, PanelsAndTabSheetsResolve) {
    const std::set<int> movable = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13};
    for (int p : protocols) {
        // the window builds Panel1..PanelN for the N rows of the protocol
        std::vector<const Row*> own;
        for (const Row& pn : panels)
            if (i(pn, "ZProtocol") == p)
                own.push_back(&pn);
        ASSERT_FALSE(own.empty()) << p;
        std::set<QString> names;
        for (const Row* pn : own)
            names.insert(s(*pn, "DelphiPanelName").toLower());
        // The N rows must be numbered 1 to N without a gap, and the name must agree with the
        // number. Three rows with ZPanel 1, 2 and 4 fail at 3, where panelOf() finds nothing.
        for (size_t n = 1; n <= own.size(); ++n) {
            const QString name = QStringLiteral("panel%1").arg(n);
            EXPECT_TRUE(names.count(name)) << str(name) << " has no row, protocol " << p;
            const Row* pn = panelOf(p, static_cast<int>(n));
            ASSERT_NE(pn, nullptr) << n;
            EXPECT_EQ(str(s(*pn, "DelphiPanelName").toLower()), str(name));
            // Position and alignment matter only for a panel that is shown; a hidden one may still
            // hold rows that move to another parent.
            if (b(*pn, "Visible")) {
                EXPECT_TRUE(i(*pn, "Tabsheet") == 2 || i(*pn, "Tabsheet") == 3) << str(name);
                EXPECT_TRUE(i(*pn, "Align") >= 0 && i(*pn, "Align") <= 5) << str(name);
            }
            if (b(*pn, "MoreButton")) { // the button opens the more-data page of the panel's number
                EXPECT_LE(n, 6u) << str(name);
            }
        }
        std::map<QString, int> sheets; // tab sheet name -> rows
        // All sheets are entered with a count of 0 before any control is looked at, because a
        // control may come earlier in the order than its sheet.
        for (const Row& r : fieldsOf(p))
            if (i(r, "ZType") == TabSheet)
                sheets[s(r, "ControlName").toLower()] = 0;
        std::set<QString> controls;
        for (const Row& r : fieldsOf(p))
            controls.insert(componentName(r).toLower());
        for (const Row& r : fieldsOf(p)) {
            const int type = i(r, "ZType");
            if (type == TabSheet) {
                EXPECT_TRUE(s(r, "Parentname").isEmpty()) << str(describe(r));
                continue;
            }
            // A row needs an existing panel even when Parentname moves it elsewhere.
            const Row* pn = panelOf(p, i(r, "ZPanel"));
            ASSERT_NE(pn, nullptr) << "no panel " << i(r, "ZPanel") << ": " << str(describe(r));
            const QString parent = s(r, "Parentname").toLower();
            if (parent.isEmpty()) {
                // A control without a parent stays on its panel and would be hidden along with it.
                EXPECT_TRUE(b(*pn, "Visible")) << "never shown: " << str(describe(r));
                continue;
            }
            // The parent may be a tab sheet or another control of the same protocol.
            EXPECT_TRUE(sheets.count(parent) || controls.count(parent)) << str(describe(r));
            EXPECT_TRUE(movable.count(i(r, "ParentType"))) << "not moved: " << str(describe(r));
            EXPECT_FALSE(s(r, "ControlName").isEmpty()) << "the move finds a control by its name: "
                                                        << str(describe(r));
            // Counts direct children only: a control placed on another control does not fill the
            // sheet below it.
            if (sheets.count(parent))
                ++sheets[parent];
        }
        for (const auto& [sheet, count] : sheets)
            EXPECT_GT(count, 0) << "empty tab sheet " << str(sheet);
    }
}

// Works out the rectangle each control and calculator button will take on its final parent, checks
// that it lies inside, and then compares all rectangles of one parent for overlaps.
TEST_F(Design, CaptionsAndControlsAreVisibleAndFitTheirParents) {
    for (int p : protocols) {
        std::map<QString, std::vector<std::pair<QRect, QString>>> byParent; // parent -> control rectangles
        for (const Row& r : fieldsOf(p)) {
            const int type = i(r, "ZType");
            if (type == TabSheet)
                continue;
            const Row* pn = panelOf(p, i(r, "ZPanel"));
            ASSERT_NE(pn, nullptr);
            if (type == Edit || type == AltEdit) { // the caption goes on "Panel" + n only for the data module "DM"
                EXPECT_EQ(str(s(r, "Datenmodulname").toUpper()), "DM") << str(describe(r));
            }
            if (hasCaptionLabel(r)) { // a label at Left or Top 0 is hidden
                EXPECT_GT(i(r, "DescriptionLeft"), 0) << str(describe(r));
                EXPECT_GT(i(r, "DescriptionTop"), 0) << str(describe(r));
            }
            if (type == Lookup) {
                EXPECT_GT(i(r, "DescriptionLeft"), 0) << "lookup without caption: " << str(describe(r));
            }
            if (type == Check) {
                EXPECT_NE(i(r, "Left"), 0) << str(describe(r));
                EXPECT_NE(i(r, "Top"), 0) << str(describe(r));
            }
            // Rectangles are grouped by the parent they end up on, since positions on different
            // parents cannot be compared.
            const QString parent =
                s(r, "Parentname").isEmpty() ? s(*pn, "DelphiPanelName").toLower() : s(r, "Parentname").toLower();
            // A row with a Parentname is measured against the full sheet. One that stays on its
            // panel gets the details area if the panel has Align 1, and otherwise the panel's own
            // width and height.
            QRect area = kSheet;
            if (s(r, "Parentname").isEmpty())
                area = i(*pn, "Align") == 1 ? kDetailsArea : QRect(0, 0, i(*pn, "Width"), i(*pn, "Height"));
            QRect control(i(r, "Left"), i(r, "Top"), i(r, "Width"), i(r, "Height"));
            if (type == RiskText) // a formatted risk is moved 30 to the right at a width of 60
                control = control.united(QRect(i(r, "DescriptionLeft") + 30, i(r, "Top"), 60, i(r, "Height")));
            // Plain labels are left out of the area and overlap checks; only their caption's
            // height is tested further down.
            if (type != Label) {
                EXPECT_TRUE(area.contains(control)) << str(describe(r)) << " outside its parent";
                if (b(*pn, "MoreButton") && s(r, "Parentname").isEmpty()) {
                    // The button takes 18 by 18 in the lower right corner: on a panel of 200 by
                    // 100 it starts at 181, 81 and leaves a margin of one. Controls moved to
                    // another parent cannot lie under it.
                    EXPECT_FALSE(control.intersects(QRect(area.width() - 19, area.height() - 19, 18, 18)))
                        << "under the panel's button: " << str(describe(r));
                }
                byParent[parent].push_back({control, describe(r)});
            }
            if (i(r, "AddCalcButton") != 0) {
                // QRect::right() is the last column inside the rectangle, hence the 1 before the
                // gap of 5. A control at 10 with width 50 ends at 59, and its button starts at 65,
                // as a square of the control's height.
                const QRect button(control.right() + 1 + 5, control.top(), control.height(), control.height());
                EXPECT_TRUE(area.contains(button)) << "calculator button of " << str(describe(r));
                byParent[parent].push_back({button, "button of " + describe(r)});
            }
            if (hasCaptionLabel(r) || type == Label) {
                // The caption may stand above or beside its control but must begin before the
                // control's lower edge.
                EXPECT_LT(i(r, "DescriptionTop"), control.top() + control.height()) << str(describe(r));
            }
        }
        // Each pair is compared once. Rectangles that merely touch do not intersect: one that ends
        // at 59 and one that starts at 60 pass.
        for (const auto& [parent, rects] : byParent)
            for (size_t a = 0; a < rects.size(); ++a)
                for (size_t c = a + 1; c < rects.size(); ++c)
                    EXPECT_FALSE(rects[a].first.intersects(rects[c].first))
                        << str(rects[a].second) << " overlaps " << str(rects[c].second) << " on " << str(parent);
    }
}

TEST_F(Design, PatientListColumnsExistAndLeadWithTheSearchColumns) {
    // The list joins these tables; the first six visible columns are the
    // columns its search works on, in this order.
    const QStringList listTables = {"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks"};
    const QStringList search = {"OsPatPreg.SampleDate", "OsPatPreg.SampleCode", "OsPatient.PatientCode",
                                "OsPatient.LastName",   "OsPatient.FirstName",  "OsPatient.DOB"};
    ASSERT_FALSE(patList.empty());
    QStringList visible, captions;
    std::set<QString> names;
    std::set<int> numbers;
    int searchRows = 0;
    for (const Row& r : patList) {
        const QString table = s(r, "TableName"), field = s(r, "FieldName");
        EXPECT_TRUE(listTables.contains(table, Qt::CaseInsensitive)) << str(table);
        // The column is looked up only for a listed table, as an unknown table name would throw
        // and hide the failure just recorded.
        if (listTables.contains(table, Qt::CaseInsensitive)) {
            EXPECT_TRUE(hasColumn(table, field)) << str(table) << "." << str(field);
        }
        // the grid binds its columns by field name: one name, one column
        EXPECT_TRUE(names.insert(field.toLower()).second) << "column name twice: " << str(field);
        EXPECT_TRUE(numbers.insert(i(r, "ZPatList")).second) << i(r, "ZPatList");
        EXPECT_TRUE(QStringList({"", "ASC", "DESC"}).contains(s(r, "SortOrder").toUpper())) << str(field);
        // Adds 1 for each row marked as the search field; exactly one is expected in the end.
        searchRows += b(r, "SearchField");
        if (b(r, "Visible")) {
            // The row order of the select carries over, so the positions in `visible` are the
            // column positions in the list.
            visible << table + "." + field;
            // the search combo lists the translated captions and matches the chosen one by its text
            EXPECT_NE(i(r, "Description_ID"), 0) << str(field);
            captions << s(r, "Description");
        }
    }
    EXPECT_EQ(searchRows, 1);
    // Must hold before the loop below indexes `visible` by the positions of `search`.
    ASSERT_GE(visible.size(), search.size());
    for (qsizetype n = 0; n < search.size(); ++n)
        EXPECT_EQ(str(visible[n].toLower()), str(search[n].toLower())) << n;
    // A repeated caption makes the set smaller than the list.
    EXPECT_EQ(QSet<QString>(captions.begin(), captions.end()).size(), captions.size()) << str(captions.join(","));
    // the list must carry what identifies and colours a row
    for (const char* needed : {"pat_id", "patpreg_id", "reportcount"})
        EXPECT_TRUE(names.count(needed)) << needed;
}

// A new menu entry has to be added to `known` as well, or this test fails. Each function may be
// called by one entry only, compared without regard to case.
TEST_F(Design, MenuEntriesCallKnownFunctionsOnce) {
    const QStringList known = {"EXCELExport1Click", "Hospitals1Click",    "Refer1Click",
                               "SettingsClick",     "MediansClick",       "Statistics1Click",
                               "KORVENTADownload1Click", "PasswordClick", "WeightRegressionClick",
                               "Click424"};
    ASSERT_FALSE(menu.empty());
    std::set<QString> seen;
    for (const Row& r : menu) {
        const QString f = s(r, "CallFunction");
        EXPECT_TRUE(known.contains(f, Qt::CaseInsensitive)) << str(f);
        EXPECT_TRUE(seen.insert(f.toLower()).second) << "twice: " << str(f);
        EXPECT_NE(i(r, "Caption_ID"), 0) << str(f);
        EXPECT_FALSE(s(r, "Caption").isEmpty()) << str(f);
        if (f.compare("Click424", Qt::CaseInsensitive) == 0) { // the special version's entry belongs in its menu
            // Asks for a null rather than for 0, because a stored 0 is a value too.
            EXPECT_FALSE(isNull(r, "SpecialID"));
        }
    }
}

// Reads the language files from the source tree, not from the database, and looks up each id the
// visible design rows, the patient list and the menu use.
TEST_F(Design, EveryCaptionTextIdHasAnEnglishText) {
    const QDir lang(QStringLiteral(SUITE_SOURCE_DIR "/ossira5/lang"));
    QFile idsFile(lang.filePath("textids.txt")), engFile(lang.filePath("eng.txt"));
    // Where the tests run without the source tree the check is skipped rather than failed.
    if (!idsFile.open(QIODevice::ReadOnly | QIODevice::Text) || !engFile.open(QIODevice::ReadOnly | QIODevice::Text))
        GTEST_SKIP() << "language files not found beside the sources: " << str(lang.path());
    std::set<int> ids, texts;
    // One id a line, with # lines and blank ones left out. A line that is no number becomes 0, an
    // id that is never looked up.
    for (const QString& line : QTextStream(&idsFile).readAll().split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            ids.insert(line.trimmed().toInt());
    for (const QString& line : QTextStream(&engFile).readAll().split('\n'))
        if (!line.startsWith('#') && line.contains('='))
            texts.insert(line.section('=', 0, 0).toInt());
    // An id of 0 means that the row has no text; the other tests decide where that is allowed. The
    // two lookups are independent, so an id can be reported for both files.
    auto check = [&](int id, const QString& what) {
        if (id == 0)
            return;
        EXPECT_TRUE(ids.count(id)) << id << " not in textids.txt: " << str(what);
        EXPECT_TRUE(texts.count(id)) << id << " not in eng.txt: " << str(what);
    };
    for (const Row& r : fields) {
        check(i(r, "Description_ID"), describe(r));
        check(i(r, "ErrString_ID"), describe(r));
    }
    for (const Row& r : patList)
        check(i(r, "Description_ID"), s(r, "FieldName"));
    for (const Row& r : menu)
        check(i(r, "Caption_ID"), s(r, "CallFunction"));
}

} // namespace
