#pragma once
// A new installation for the statistics: the catalogue OsStatParams with a
// few fixture rows (a MoM without cut-off, the combined risk with the T21
// cut-off, and a row naming a table outside the records), examinations with
// their sampling dates, and Temp rows written directly.
#include "core/tests/installeddatabase.h"

#include "statistics/statisticworktable.h"


namespace ossira5::test {

class StatFixture : public ::testing::Test, protected InstalledDatabase {
protected:
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }
    void SetUp() override {
        install(engineKind());
        if (IsSkipped() || HasFatalFailure())
            return;
        addCatalogue();
        EnsureTempTable(*db);
    }
    void TearDown() override { uninstall(); }

    void addCatalogue() {
        // A new database ships its catalogue: the fixture's rows replace its rows.
        exec("DELETE FROM OsStatParams");
        addParameter(1, "AFP MoM", " OsPatMark ", " AFPMoM ", "", true);
        addParameter(2, "Combined risk T21", "OsPatRisks", "CombinedRisk", " Cut Off.T21 ", true);
        addParameter(3, "Not offered", "OsPatMark", "HCGMoM", "", false);
        addParameter(4, "Users", "Users41", "Password", "", true);
    }
    void addParameter(int id, const char* description, const char* table, const char* field, const char* compare,
                      bool enabled) {
        exec("INSERT INTO OsStatParams (StatParam_ID, Description, ParameterTable, ParameterField, PositiveCompare, "
             "Enabled) VALUES (:i, :d, :t, :f, :c, :e)",
             {{"i", id}, {"d", description}, {"t", table}, {"f", field}, {"c", compare}, {"e", enabled}});
    }
    // One examination sampled on `date` with its AFP MoM and combined risk.
    void addSample(int patId, const QDate& date, double afpMoM, int risk = 0, const Params& preg = {}) {
        Params p{{"SampleDate", date}, {"PregSerialNum", 1}};
        for (const auto& c : preg)
            p.push_back(c);
        addExamination(patId, {{"LastName", QStringLiteral("P%1").arg(patId)}}, p);
        exec("UPDATE OsPatMark SET AFPMoM = :m WHERE Pat_ID = :p", {{"m", afpMoM}, {"p", patId}});
        exec("UPDATE OsPatRisks SET CombinedRisk = :r, AgeRisk = 400 WHERE Pat_ID = :p", {{"r", risk}, {"p", patId}});
    }
    void addTemp(const QDate& date, double value, const QVariant& group = 0, int year = 0, int ageRisk = 0) {
        exec("INSERT INTO Temp (fDate, fValue, fGroup, fYear, fAgeRisk) VALUES (:d, :v, :g, :y, :a)",
             {{"d", date.startOfDay()}, {"v", value}, {"g", group}, {"y", year}, {"a", ageRisk}});
    }
    int addDoctor(const QString& code, const QString& last, const QString& first) {
        exec("INSERT INTO OsRefer (DoctorCode, LastName, FirstName) VALUES (:c, :l, :f)",
             {{"c", code}, {"l", last}, {"f", first}});
        return value("SELECT Refer_ID FROM OsRefer WHERE DoctorCode = :c", {{"c", code}}).toInt();
    }
    StatParameter parameter(int id) const {
        switch (id) {
        case 2: return {2, "Combined risk T21", "OsPatRisks", "CombinedRisk", "Cut Off.T21"};
        default: return {1, "AFP MoM", "OsPatMark", "AFPMoM", ""};
        }
    }
};

// The fixture on both engines (the server variant is skipped without a test server).
class StatFixtureBoth : public StatFixture, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
};

} // namespace ossira5::test
