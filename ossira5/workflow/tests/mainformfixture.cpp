/*
 * Builds a complete temporary installation for each test and lets the test describe the main
 * window as database rows before that window exists. SetUp lays out the database, empties the
 * design tables and stores two examinations; the row helpers then write through insert and exec
 * over the fixture's own connection. build creates the data module first and the form after it, so
 * rows that shape the window have to be written before that call. The test also changes
 * process-wide state, such as Settings, the program folder and XDG_DATA_HOME, which TearDown
 * resets or restores.
 */
#include "mainformfixture.h"

#include "calc/calcglobals.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/windows/righttoleft.h"
#include "core/serverconfig.h"
#include "core/settings.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/query.h"
#include "shell/paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include "ui/tests/testinput.h"

namespace ossira5::test {

using namespace platform::db;

// Both folders are redirected before the installation is laid out, so it lands in the temporary
// directory. An ASSERT or GTEST_SKIP here leaves only this function: a derived SetUp continues and
// has to check for itself, and TearDown still runs on whatever was built so far.
void MainFormTest::SetUp() {
    ASSERT_TRUE(program.isValid());
    // A null array means the variable was not set at all; TearDown needs that to tell unset from
    // empty.
    previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", program.filePath("home").toUtf8());
    platform::shell::setProgramFolderForTesting(program.path());
    Settings = TConfig{};
    if (engineKind() == dbtest::EngineKind::Server) {
        const auto server = dbtest::testServer();
        if (!server)
            GTEST_SKIP() << dbtest::kNoServer;
        serverDb = std::make_unique<dbtest::ServerDatabase>(*server);
        // The server settings must be on disk before EnsureInstallation runs; the assertion after
        // it checks that they were picked up.
        SaveTablePasswordConfig(NewTablePasswordConfig(), DefaultTablePasswordConfigPath());
        WriteServerSettings(serverDb->settings(), DefaultTablePasswordConfigPath());
    }
    EnsureInstallation();
    ASSERT_EQ(CurrentServerSettings().isSet(), engineKind() == dbtest::EngineKind::Server);
    {
        // The scope destroys init before the fixture opens its own connection.
        TdmInit init; // the first start encrypts the tables
        CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION));
    }
    QFile::remove(FirstStartMarkerPath());
    db = std::make_unique<Connection>("test");
    db->setAliasName("Ossira5");
    db->setPrivateTables({"OsParam", "Users41"});
    UseInstallationServer(*db);
    db->connect();
    // With these tables empty, the window holds only what the test inserts. The names are put into
    // the text because SQL parameters cannot stand for a table.
    for (const char* t : {"Fields", "Panels", "PatList", "MenuItems", "Buttons"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // Two examinations, one row in each record table.
    const struct {
        int pat;
        const char* last;
        const char* dob;
        const char* code;
        double weight;
        int diabetes;
    } people[] = {{1, "Adler", "1990-03-15", "S-1", 61.5, 1}, {2, "Brandt", "1985-11-02", "S-2", 72.0, 0}};
    for (const auto& p : people) {
        // Patient 1 gets pregnancy 101 and patient 2 gets 102; since the two keys never coincide,
        // a statement that mixes them up finds no row.
        const int preg = p.pat + 100;
        exec("INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, Race_ID, Comment) "
             "VALUES (:p, :n, 'Eva', :d, :r, :c)",
             {{"p", p.pat}, {"n", p.last}, {"d", QDate::fromString(p.dob, Qt::ISODate)}, {"r", p.pat},
              {"c", QStringLiteral("note of ") + p.last}});
        exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate, SampleCode, Weight, Fetuses, "
             "CycleLength, Diabetes, Cigarettes) VALUES (:p, :g, 1, :s, :c, :w, 1, 28, :y, 0)",
             {{"p", p.pat}, {"g", preg}, {"s", QDate(2024, 3, p.pat)}, {"c", p.code}, {"w", p.weight},
              {"y", p.diabetes}});
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                 {{"p", p.pat}, {"g", preg}});
    }
    // Gives each examination values of its own: patient 1 has 'Dr. 1' and CVS 0, patient 2 has
    // 'Dr. 2' and CVS 1.
    exec("UPDATE OspatMisc SET ClinDoc = 'Dr. ' || Pat_ID, CVS = Pat_ID - 1");
    // Yields 25250 for pregnancy 101 and 25500 for 102.
    exec("UPDATE OsPatRisks SET BiochemRisk = 250 * PatPreg_ID");
    // A laboratory whose medians are entered: no median set-up at activation.
    exec("UPDATE OsConfig SET BoolValue = TRUE WHERE Section = 'Startup' AND Entry = 'MediansAvailable'");
    // Race_ID was set to Pat_ID above, so Adler reads as Caucasian and Brandt as Asian; the third
    // origin has no patient.
    exec("DELETE FROM OsOrigin");
    exec("INSERT INTO OsOrigin (Race_ID, Race) VALUES (1, 'Caucasian'), (2, 'Asian'), (3, 'Afro-Caribbean')");
    dialogs = std::make_unique<platform::ui::ScriptedDialogs>();
}

// Members go in reverse order of dependence: the form before its data module, then the connection,
// then the server database. Resetting an empty pointer does nothing, so this also works after a
// SetUp that stopped early.
void MainFormTest::TearDown() {
    if (englishLoaded)
        LoadLanguageLibrary({});
    englishLoaded = false;
    form.reset();
    dm.reset();
    db.reset();
    serverDb.reset();
    SetServerSettings({});
    dialogs.reset();
    ClearMiddleEastLocaleOverride();
    Settings = TConfig{};
    FieldRangeError = false;
    platform::shell::setProgramFolderForTesting({});
    if (previousDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previousDataHome);
}

// Call it at most once per test, because QFile::copy does not overwrite and a second call would
// fail. Its assertions end only this function, so the caller checks HasFatalFailure.
void MainFormTest::loadShippedEnglishTexts() {
    ASSERT_TRUE(QDir(program.path()).mkpath("lang"));
    for (const char* f : {"textids.txt", "eng.txt"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(SUITE_SOURCE_DIR "/ossira5/lang/") + f,
                                QDir(program.path()).filePath(QStringLiteral("lang/") + f)));
    LoadLanguageIds();
    ASSERT_TRUE(LoadLanguageLibrary("eng"));
    englishLoaded = true;
}

// Parameter names are given without the colon: {"p", 1} fills :p.
void MainFormTest::exec(const QString& sql, const Columns& params) {
    Query q(db.get(), "exec");
    q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    ExecuteWithStatementPasswords(q);
}

// Values are bound under numbered names, so {"Width", 80} as the first column becomes ("Width")
// VALUES (:v0). Column names are quoted and must therefore match the table's spelling where the
// database respects case; the table name goes in unquoted.
void MainFormTest::insert(const QString& table, const Columns& columns) {
    QStringList names, params;
    Columns values;
    for (size_t i = 0; i < columns.size(); ++i) {
        names << QStringLiteral("\"%1\"").arg(columns[i].first);
        params << QStringLiteral(":v%1").arg(i);
        values.emplace_back(QStringLiteral("v%1").arg(i), columns[i].second);
    }
    exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), params.join(", ")), values);
}

// A given column replaces the default of the same name, otherwise it is appended. The comparison
// is case-sensitive: "Visible" would not replace "visible" but name the column a second time.
void MainFormTest::field(const Columns& columns) {
    Columns all{{"ZProtocol", kProtocol}, {"visible", true}};
    for (const auto& c : columns) {
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.first == c.first; });
        if (it != all.end())
            it->second = c.second;
        else
            all.push_back(c);
    }
    insert("Fields", all);
}

// Merges like field, so panel(3, 1, {{"Width", 300}}) stores Panel3 on tab sheet 1, 300 wide and
// still 200 high.
void MainFormTest::panel(int zPanel, int sheet, const Columns& columns) {
    Columns all{{"ZProtocol", kProtocol}, {"ZPanel", zPanel}, {"DelphiPanelName", QStringLiteral("Panel%1").arg(zPanel)},
                {"Left", 0}, {"Top", 0}, {"Width", 600}, {"Height", 200}, {"Visible", true},
                {"MoreButton", false}, {"CenterVertikal", false}, {"Tabsheet", sheet}, {"Align", 3}};
    for (const auto& c : columns) {
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.first == c.first; });
        if (it != all.end())
            it->second = c.second;
        else
            all.push_back(c);
    }
    insert("Panels", all);
}

// The flag keeps makeDataModule from adding its default column.
void MainFormTest::listColumn(const Columns& columns) {
    insert("PatList", columns);
    listGiven = true;
}
void MainFormTest::menuItem(const Columns& columns) { insert("MenuItems", columns); }

void MainFormTest::searchListColumns(bool withKeys) {
    struct Column {
        const char* table;
        const char* field;
        bool visible;
        int textId;
    };
    std::vector<Column> columns{{"OsPatPreg", "SampleDate", true, 400130}, {"OsPatPreg", "SampleCode", true, 610001},
                                {"OsPatient", "PatientCode", true, 5007},  {"OsPatient", "LastName", true, 400008},
                                {"OsPatient", "FirstName", true, 5006},    {"OsPatient", "DOB", true, 400230}};
    if (withKeys)
        columns.insert(columns.end(), {{"OsPatient", "Pat_ID", false, 0}, {"OsPatPreg", "PatPreg_ID", false, 0}});
    int z = 0;
    for (const Column& c : columns) {
        // The position in the vector becomes ZPatList, and z == 3 picks LastName as the searched
        // column; inserting an entry before it would move the search to another field. The hidden
        // keys get 6 and 7.
        listColumn({{"ZPatList", z}, {"TableName", c.table}, {"FieldName", c.field}, {"Description", c.field},
                    {"Visible", c.visible}, {"SearchField", z == 3}, {"Width", 80}, {"Description_ID", c.textId}});
        ++z;
    }
}

// Needs the data module. It walks the module's own query, not a copy, and leaves it past the last
// row.
QStringList MainFormTest::listLastNames() {
    QStringList out;
    platform::db::Query& q = dm->QryPatList;
    EXPECT_TRUE(q.active());
    for (q.first(); !q.eof(); q.next())
        out << q["LastName"].asString();
    return out;
}

void MainFormTest::config(const QString& section, const QString& entry, const Columns& values) {
    // The row replaces one the new database already has.
    QVariant protocol;
    // The protocol decides which existing row is replaced, so it is looked up before the delete;
    // without one, or with a null value, the row without a protocol is meant.
    for (const auto& [column, value] : values)
        if (column.compare(QLatin1String("ZProtocol"), Qt::CaseInsensitive) == 0)
            protocol = value;
    // SQL's = never matches NULL, hence the separate IS NULL form, which has no :p to bind.
    exec(QStringLiteral("DELETE FROM OsConfig WHERE Section = :s AND Entry = :e AND ") +
             (protocol.isNull() ? QStringLiteral("ZProtocol IS NULL") : QStringLiteral("ZProtocol = :p")),
         protocol.isNull() ? Columns{{"s", section}, {"e", entry}}
                           : Columns{{"s", section}, {"e", entry}, {"p", protocol}});
    Columns all{{"Section", section}, {"Entry", entry}};
    all.insert(all.end(), values.begin(), values.end());
    insert("OsConfig", all);
}

void MainFormTest::build() {
    makeDataModule();
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(uitest::showActive(form.get()));
}

// Only listColumn sets the flag; a PatList row written directly through insert still gets the
// default column beside it.
void MainFormTest::makeDataModule() {
    // The patient list needs a column to build its statement from.
    if (!listGiven)
        listColumn({{"ZPatList", 0}, {"TableName", "OsPatient"}, {"FieldName", "LastName"}, {"Description", "Name"},
                    {"Visible", true}, {"SearchField", true}, {"Width", 120}, {"Description_ID", 0}});
    dm = std::make_unique<TDM>();
}

void MainFormTest::enter(QWidget* w) {
    // A page's parent is the tab widget's internal stack, so the tab widget itself is the
    // grandparent. The walk goes on to the top, which also brings the outer pages of nested tabs
    // forward.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr))
            if (tabs->indexOf(p) >= 0)
                tabs->setCurrentWidget(p);
    // On a loaded machine the window's activation can come some events later:
    // the field takes the focus once its window is active.
    QElapsedTimer waited;
    waited.start();
    // Activation and focus are requested again on each pass, for up to about two seconds.
    do {
        w->window()->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (!w->hasFocus() && waited.elapsed() < 2000);
    if (!w->hasFocus()) {
        QString why;
        QDebug d(&why);
        d << "visible" << w->isVisible() << "enabled" << w->isEnabled() << "window visible"
          << w->window()->isVisible() << "active window" << QApplication::activeWindow() << "focus window"
          << QGuiApplication::focusWindow() << "focus widget" << QApplication::focusWidget() << "modal"
          << QApplication::activeModalWidget() << "popup" << QApplication::activePopupWidget() << "top levels:";
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible())
                d << t;
        FAIL() << w->objectName().toStdString() << " did not take the focus: " << why.toStdString();
    }
}

// The sheet is made current first because a widget on a hidden page cannot take the focus. Pending
// events are then processed, so their effects are in place when the test goes on.
void MainFormTest::leave() {
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    form->ComboBox1->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

// Passwords are set before the query opens. Only the first column of the first row is read, so a
// statement with several rows needs its own ORDER BY.
QVariant MainFormTest::scalar(const QString& sql, const Columns& params) {
    platform::db::Query q(db.get(), "scalar");
    q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    SetStatementPasswords(q);
    q.open();
    return q.isEmpty() ? QVariant() : q.fields().front()->value();
}

} // namespace ossira5::test
