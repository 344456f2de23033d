/*
 * Brings the shared database to the layout and spellings that Harvel works with, then opens the
 * lot tables. InstallReminderDatabase looks for the guard row, takes a lock and lets RunSetup go
 * through the steps in a fixed order, each in a transaction of its own. Later steps build on
 * earlier ones: the lot table has its columns before ids are written, and instrument and unit
 * texts are made uniform before the ids are found by them. The fixed lists of units and
 * instruments feed both these steps and the public lookups, so a change to a list changes what is
 * stored as well as what is looked up.
 */
#include "setup.h"

#include "datamain.h"

#include "core/settingscatalog.h"
#include "core/tablepasswords.h"
#include "db/dberror.h"
#include "db/query.h"

#include <QSet>
#include <vector>

namespace harvel {

using namespace platform::db;

std::function<void(const QString&)> SetupStepHook;

namespace {

// U+00B5 is the micro sign, not the Greek letter mu U+03BC. The two look alike but compare as
// different, so unit texts must use this one.
const QString kMicro = QString(QChar(0x00B5));


// Gives the first field of every row; further fields of the SELECT are ignored. No rows give an
// empty list, which callers use as the test for a missing row.
QVariantList column(TDM& dm, const QString& sql, const QVariantList& values = {}) {
    auto q = dm.NewQuery();
    q->setSql(sql);
    // Values are bound by position in this list, so a caller passes them in the order of the
    // statement's parameters and never more of them than there are names.
    const QStringList names = q->paramNames();
    for (int i = 0; i < values.size(); ++i)
        q->setParam(names.at(i), values[i]);
    TDM::AttachQueryHook(*q);
    q->open();
    QVariantList result;
    for (q->first(); !q->eof(); q->next())
        result << q->fields().front()->value();
    return result;
}

// The main file is opened with its password before its layout is read or changed.
Engine& keyedEngine(TDM& dm) {
    Engine& engine = dm.AdsConnection.engine();
    // Once OsConfig is readable the password is not given again, so each step can call this
    // without regard to what ran before it.
    if (DbAlias.toUpper() == QLatin1String("OSSIRA5") && engine.isEncrypted(QStringLiteral("OsConfig")) &&
        !engine.isReadable(QStringLiteral("OsConfig")))
        engine.enableEncryption(QStringLiteral("OsConfig"), ossira5::MainTablePassword());
    return engine;
}

// Only the name is compared: an index of that name over other columns is left as it is. The
// indexed columns must exist before the call.
void ensureIndex(Engine& engine, const QString& table, const IndexDef& index) {
    if (!engine.tableDef(table).index(index.name))
        engine.createIndex(table, index);
}

void ensureColumn(Engine& engine, const QString& table, const ColumnDef& column) {
    if (!engine.tableDef(table).column(column.name))
        engine.addColumn(table, column);
}

// One step: named for the hook and for its errors, in one transaction.
void step(TDM& dm, const QString& name, const std::function<void()>& work) {
    // Called outside the try block and before the transaction, so a throw from the hook reaches
    // the caller unchanged and this step has written nothing.
    if (SetupStepHook)
        SetupStepHook(name);
    try {
        dm.AdsConnection.inTransaction(work);
    } catch (const DbError& e) {
        // Code and text are carried over, so a caller can still tell errors apart by code.
        // Exceptions of other types pass without the step's name.
        throw DbError(QStringLiteral("set up the database (%1)").arg(name), e.code(), e.text());
    }
}

TableDef unitsDef() {
    return {QStringLiteral("SDBUnits"),
            {{"ID_Unit", FieldType::Integer},
             {"Marker_ID", FieldType::Integer},
             {"ID_UnitOM", FieldType::Integer},
             {"Unit", FieldType::FixedText, 20},
             {"conv", FieldType::Double}},
            {{"Marker_ID", {"Marker_ID"}}, {"ID_Unit", {"ID_Unit"}}, {"ID_UnitOM", {"ID_UnitOM"}}}};
}

void CreateUnitsTable(TDM& dm) {
    Engine& engine = keyedEngine(dm);
    const TableDef def = unitsDef();
    if (!engine.tableExists(def.name))
        engine.createTable(def);
    // Also done for a table that was already there, since it may lack some of the indexes.
    for (const auto& index : def.indexes)
        ensureIndex(engine, def.name, index);
    // The ids are read once, and only missing ones are inserted: with 1 to 30 present, rows 31, 32
    // and 33 are added. A row that is present keeps its unit and factor even where UnitRows()
    // differs.
    QSet<int> present;
    for (const QVariant& v : column(dm, QStringLiteral("SELECT ID_Unit FROM SDBUnits")))
        present.insert(v.toInt());
    for (const UnitRow& r : UnitRows())
        if (!present.contains(r.idUnit))
            ExecuteOnMain(dm, QStringLiteral("INSERT INTO SDBUnits (ID_Unit, Marker_ID, ID_UnitOM, Unit, conv) VALUES (:a, :b, :c, :d, :e)"),
                 {r.idUnit, r.markerId, r.idUnitOM, QString::fromUtf8(r.unit), r.conv});
}

void CreateRemindTable(TDM& dm) {
    Engine& engine = keyedEngine(dm);
    if (!engine.tableExists(QStringLiteral("SDBRemind")))
        engine.createTable({QStringLiteral("SDBRemind"),
                            {{"Export_ID", FieldType::AutoInc},
                             {"Ignored", FieldType::Integer},
                             {"Stay", FieldType::Integer},
                             {"Status", FieldType::Integer}},
                            {}});
    // The starting count of 0 makes the delay 0, so the first close is not held back. An existing
    // row keeps its count.
    if (column(dm, QStringLiteral("SELECT Export_ID FROM SDBRemind")).isEmpty())
        ExecuteOnMain(dm, QStringLiteral("INSERT INTO SDBRemind (Ignored, Stay, Status) VALUES (0, 4000, 0)"));
}

void CreateExportHistTable(TDM& dm) {
    Engine& engine = keyedEngine(dm);
    if (!engine.tableExists(QStringLiteral("OsSDBExportsHist")))
        engine.createTable({QStringLiteral("OsSDBExportsHist"),
                            {{"Id", FieldType::AutoInc},
                             {"ExportDate", FieldType::DateTime},
                             {"FileName", FieldType::FixedText, 50},
                             {"Checksum", FieldType::FixedText, 32}},
                            {}});
}

void UpgradeMarkers(TDM& dm) {
    Engine& engine = keyedEngine(dm);
    const QString markers = QStringLiteral("OsMarkers");
    ensureIndex(engine, markers, {"Marker_ID", {"Marker_ID"}});
    // The column must exist before the two updates below. They fill only rows whose flag is NULL,
    // so a choice already made for a marker survives a repeated run.
    ensureColumn(engine, markers, {"SDBList", FieldType::Boolean});
    // Markers not yet given a place in the list: all but the NT.
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsMarkers SET SDBList = :on WHERE SDBList IS NULL AND (Parameter IS NULL OR Parameter <> :nt)"),
         {true, QStringLiteral("NT")});
    // The two updates divide the unset rows between them. A marker with a NULL Parameter belongs
    // to the first, which tests for it explicitly because NULL is neither equal nor unequal to a
    // text.
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsMarkers SET SDBList = :off WHERE SDBList IS NULL AND Parameter = :nt"),
         {false, QStringLiteral("NT")});
    // U+00DF is the German sharp s, not the Greek beta U+03B2. A text compared with these marker
    // names must contain the same character.
    const QString beta = QString(QChar(0x00DF));
    // Found by id, whatever name the marker had. The new names are 9 characters long, so
    // NormaliseLotMarkers later copies them into the lots uncut.
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsMarkers SET Parameter = :p WHERE Marker_ID = 5"), {"f" + beta + "hCG 1st"});
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsMarkers SET Parameter = :p WHERE Marker_ID = 6"), {"f" + beta + "hCG 2nd"});
}

void FillAnalyzers(TDM& dm) {
    // These are rows of Analyzer, whose ids are not the numbers of InstrumentIds(): Analyzer 1
    // becomes "KORVENTA 1000", which has number 2 there. Do not use one for the other.
    const char* const renamed[] = {"KORVENTA 1000", "KORVENTA 1", "KORVENTA 2000"};
    for (int id = 1; id <= 3; ++id)
        ExecuteOnMain(dm, QStringLiteral("UPDATE Analyzer SET Name = :n WHERE Analyzer_ID = :id"), {QString::fromLatin1(renamed[id - 1]), id});
    // Looked up by name, so a second run does not add the row again; the new row's id is left to
    // the database.
    for (const char* name : {"KORVENTA 2000 XPi", "Other"})
        if (column(dm, QStringLiteral("SELECT Analyzer_ID FROM Analyzer WHERE Name = :n"), {QString::fromLatin1(name)}).isEmpty())
            ExecuteOnMain(dm, QStringLiteral("INSERT INTO Analyzer (Name) VALUES (:n)"), {QString::fromLatin1(name)});
}

// Serves both the rebuilt table and the checks of an existing one. UpgradeLots reads its columns
// and indexes from here, so a name changed here must be changed there too.
TableDef lotsDef() {
    return {QStringLiteral("OsLOTs"),
            {{"Marker_ID", FieldType::Integer},
             {"Marker", FieldType::FixedText, 10},
             {"StartDate", FieldType::Date},
             {"EndDate", FieldType::Date},
             {"LOTNumber", FieldType::FixedText, 20},
             {"Instrument", FieldType::FixedText, 20},
             {"Unit", FieldType::FixedText, 10},
             {"ID_OsLot", FieldType::AutoInc},
             {"ID_Instrument", FieldType::Integer},
             {"ID_Unit", FieldType::Integer}},
            {{"Marker_ID", {"Marker_ID"}},
             {"ID_Instrument", {"ID_Instrument"}},
             {"ID_Unit", {"ID_Unit"}},
             {"StartDate", {"StartDate"}},
             {"MarkerID_StartDate", {"Marker_ID", "StartDate"}}}};
}

// The lot table gets its key: an auto-increment column cannot be added, so
// the rows move to a copy, the table is made again with the key and the rows
// come back (one transaction: all of it or nothing).
void addLotKey(TDM& dm, Engine& engine) {
    const QString copy = QStringLiteral("OsLOTsUpgrade");
    // A leftover table of this name would stand in the way of the create below.
    if (engine.tableExists(copy))
        engine.dropTable(copy);
    const TableDef old = engine.tableDef(QStringLiteral("OsLOTs"));
    TableDef saved = old;
    saved.name = copy;
    // The copy only carries the rows across, so it needs no indexes; the final table gets those of
    // lotsDef().
    saved.indexes.clear();
    engine.createTable(saved);
    QStringList names;
    // Names are quoted because a laboratory's own column may have a name that is not a plain
    // identifier. The one list serves both copies, which keeps values and columns in the same
    // order.
    for (const auto& c : old.columns)
        names << engine.quoteIdentifier(c.name);
    const QString list = names.join(QStringLiteral(", "));
    // The three texts go in through one arg call, which replaces all places in a single pass;
    // chained calls would also replace a "%1" that happened to be part of a column name.
    engine.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(copy, list, QStringLiteral("OsLOTs")), {});
    engine.dropTable(QStringLiteral("OsLOTs"));
    TableDef upgraded = lotsDef();
    // Columns known to lotsDef() take its type and width, the others keep their old definition.
    // Without this the insert below would name columns that the new table lacks.
    for (const auto& c : old.columns)
        if (!upgraded.column(c.name))
            upgraded.columns.push_back(c); // a column of the laboratory's own stays
    engine.createTable(upgraded);
    // ID_OsLot is not in the list, as the old table had no such column, so the engine numbers the
    // rows while they are inserted.
    engine.execute(QStringLiteral("INSERT INTO OsLOTs (%1) SELECT %1 FROM %2").arg(list, copy), {});
    engine.dropTable(copy);
    (void)dm;
}

void UpgradeLots(TDM& dm) {
    Engine& engine = keyedEngine(dm);
    const QString lots = QStringLiteral("OsLOTs");
    // The key column tells whether the table was already rebuilt. After a rebuild the checks below
    // find the id columns in place; they matter for a table that has the key but not those
    // columns.
    if (!engine.tableDef(lots).column(QStringLiteral("ID_OsLot")))
        addLotKey(dm, engine);
    const TableDef def = lotsDef();
    // Both names occur in lotsDef(), so the pointer that is dereferenced here is not null. A name
    // added to this loop must be added there first.
    for (const char* name : {"ID_Instrument", "ID_Unit"})
        ensureColumn(engine, lots, *def.column(QLatin1String(name)));
    // After the columns, since two of the indexes are on ID_Instrument and ID_Unit.
    for (const auto& index : def.indexes)
        ensureIndex(engine, lots, index);
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET LOTNumber = :u WHERE LOTNumber = :old"),
         {QStringLiteral("unknown"), QStringLiteral("(unknown)")});
}

void NormaliseLotInstruments(TDM& dm) {
    // Each pair is the text to store and the text to look for. The second is compared with
    // UPPER(Instrument), so it must be written in capitals or it matches nothing.
    const std::pair<const char*, const char*> renames[] = {
        {"KORVENTA 1000", "KORVENTA"},        {"KORVENTA 1000", "KORVENTA 1000"},
        {"KORVENTA 1000", "KORVENTA 1000XPI"}, {"KORVENTA 1000", "KORVENTA 1000 XPI"},
        {"KORVENTA 2000", "KORVENTA 2000XPI"}, {"KORVENTA 2000", "KORVENTA 2000 XPI"},
        {"Other", "KORVENTA 2500XPI"},         {"Other", "KORVENTA 2500 XPI"},
        {"unknown", "(UNKNOWN)"},              {"KORVENTA 1000", "KORVENTA 1"},
        {"KORVENTA 2000", "KORVENTA 2000"},    {"Other", "KORVENTA 2500"},
        {"Other", "KVT RIA"}};
    // A lot with "Korventa 2000xpi" becomes "KORVENTA 2000" and is then given id 3. No stored text
    // is turned into a different one by another pair, so the order of the pairs does not matter
    // and a second run gives the same texts.
    for (const auto& [canonical, upper] : renames)
        ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET Instrument = :n WHERE UPPER(Instrument) = :o"),
             {QString::fromLatin1(canonical), QString::fromLatin1(upper)});
    // NULL has its own test because no comparison finds it. The text "unknown" is one of the fixed
    // names, so these lots get id 6 in the next step.
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET Instrument = :n WHERE Instrument = :blank OR Instrument = :none OR Instrument IS NULL"),
         {QStringLiteral("unknown"), QStringLiteral(" "), QStringLiteral("")});
}

// A lot's instrument id is the shared database's number of its instrument,
// fixed whatever the rows of Analyzer are (InstrumentIds()).
void SetLotInstrumentIds(TDM& dm) {
    // The comparison is with the exact name, which is why the texts are made uniform first. A lot
    // whose name is not listed is left alone here.
    for (const auto& [id, name] : InstrumentIds())
        ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET ID_Instrument = :id WHERE Instrument = :n"),
                      {id, QString::fromLatin1(name)});
}

// A lot without one of the fixed ids, or without any, is of another instrument.
void SetOtherInstrumentIds(TDM& dm) {
    // A lot with id NULL or 7 gets 5, and one that has 5 already is written with the same value.
    // The numbers spelled out here are those of InstrumentIds(): a number added there must be
    // added here too, or its lots are turned into 5.
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET ID_Instrument = :other WHERE ID_Instrument IS NULL OR "
                                     "(ID_Instrument <> 1 AND ID_Instrument <> 2 AND ID_Instrument <> 3 AND "
                                     "ID_Instrument <> 4 AND ID_Instrument <> 6)"),
                  {kOtherInstrumentId});
}

void NormaliseLotUnits(TDM& dm) {
    ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET Unit = :c WHERE UPPER(Unit) = :o"), {QStringLiteral("unknown"), QStringLiteral("(UNKNOWN)")});
    // The engine raises both sides, so "NG/ML" becomes "ng/ml" and the micro sign is treated alike
    // on each side. A unit outside the list keeps its text.
    for (const QString& unit : UnitsOfMeasure())
        ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET Unit = :c WHERE UPPER(Unit) = UPPER(:c2)"), {unit, unit});
}

// A lot's unit id is the id of its unit of measure (1 ng/ml .. 11 pg/ml), as
// the wizard chooses the unit of a marker's latest lot by it.
void SetLotUnitIds(TDM& dm) {
    const QStringList& units = UnitsOfMeasure();
    // The position plus one is the id: "ng/ml" at 0 gives 1 and "pg/ml" at 10 gives 11. Lots with
    // another unit text keep the ID_Unit they have.
    for (int i = 0; i < units.size(); ++i)
        ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET ID_Unit = :k WHERE Unit = :u"), {i + 1, units[i]});
}

void NormaliseLotMarkers(TDM& dm) {
    auto q = dm.NewQuery();
    q->setSql(QStringLiteral("SELECT Marker_ID, Parameter FROM OsMarkers"));
    TDM::AttachQueryHook(*q);
    q->open();
    // The markers are collected first, so that the query is closed before the updates run.
    std::vector<std::pair<int, QString>> markers;
    for (q->first(); !q->eof(); q->next())
        markers.emplace_back(q->field("Marker_ID").asInteger(), q->field("Parameter").asString());
    q->close();
    // The lot's marker text holds 10 characters.
    for (const auto& [id, parameter] : markers)
        ExecuteOnMain(dm, QStringLiteral("UPDATE OsLots SET Marker = :p WHERE Marker_ID = :id"), {parameter.left(10), id});
}

void WriteSetupRows(TDM& dm) {
    using ossira5::cfg::HarvelDelay;
    using ossira5::cfg::HarvelSetupDone;
    // Asks only whether the row exists, whatever its value, so a setting changed by the laboratory
    // is not put back.
    const auto has = [&](const ossira5::SettingSpec& setting) {
        return dm.QueryHasRows(QStringLiteral("SELECT Section FROM OsConfig WHERE Section = :s AND Entry = :e"),
                               {ossira5::SettingSection(setting), ossira5::SettingEntry(setting)});
    };
    // An IntValue of 0 leaves the close delay switched on, as ReminderDelayMs returns no delay for
    // any other value.
    if (!has(HarvelDelay))
        ExecuteOnMain(dm, QStringLiteral("INSERT INTO OsConfig (Section, Entry, DescriptionSection, DescriptionEntry, UserConfigurable, "
                                "IntValue, DefaultIntValue, Required) VALUES (:s, :e, :ds, :de, 0, 0, 0, :r)"),
             {ossira5::SettingSection(HarvelDelay), ossira5::SettingEntry(HarvelDelay),
              QString::fromUtf8(HarvelDelay.sectionCaption), QString::fromUtf8(HarvelDelay.entryCaption), true});
    // Last: its presence means the set-up is done.
    if (!has(HarvelSetupDone))
        ExecuteOnMain(dm, QStringLiteral("INSERT INTO OsConfig (Section, Entry, DescriptionSection, DescriptionEntry, UserConfigurable, "
                                "BoolValue, DefaultBoolValue, Required) VALUES (:s, :e, :ds, :de, 0, :b, :db, :r)"),
             {ossira5::SettingSection(HarvelSetupDone), ossira5::SettingEntry(HarvelSetupDone),
              QString::fromUtf8(HarvelSetupDone.sectionCaption), QString::fromUtf8(HarvelSetupDone.entryCaption), true,
              true, true});
}

} // namespace

// The third number is the unit's place in UnitsOfMeasure(), counted from 1: row 13 has 8, and
// "nmol/l" is the eighth text there. The factor belongs to marker and unit together, as "kIU/l"
// has 0.826 for marker 1 and 0.001 for marker 2. CreateUnitsTable skips ids that are present, so a
// factor changed here does not reach a database that already has the row.
const std::vector<UnitRow>& UnitRows() {
    static const std::vector<UnitRow> rows{
        {1, 1, 1, "ng/ml", 1},       {2, 1, 2, "IU/ml", 0.826},   {3, 1, 3, "kIU/l", 0.826},
        {4, 1, 4, "\u00B5g/l", 1},   {5, 1, 5, "mIU/ml", 826},    {6, 1, 6, "IU/l", 0.000826},
        {7, 1, 7, "ng/l", 1000},     {8, 2, 5, "mIU/ml", 1},      {9, 2, 2, "IU/ml", 0.001},
        {10, 2, 6, "IU/l", 1},       {11, 2, 3, "kIU/l", 0.001},  {12, 3, 1, "ng/ml", 1},
        {13, 3, 8, "nmol/l", 0.288}, {14, 3, 4, "\u00B5g/l", 1},  {15, 3, 7, "ng/l", 1000},
        {16, 3, 9, "pmol/l", 288},   {17, 4, 5, "mIU/ml", 1},     {18, 4, 6, "IU/l", 1},
        {19, 4, 10, "mIU/l", 1000},  {20, 5, 1, "ng/ml", 1},      {21, 5, 4, "\u00B5g/l", 1},
        {22, 5, 5, "mIU/ml", 1},     {23, 5, 6, "IU/l", 1},       {24, 5, 7, "ng/l", 1000},
        {25, 5, 3, "kIU/l", 0.001},  {26, 6, 1, "ng/ml", 1},      {27, 6, 4, "\u00B5g/l", 1},
        {28, 6, 5, "mIU/ml", 1},     {29, 6, 6, "IU/l", 1},       {30, 6, 7, "ng/l", 1000},
        {31, 6, 3, "kIU/l", 0.001},  {32, 7, 11, "pg/ml", 1000}, {33, 7, 1, "ng/ml", 1}};
    return rows;
}

// The order is part of the stored data, because lots and unit rows hold the position plus one. Add
// a new unit at the end; an insertion would shift the meaning of ids already written.
const QStringList& UnitsOfMeasure() {
    static const QStringList units{"ng/ml",  "IU/ml",  "kIU/l",  kMicro + "g/l", "mIU/ml", "IU/l",
                                   "ng/l",   "nmol/l", "pmol/l", "mIU/l",         "pg/ml"};
    return units;
}

// Number 5 is absent on purpose of the lookups: it stands for whatever is not listed, and they
// handle it apart from the list.
const std::vector<std::pair<int, const char*>>& InstrumentIds() {
    static const std::vector<std::pair<int, const char*>> ids{
        {1, "KORVENTA 1"}, {2, "KORVENTA 1000"}, {3, "KORVENTA 2000"}, {4, "KORVENTA 2000 XPi"}, {6, "unknown"}};
    return ids;
}

// " korventa 1000 " gives 2, a blank text 6, and "KORVENTA 2500" gives 5 because it is not in the
// list.
int InstrumentIdOf(const QString& instrument) {
    const QString name = instrument.trimmed();
    if (name.isEmpty())
        return kUnknownInstrumentId;
    for (const auto& [id, known] : InstrumentIds())
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return id;
    return kOtherInstrumentId;
}

QString InstrumentNameOf(int id) {
    // Answered before the search, since the list has no entry for 5.
    if (id == kOtherInstrumentId)
        return QStringLiteral("Other");
    for (const auto& [known, name] : InstrumentIds())
        if (known == id)
            return QString::fromLatin1(name);
    return {};
}

// The text is not trimmed, unlike in InstrumentIdOf, so a surrounding blank gives 0. "NMOL/L" is
// found at index 7 and gives 8.
int UnitOfMeasureId(const QString& unit) {
    const QStringList& units = UnitsOfMeasure();
    for (int i = 0; i < units.size(); ++i)
        if (units[i].compare(unit, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// The presence of the row decides; its BoolValue is not looked at, so a row holding false also
// counts as done.
bool SetupDone(TDM& dm) {
    return dm.QueryHasRows(QStringLiteral("SELECT BoolValue FROM OsConfig WHERE Section = :s AND Entry = :e"),
                           {ossira5::SettingSection(ossira5::cfg::HarvelSetupDone),
                            ossira5::SettingEntry(ossira5::cfg::HarvelSetupDone)});
}

void RunSetup(TDM& dm) {
    // The order is binding: names before the ids found by them, marker names before their copy
    // into the lots, and the guard row at the end.
    const std::pair<const char*, void (*)(TDM&)> steps[] = {
        {"CreateUnitsTable", CreateUnitsTable},
        {"CreateRemindTable", CreateRemindTable},
        {"CreateExportHistTable", CreateExportHistTable},
        {"UpgradeMarkers", UpgradeMarkers},
        {"FillAnalyzers", FillAnalyzers},
        {"UpgradeLots", UpgradeLots},
        {"NormaliseLotInstruments", NormaliseLotInstruments},
        {"SetLotInstrumentIds", SetLotInstrumentIds},
        {"SetOtherInstrumentIds", SetOtherInstrumentIds},
        {"NormaliseLotUnits", NormaliseLotUnits},
        {"SetLotUnitIds", SetLotUnitIds},
        {"NormaliseLotMarkers", NormaliseLotMarkers},
        {"WriteSetupRows", WriteSetupRows},
    };
    // A throw ends the loop, so the guard row stays unwritten and the next start runs the steps
    // again. The function pointer is copied into the capture because a structured binding cannot
    // be captured by name before C++20.
    for (const auto& [name, run] : steps)
        step(dm, QLatin1String(name), [&dm, run = run] { run(dm); });
}

void InstallReminderDatabase(TDM& dm, const std::function<void(int, const QString&)>& setTitle) {
    if (!SetupDone(dm)) {
        // The datasets on the tables the set-up changes are closed first.
        for (Table* t : {&dm.tbl_OsLots, &dm.tbl_Print_Lots, &dm.tbl_OsMarkers, &dm.tbl_Analyzer, &dm.tbl_Units,
                         &dm.tbl_Units_Master})
            t->close();
        // The set-up changes the database that every workstation shares: one
        // workstation sets it up at a time (the lot table is made again, rows
        // are added where none are), and the guard row is looked at again
        // under its lock, so that a second Harvel starting at the same moment
        // neither makes a row twice nor works on tables being made again.
        std::unique_ptr<TableLock> settingUp;
        // The lock is held by a variable declared outside the try block, so it lasts through the
        // second check and the whole set-up.
        try {
            settingUp = dm.AdsConnection.engine().lockTable(QStringLiteral("Harvel set-up"), true);
        } catch (const DbError& e) {
            // Only a lock that could not be had becomes the message to start again; other database
            // errors go on as they are.
            if (e.code() != ErrLockFailed)
                throw;
            throw DbError(QStringLiteral("set the database up for Harvel"), ErrRefused,
                          QStringLiteral("Another workstation sets the database up for Harvel at this moment. Start "
                                         "Harvel again in a moment."));
        }
        if (!SetupDone(dm))
            RunSetup(dm);
    }
    // SDBList is a column that the set-up adds, so the filter can be set only after it.
    dm.tbl_OsMarkers.setFilter(QStringLiteral("SDBList=true"));
    dm.tbl_OsMarkers.setFiltered(true);
    // A table that is already open is left as it is, which lets this run at every activation.
    for (Table* t : {&dm.tbl_OsMarkers, &dm.tbl_Analyzer, &dm.tbl_Units, &dm.tbl_Units_Master, &dm.tbl_OsLots})
        if (!t->active())
            t->open();
    if (setTitle) {
        // The position of a key is the column number handed to setTitle, so "Startdate" belongs to
        // column 2.
        const char* const keys[] = {"Marker", "Unit", "Startdate", "Enddate", "Lotnumber", "Instrument"};
        for (int i = 0; i < 6; ++i)
            setTitle(i, Lang(QStringLiteral("ColumnTitles"), QLatin1String(keys[i]), QLatin1String(keys[i])));
    }
}

} // namespace harvel
