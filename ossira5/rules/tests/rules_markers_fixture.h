#pragma once
// The main data module on a new installation (the default database with its
// reference contents, encrypted as at the first start) and one examination,
// for the tests of the marker, scan and risk rules.
#include "core/dm.h"
#include "core/tests/installeddatabase.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/tablepasswords.h"

#include "calc/calcglobals.h"
#include "db/connection.h"
#include "db/query.h"
#include "shell/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5::test {

class MarkerRulesFixture : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override {
        AvailableMarkers = {};
        install();
    }
    void TearDown() override {
        dm.reset();
        uninstall();
        AvailableMarkers = {};
    }

    // One examination (patient 1, pregnancy 1001) with a row in each record
    // table, then the data module on it.
    void createExamination(int gaSample, int gaMethod) {
        addExamination(1, {{"LastName", "Muster"}, {"FirstName", "Eva"}, {"DOB", QDate(1990, 4, 2)}},
                       {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 2)}, {"GASample", gaSample},
                        {"GAMethod_ID", gaMethod}, {"Fetuses", 1}, {"PrevT21", 0}},
                       1001);
        dm = std::make_unique<TDM>();
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
        ASSERT_FALSE(dm->TblPatRisk.isEmpty());
    }

    // The risk row saved with these columns and the marker set the
    // calculation left.
    void saveRisk(TMarkerSet markers, const std::vector<std::pair<const char*, QVariant>>& riskColumns,
                  const std::vector<std::pair<const char*, QVariant>>& markerColumns) {
        dm->TblPatMark.edit();
        for (const auto& [c, v] : markerColumns)
            dm->TblPatMark[QLatin1String(c)].setValue(v);
        dm->TblPatMark.post();
        AvailableMarkers = markers; // as the record's calculation leaves them
        AvailableMarkersPregnancy = dm->TblPatPreg["PatPreg_ID"].value().toLongLong();
        dm->TblPatRisk.edit();
        for (const auto& [c, v] : riskColumns)
            dm->TblPatRisk[QLatin1String(c)].setValue(v);
        dm->TblPatRisk.post();
    }
    QVariant risk(const char* column) { return dm->TblPatRisk[QLatin1String(column)].value(); }

    std::unique_ptr<TDM> dm;
};

} // namespace ossira5::test
