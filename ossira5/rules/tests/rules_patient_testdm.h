#pragma once
// The main data module on a default installation in a temporary program
// folder (the database encrypted as at the first start), for the tests of the
// record and reference-table rules. Dialogs are answered by a script.
#include "core/dm.h"
#include "core/tests/installeddatabase.h"
#include "core/dminit.h"
#include "rules/editlock.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/tablepasswords.h"

#include "calc/calcglobals.h"
#include "db/connection.h"
#include "db/query.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QFile>
#include <algorithm>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ossira5::test {

class RulesDmTest : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override {
        install();
        resetFlags();
    }
    void TearDown() override {
        dm.reset();
        uninstall();
        resetFlags();
        CurrentUserName.clear();
    }
    static void resetFlags() {
        RecalcInProgress = false;
        PrintInProgress = false;
        NewRecordFlag = false;
        FieldRangeError = false;
    }

    void setConfigInt(const char* section, const char* entry, int v) {
        exec("UPDATE OsConfig SET IntValue = :v WHERE Section = :s AND \"Entry\" = :e",
             {{"v", v}, {"s", QLatin1String(section)}, {"e", QLatin1String(entry)}});
    }

    // One examination of the default tables: the patient, the pregnancy and
    // its marker, scan, risk, birth and miscellaneous rows.
    void addExamination(int patId, const QString& last, const QString& first, const QVariant& dob,
                        const QVariant& sampleDate, const Params& pregColumns = {}) {
        Params preg{{"PregSerialNum", 1}, {"SampleDate", sampleDate}, {"Fetuses", 1}, {"CycleLength", 28},
                    {"PrevT21", -1}};
        for (const auto& c : pregColumns) {
            auto same = std::find_if(preg.begin(), preg.end(),
                                     [&](const auto& d) { return d.first.compare(c.first, Qt::CaseInsensitive) == 0; });
            if (same != preg.end())
                same->second = c.second;
            else
                preg.push_back(c);
        }
        InstalledDatabase::addExamination(
            patId, {{"LastName", last}, {"FirstName", first}, {"DOB", dob}, {"Exportflag", 0}}, preg);
    }

    void createDm() { dm = std::make_unique<TDM>(); }
    // Makes the patient current (the table's order is by the last sampling date).
    void gotoPatient(int patId) { ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", patId)) << patId; }

    platform::ui::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};

} // namespace ossira5::test
