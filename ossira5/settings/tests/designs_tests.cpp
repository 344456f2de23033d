// The design lists of the six report kinds, the doctors' design columns and
// the preview pictures' paths, on the design table of a laid-out database.
#include "settings/designs.h"
#include "settings/tests/settingsfixture.h"

#include <gtest/gtest.h>

using namespace ossira5;

namespace {

class DesignsTest : public ::testing::Test, protected test::SettingsDatabase {
protected:
    void SetUp() override {
        install();
        if (HasFatalFailure())
            return;
        exec("DELETE FROM Designs");
        // ID, name, language, kinds (Triple, TripleNT, Double, DoubleNT, Quad, QuadNT).
        add(10, "German", "DEU", {true, false, false, false, false, false});
        add(11, "Both", "all", {true, true, false, false, false, false});
        add(12, "german low", "deu", {true, false, true, false, false, false});
        add(13, "Mixed", "Deu", {true, false, false, false, false, false});
        add(14, "Quad", "all", {false, false, false, false, true, true});
        add(15, "Both", "all", {false, false, true, false, false, false}); // a second row of that name
        dm = std::make_unique<TDM>();
    }
    void TearDown() override { tearDownSettings(); }
    void add(int id, const char* name, const char* language, std::array<bool, 6> kinds) {
        test::Params p{{"i", id}, {"n", QLatin1String(name)}, {"s", QLatin1String(language)}};
        for (int k = 0; k < 6; ++k)
            p.push_back({"k" + QString::number(k), kinds[k]});
        exec("INSERT INTO Designs (ID_Design, Name, Sprache, DesignTriple, DesignTripleNT, DesignDouble, DesignDoubleNT, "
             "DesignQuadruple, DesignQuadrupleNT) VALUES (:i, :n, :s, :k0, :k1, :k2, :k3, :k4, :k5)",
             p);
    }
};

TEST_F(DesignsTest, EveryLanguageFirstThenTheCurrentOneInEitherCase) {
    const auto lists = DesignNamesByKind(dm->tblDesigns, "DEU");
    EXPECT_EQ(lists[0], QStringList({"Both", "German", "german low"}));
    EXPECT_EQ(lists[1], QStringList({"Both"}));
    EXPECT_EQ(lists[2], QStringList({"Both", "german low"}));
    EXPECT_EQ(lists[3], QStringList());
    EXPECT_EQ(lists[4], QStringList({"Quad"}));
    EXPECT_EQ(lists[5], QStringList({"Quad"}));
    // A language abbreviation is never part of a filter text: a quote is only a letter here.
    const auto odd = DesignNamesByKind(dm->tblDesigns, "x' OR 'a'='a");
    EXPECT_EQ(odd[0], QStringList({"Both"}));
}

TEST_F(DesignsTest, TheConfiguredDesignIsTheLastEqualItem) {
    EXPECT_EQ(ConfiguredDesignIndex({"A", "B", "A"}, "A"), 2);
    EXPECT_EQ(ConfiguredDesignIndex({"A", "B"}, "a"), -1);
}

TEST_F(DesignsTest, DoctorDesignColumns) {
    const QStringList names{"Both", "German", "german low"};
    struct Case {
        QVariant column;
        int index;
    };
    const Case cases[] = {
        {-1, -1},        // the laboratory's default
        {QVariant(), -1}, // empty reads as 0: no design
        {99, -1},        // an id without a design row
        {13, -1},        // a design the list lacks
        {12, 2},         // a chosen design
        {15, 0},         // a second row of a listed name
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoctorDesignIndex(dm->tblDesigns, c.column, names), c.index) << c.column.toString().toStdString();
    // Choosing by name takes the first row of that name.
    EXPECT_EQ(DesignIdOfName(dm->tblDesigns, "Both"), 11);
    EXPECT_EQ(DesignIdOfName(dm->tblDesigns, "None"), std::nullopt);
}

TEST(DesignPictures, ANameNeverLeadsOutOfTheDesignsFolder) {
    EXPECT_TRUE(DesignPicturePath("Standard Triple").endsWith("/Designs/Standard Triple.jpg"));
    for (const char* bad : {"", "../secret", "a/b", "a\\b", ".hidden", "x..y"})
        EXPECT_EQ(DesignPicturePath(QLatin1String(bad)), QString()) << bad;
}

} // namespace
