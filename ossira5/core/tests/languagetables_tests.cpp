/*
 * Checks how a language's lookup tables and help file travel from a language folder, named by its
 * code, into the data folder beside it, and how InitLanguage picks the language at the start. The
 * base fixture builds an English data folder and a DEU folder in a temporary directory; a test
 * then changes one condition, runs the copy and reads the tables back through rowsOf.
 * InitLanguageTest adds a program folder with text files and a start-up module kept in memory.
 * Whether tables were copied is recorded outside the fixtures, so SetUp clears it.
 */
#include "languagetestfiles.h"
#include "core/settings.h"
#include "core/translation.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace ossira5;
using platform::db::Connection;
using platform::db::DbError;
using platform::db::FieldType;
using platform::db::TableDef;

namespace {

// ID is the first column, so rowsOf, which sorts by column 1, returns the rows by ID whatever
// order they were inserted in.
TableDef lookupTable(const QString& name) {
    TableDef d;
    d.name = name;
    d.columns = {{"ID", FieldType::Integer, 0}, {"Name", FieldType::FixedText, 30}};
    d.indexes = {{"PRIMARY", {"ID"}, true, false, false}};
    return d;
}

// The two shapes of the same table differ in one trailing column. The tests insert into it by
// position, so a row needs three values without that column and four with it.
TableDef statParams(bool withTextId) {
    TableDef d;
    d.name = "OsStatParams";
    d.columns = {{"ParameterTable", FieldType::FixedText, 20},
                 {"ParameterField", FieldType::FixedText, 20},
                 {"ExportEnabled", FieldType::Boolean, 0}};
    if (withTextId)
        d.columns.push_back({"Description_ID", FieldType::Integer, 0});
    d.indexes = {{"FIELD", {"ParameterTable", "ParameterField"}, true, true, false}};
    return d;
}

// Creates a table holding `rows` ("1|Yes") on `c`.
void createLookup(Connection& c, const QString& table, const QStringList& rows) {
    c.createTable(lookupTable(table));
    for (const QString& r : rows) {
        // "1|Yes" gives v[0] = "1" and v[1] = "Yes". An entry without the bar would have no v[1],
        // so both parts have to be there.
        const QStringList v = r.split('|');
        // SQL takes no placeholder for a table name, which is why it is joined into the text while
        // the values are bound.
        c.engine().execute("INSERT INTO " + table + " (ID, Name) VALUES (?, ?)", {v[0].toInt(), v[1]});
    }
}

// Turns a table into lines such as "1|Ja". SELECT * takes the columns as the table has them, so a
// comparison covers the structure too: an added column shows as one more cell.
QStringList rowsOf(Connection& c, const QString& table) {
    QStringList out;
    const auto rs = c.engine().select("SELECT * FROM " + table + " ORDER BY 1", {});
    for (const auto& row : rs.rows) {
        QStringList cells;
        for (const auto& v : row)
            cells << v.toString();
        out << cells.join('|');
    }
    return out;
}

// A data folder with lookup tables in English and language folders beside them.
class LanguageTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        data = std::make_unique<Connection>("data");
        data->setConnectPath(dir.path());
        data->connect();
        // The English and German tables differ on purpose. OsYesNo has a third row here, which
        // would survive a copy that merged rows, OsOrigin exists in English alone and OsKaryotype
        // in German alone.
        createLookup(*data, "OsYesNo", {"1|Yes", "2|No", "3|Unknown"});
        createLookup(*data, "OsGender", {"1|female"});
        createLookup(*data, "OsOrigin", {"1|Europe"});
        languagetest::writeFile(dir.path() + "/Ossira5help.pdf", "english help");

        // This connection is local to SetUp and goes away at its end, so the fixture itself keeps
        // none on the DEU folder while a test copies from it.
        auto deu = language("DEU");
        createLookup(*deu, "OsYesNo", {"1|Ja", "2|Nein"});
        // The bytes c3 a4 are "ä" in UTF-8, which is how QString reads a char literal.
        createLookup(*deu, "OsGender", {"1|weiblich", "2|m\xc3\xa4nnlich"});
        createLookup(*deu, "OsKaryotype", {"1|normal"});
        languagetest::writeFile(dir.path() + "/DEU/Ossira5help.pdf", "deutsche Hilfe");
        // The flag outlives a test. Left standing from an earlier copy, it would fail the tests
        // that expect LanguageTablesCopied() to be false.
        ClearLanguageTablesCopied();
    }

    // A connection on the language folder `code` (created when missing).
    std::unique_ptr<Connection> language(const QString& code) {
        // mkpath also succeeds on an existing folder, so the same helper opens DEU again in a
        // test. The caller owns the connection; where the result is not kept, it ends with the
        // statement.
        QDir(dir.path()).mkpath(code);
        auto c = std::make_unique<Connection>(code);
        c->setConnectPath(dir.path() + "/" + code);
        c->connect();
        return c;
    }

    // Declared before data, so destroyed after it: the connection goes before the folder it works
    // in is removed.
    QTemporaryDir dir;
    std::unique_ptr<Connection> data;
};

TEST_F(LanguageTablesTest, AFolderIsInstalledWhenItsDatabaseHasTheYesNoTable) {
    language("FRA")->createTable(lookupTable("OsGender")); // a database without OsYesNo
    QDir(dir.path()).mkpath("ITA");                         // no database at all
    QDir(dir.path()).mkpath("HEB/sub");
    struct Case {
        const char* code;
        bool installed;
    };
    // "deu" has to find the folder DEU although the case differs. ESN has no folder, and HEB holds
    // nothing but a subfolder. Joined to the data folder as a path, "" and "DEU/.." would lead
    // back to the data folder itself, whose English OsYesNo would make them look installed, so a
    // code that is no plain folder name has to be turned down.
    const Case cases[] = {{"DEU", true}, {"deu", true}, {"FRA", false}, {"ITA", false},
                          {"ESN", false}, {"HEB", false}, {"..", false}, {"", false}, {"DEU/..", false}};
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFolderExists(*data, c.code), c.installed) << c.code;
    // Looking did not turn the empty folder into a database.
    EXPECT_TRUE(QDir(dir.path() + "/ITA").isEmpty());
}

TEST_F(LanguageTablesTest, CopyReplacesEveryTableTheLanguageHasAndItsHelp) {
    CopyLanguageTables(*data, "deu");
    // The English third row is gone: the language's rows take the place of the old ones and are
    // not merged with them.
    EXPECT_EQ(rowsOf(*data, "OsYesNo"), QStringList({"1|Ja", "2|Nein"}));
    EXPECT_EQ(rowsOf(*data, "OsGender"), QStringList({"1|weiblich", QString::fromUtf8("2|m\xc3\xa4nnlich")}));
    EXPECT_EQ(rowsOf(*data, "OsKaryotype"), QStringList({"1|normal"})); // created
    EXPECT_EQ(rowsOf(*data, "OsOrigin"), QStringList({"1|Europe"}));   // the language has none
    // A table created by the copy has to bring its indexes along, not just its columns and rows.
    EXPECT_TRUE(data->engine().tableDef("OsKaryotype").index("PRIMARY"));
    QFile help(dir.path() + "/Ossira5help.pdf");
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    EXPECT_EQ(help.readAll(), "deutsche Hilfe");
    EXPECT_TRUE(LanguageTablesCopied());
}

TEST_F(LanguageTablesTest, ATableOfAnotherStructureIsTakenWithItsColumns) {
    // Three columns here against four in the language folder, and ExportEnabled 1 against 0. A
    // copy into the old structure would have no place for 400136, so the expected row proves that
    // the table's definition was replaced as well.
    data->createTable(statParams(false));
    data->engine().execute("INSERT INTO OsStatParams VALUES ('OsPatRisks', 'AgeRisk', 1)", {});
    auto deu = language("DEU");
    deu->createTable(statParams(true));
    deu->engine().execute("INSERT INTO OsStatParams VALUES ('OsPatRisks', 'AgeRisk', 0, 400136)", {});
    // Closes the test's own connection on the language folder before the copy reads from it.
    deu.reset();

    CopyLanguageTables(*data, "DEU");
    EXPECT_EQ(rowsOf(*data, "OsStatParams"), QStringList({"OsPatRisks|AgeRisk|0|400136"}));
    const TableDef def = data->engine().tableDef("OsStatParams");
    ASSERT_TRUE(def.column("Description_ID"));
    // An assertion that ends the test, because the next line goes through the returned pointer.
    ASSERT_TRUE(def.index("FIELD"));
    EXPECT_TRUE(def.index("FIELD")->caseInsensitive);
}

TEST_F(LanguageTablesTest, IsRefusedWhileADatasetHasOneOfTheTablesOpen) {
    // Runs the copy and expects a DbError that names the lock, the operation and the open table.
    // Any other exception leaves the lambda and fails the test. Afterwards the tables and the flag
    // must be as SetUp left them, which also lets the second call below start from the same state.
    auto expectRefused = [&](const char* who) {
        try {
            CopyLanguageTables(*data, "DEU");
            ADD_FAILURE() << who << ": the copy was not refused";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), platform::db::ErrLockFailed) << who;
            EXPECT_TRUE(e.operation().contains("copy the language tables of DEU")) << who;
            EXPECT_TRUE(e.message().contains("OsGender")) << who << ": " << e.text().toStdString();
        }
        // Nothing was copied, not even the tables before the open one.
        EXPECT_EQ(rowsOf(*data, "OsYesNo"), QStringList({"1|Yes", "2|No", "3|Unknown"})) << who;
        EXPECT_EQ(rowsOf(*data, "OsGender"), QStringList({"1|female"})) << who;
        EXPECT_FALSE(LanguageTablesCopied()) << who;
    };
    {
        // Opened with the extension ".adt", the dataset still counts as one on OsGender, the name
        // the error has to give.
        platform::db::Table gender(data.get(), "TblGender", "OsGender.adt");
        gender.open();
        expectRefused("a dataset of the same connection");
    }
    {
        // A second connection on the same folder: the open dataset has to be noticed although it
        // does not belong to the connection that is passed to the copy.
        Connection other("other workstation");
        other.setConnectPath(dir.path());
        other.connect();
        platform::db::Table gender(&other, "TblGender", "OsGender");
        gender.open();
        expectRefused("a dataset of another connection");
    }
    CopyLanguageTables(*data, "DEU"); // closed again: copied
    // DEU has two rows where English has one, so the count alone tells that the copy went through.
    // It can, because both datasets ended with their blocks.
    EXPECT_EQ(rowsOf(*data, "OsGender").size(), 2);
}

TEST_F(LanguageTablesTest, ATableThatCannotBeWrittenUndoesTheWholeCopy) {
    // An object of the table's name that is no table: creating the table fails
    // after OsYesNo and OsGender have been copied.
    data->engine().executeScript("CREATE VIEW OsKaryotype AS SELECT 1 AS ID");
    // The copy has to run in one transaction over its tables: two were already replaced when the
    // third fails, and the checks below expect the English rows of both.
    EXPECT_THROW(CopyLanguageTables(*data, "DEU"), DbError);
    EXPECT_EQ(rowsOf(*data, "OsYesNo"), QStringList({"1|Yes", "2|No", "3|Unknown"}));
    EXPECT_EQ(rowsOf(*data, "OsGender"), QStringList({"1|female"}));
    QFile help(dir.path() + "/Ossira5help.pdf");
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    // The help file must not change ahead of the tables, or the user would have German help beside
    // English tables.
    EXPECT_EQ(help.readAll(), "english help");
    EXPECT_FALSE(LanguageTablesCopied());
    // A failed copy also has to end its transaction, since the connection goes on being used.
    EXPECT_FALSE(data->inTransaction());
}

TEST_F(LanguageTablesTest, ALanguageWithNothingToCopyCopiesNothingAndSaysSo) {
    language("FRA"); // a database without any of the language tables
    QDir(dir.path()).mkpath("ITA"); // no database at all
    // Three ways to have nothing: no folder for "eng", a database without the tables, and a folder
    // without a database. None of them is an error, as an exception here would fail the test.
    for (const char* code : {"eng", "FRA", "ITA"}) {
        CopyLanguageTables(*data, code);
        EXPECT_EQ(rowsOf(*data, "OsYesNo"), QStringList({"1|Yes", "2|No", "3|Unknown"})) << code;
        EXPECT_FALSE(LanguageTablesCopied()) << code;
    }
}

TEST_F(LanguageTablesTest, EncryptedLanguageTablesNeedTheirPassword) {
    {
        // Encrypts the table through a connection that ends with the block. The later calls open
        // the folder anew and therefore start without the password given here.
        auto deu = language("DEU");
        deu->engine().enableEncryption("OsYesNo", "secret");
        deu->engine().encryptTable("OsYesNo");
    }
    // Without the password the same folder gives two answers: the query returns false, so the
    // language counts as not installed, while the copy throws.
    EXPECT_FALSE(LanguageFolderExists(*data, "DEU"));
    EXPECT_THROW(CopyLanguageTables(*data, "DEU"), DbError);

    QStringList asked;
    // Gives the password for a table that is encrypted and not yet readable, and notes the tables
    // it was asked about.
    const TablePasswordHook password = [&](Connection& c, const QString& table) {
        asked << table;
        if (c.engine().isEncrypted(table) && !c.engine().isReadable(table))
            c.engine().enableEncryption(table, "secret");
    };
    EXPECT_TRUE(LanguageFolderExists(*data, "DEU", password));
    CopyLanguageTables(*data, "DEU", password);
    EXPECT_EQ(rowsOf(*data, "OsYesNo"), QStringList({"1|Ja", "2|Nein"}));
    // OsGender is not encrypted, yet the hook is asked about it too. A hook therefore has to test
    // for encryption itself, as the one above does.
    EXPECT_TRUE(asked.contains("OsGender"));
}

TEST_F(LanguageTablesTest, StatParamsGoBackToTheLanguageFolderWhileTheCatalogueIsOpen) {
    // The opposite direction to the other tests: the data folder's flag is 1, the language
    // folder's is 0, and afterwards the language folder must hold the 1.
    data->createTable(statParams(true));
    data->engine().execute("INSERT INTO OsStatParams VALUES ('OsPatPreg', 'Weight', 1, 123)", {});
    auto deu = language("DEU");
    deu->createTable(statParams(true));
    deu->engine().execute("INSERT INTO OsStatParams VALUES ('OsPatPreg', 'Weight', 0, 123)", {});
    platform::db::Table catalogue(data.get(), "TblStatParams", "OsStatParams");
    catalogue.open(); // reading the data folder's copy is no obstacle

    CopyLanguageStatParams(*data, "DEU");
    EXPECT_EQ(rowsOf(*deu, "OsStatParams"), QStringList({"OsPatPreg|Weight|1|123"}));

    // A language folder without the catalogue does not get one.
    auto fra = language("FRA");
    // With OsYesNo in it, FRA is an installed language, so what is missing is the catalogue and
    // not the language.
    createLookup(*fra, "OsYesNo", {"1|Oui"});
    CopyLanguageStatParams(*data, "FRA");
    EXPECT_FALSE(fra->tableExists("OsStatParams"));
}

// The start-up data module's answers, kept in memory.
class FakeStartup : public LanguageStartup {
public:
    explicit FakeStartup(Connection& c, QString language = {}, QString previous = {})
        : setting(std::move(language)), previousSetting(std::move(previous)), m_data(c) {}
    QString ReadLanguageSetting() override { return setting; }
    QString ReadPreviousLanguage() override { return previousSetting; }
    void WriteLanguageSetting(const QString& a) override {
        // Both values change together, so a second InitLanguage on the same object finds no
        // difference and has nothing to copy. The recorded call shows that a write took place.
        setting = previousSetting = a;
        calls << "write " + a;
    }
    void SetBackupDirectory() override { calls << "backup"; }
    Connection& DataConnection() override { return m_data; }

    QString setting;
    QString previousSetting;
    // The calls in the order they came, so that joining them, as in "write DEU;backup", checks the
    // order as well.
    QStringList calls;

private:
    Connection& m_data;
};

class InitLanguageTest : public LanguageTablesTest {
protected:
    void SetUp() override {
        // Runs first because it creates the data connection and the folder in which the KOR
        // language is made below.
        LanguageTablesTest::SetUp();
        program.writeLangFile("textids.txt", "1\n");
        program.writeLangFile("eng.txt", "1=Yes\n");
        program.writeLangFile("deu.txt", "1=Ja\n");
        program.writeLangFile("kor.txt", "1=Ye\n");
        // The table says "Ne" and the text file "Ye", so a check can tell a copied table from a
        // loaded text.
        createLookup(*language("KOR"), "OsYesNo", {"1|Ne"});
        // Settings is shared by the whole program. It is reset here and in TearDown, so a Korean
        // case cannot leave FarEast set for another test.
        Settings.Language.FarEast = false;
    }
    void TearDown() override { Settings.Language.FarEast = false; }

    languagetest::ProgramFolder program;
};

TEST_F(InitLanguageTest, ChoosesTheLanguageAndCopiesItsTablesWhenItChanged) {
    struct Case {
        const char* current;
        const char* previous;
        const char* system;
        const char* language;   // chosen
        const char* calls;      // of the start-up data module
        bool copied;
        const char* yes;        // OsYesNo row 1 afterwards
        const char* text;       // GetText(1) afterwards
        bool farEast;
    };
    // Table and text are checked apart. With DEU/DEU no copy is due, so OsYesNo stays "Yes" while
    // GetText already answers "Ja". With deu/DEU the mere difference in case counts as a change:
    // the setting is written and the tables are copied again. "backup" is expected just where the
    // setting was empty.
    const Case cases[] = {
        // An empty setting takes the system's language when it is installed.
        {"", "", "DEU", "DEU", "write DEU;backup", true, "Ja", "Ja", false},
        // No English folder: the setting is written, nothing is copied.
        {"", "", "ENU", "eng", "write eng;backup", false, "Yes", "Yes", false},
        // The setting's language, copied only when it differs from the last copy.
        {"DEU", "DEU", "ENU", "DEU", "", false, "Yes", "Ja", false},
        {"DEU", "eng", "ENU", "DEU", "write DEU", true, "Ja", "Ja", false},
        {"deu", "DEU", "ENU", "deu", "write deu", true, "Ja", "Ja", false},
        // A language that is not installed falls back to English.
        {"FRA", "FRA", "DEU", "eng", "write eng", false, "Yes", "Yes", false},
        // Fallen back before: the start writes nothing again.
        {"eng", "eng", "DEU", "eng", "", false, "Yes", "Yes", false},
        {"KOR", "eng", "ENU", "KOR", "write KOR", true, "Ne", "Ye", true},
    };
    for (const auto& c : cases) {
        // Every case starts from the English table.
        data->engine().execute("DELETE FROM OsYesNo", {});
        // Needed because an earlier case may have left "Ja" or "Ne" in the table, which would hide
        // a copy that did not happen.
        data->engine().execute("INSERT INTO OsYesNo (ID, Name) VALUES (1, 'Yes')", {});
        FakeStartup startup(*data, c.current, c.previous);
        const LanguageChoice choice = InitLanguage(startup, c.system);
        const std::string which = std::string(c.current) + "/" + c.previous + "/" + c.system;
        EXPECT_EQ(choice.language, c.language) << which;
        EXPECT_EQ(startup.calls.join(';'), c.calls) << which;
        // The flag is not cleared between cases. The first row leaves it true and the second
        // expects false, so InitLanguage has to set it anew at its start.
        EXPECT_EQ(LanguageTablesCopied(), c.copied) << which;
        // value(0) gives an empty string for an empty table, so the check fails with a message
        // instead of reading past the end.
        EXPECT_EQ(rowsOf(*data, "OsYesNo").value(0), QString("1|") + c.yes) << which;
        EXPECT_EQ(GetText(1, "d"), c.text) << which;
        EXPECT_EQ(choice.farEast, c.farEast) << which;
        EXPECT_EQ(Settings.Language.FarEast, c.farEast) << which;
    }
}

TEST_F(InitLanguageTest, ARefusedCopyLeavesTablesAndSettingsForTheNextStart) {
    platform::db::Table yesNo(data.get(), "TblYesNo", "OsYesNo");
    yesNo.open();
    FakeStartup startup(*data, "DEU", "eng");
    const LanguageChoice choice = InitLanguage(startup, "ENU");
    EXPECT_EQ(choice.language, "DEU");
    // Because nothing was written, the previous language still differs from DEU, and that
    // difference is what makes the next start try the copy again.
    EXPECT_TRUE(startup.calls.isEmpty());      // PreviousLanguage still says eng
    EXPECT_FALSE(LanguageTablesCopied());
    EXPECT_EQ(rowsOf(*data, "OsYesNo").value(0), "1|Yes");
    EXPECT_EQ(GetText(1, "d"), "Ja");          // the texts are the language's all the same

    // Gives up the hold on OsYesNo, the one thing that stood in the way; the same start-up object
    // then goes through a second start.
    yesNo.close();
    const LanguageChoice again = InitLanguage(startup, "ENU"); // the next start
    EXPECT_EQ(again.language, "DEU");
    EXPECT_EQ(startup.calls, QStringList({"write DEU"}));
    EXPECT_EQ(rowsOf(*data, "OsYesNo").value(0), "1|Ja");
}

TEST_F(InitLanguageTest, AMissingIdListEndsIt) {
    QFile::remove(program.path() + "/lang/textids.txt");
    // Setting and last copy agree, so no table copy is due and the exception comes from the
    // missing list.
    FakeStartup startup(*data, "DEU", "DEU");
    EXPECT_THROW(InitLanguage(startup, "ENU"), std::runtime_error);
}

} // namespace
