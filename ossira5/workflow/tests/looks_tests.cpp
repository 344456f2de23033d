// What the main window shows: the numbers of the record in their display
// formats on the shipped design, and the run-time buttons whose tag is a page
// or tool number keeping their captions when the window is translated.
#include "defaultdesign.h"

#include "core/translation.h"

#include "db/table.h"
#include "ui/dbtext.h"
#include "ui/tag.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace ossira5::test {
namespace {

using platform::db::Table;

void setColumns(Table& t, const Columns& columns) {
    t.edit();
    for (const auto& [c, v] : columns)
        t[c].setValue(v);
    t.post();
}

TEST_F(DefaultDesignTest, ShowsAgesMoMsRisksAndWeightsInTheirDisplayFormats) {
    build();
    setColumns(dm->TblPatPreg, {{"AgeSampling", 34.54143549282}, {"AgeDelivery", 35.00140387922}, {"Weight", 64.25}});
    setColumns(dm->TblPatMark, {{"AFPMoM", 0.789473905}, {"HCGMoM", 1.999990815}, {"UE3MoM", 0.699999832},
                                {"InhMoM", 1.470587350}, {"AFP", 30.0}});
    setColumns(dm->TblPatScan, {{"NTMedian", 1.2345}, {"NTCorrMoM", 0.9876}, {"CRLUsed", 45.25}});
    setColumns(dm->TblPatRisk, {{"AgeRisk", 427.16099780}});

    const std::vector<std::pair<const char*, const char*>> edits = {
        {"DBEDTAgeSampling", "34.5"}, {"DBEDTWeight", "64.3"},   {"DBEDTAFPMoM", "0.79"},
        {"DBEDTHCGMoM", "2.00"},      {"DBEDTUE3MoM", "0.70"},   {"DBEDTInhMoM", "1.47"},
        {"DBEDTNTMedian", "1.23"},    {"DBEDTNTCorrMoM", "0.99"}, {"DBEDTCRLUsed", "45.3"},
        // the marker values keep the formats the settings give them
        {"DBEDTAFP", "30.00"},
    };
    for (const auto& [control, text] : edits)
        EXPECT_EQ(shownText(control), text) << control;

    // Risk texts: the stored age at delivery, and the age risk as a whole N
    // (its display puts a "1:" before it only against a cut-off).
    auto* age = component<platform::ui::DBText>("SrcPatPregAgeDeliveryDbTxt");
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->text(), "35.0");
    auto* risk = component<platform::ui::DBText>("SrcPatRiskAgeRiskDbTxt");
    ASSERT_NE(risk, nullptr);
    EXPECT_TRUE(risk->text().endsWith("427")) << risk->text().toStdString();
    EXPECT_FALSE(risk->text().contains('.')) << risk->text().toStdString();
}

// The parameter: whether the language has texts for the ids 1 to 3.
class KeptCaptionsTest : public MainFormTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        LoadLanguageLibrary({}); // no texts for the tests that follow
        MainFormTest::TearDown();
    }
    // A language whose ids include the page and tool numbers 1 to 3.
    void loadLanguage(bool withTexts) {
        const QDir lang(program.filePath("lang"));
        ASSERT_TRUE(QDir().mkpath(lang.path()));
        QFile ids(lang.filePath("textids.txt")), texts(lang.filePath("eng.txt"));
        ASSERT_TRUE(ids.open(QIODevice::WriteOnly) && texts.open(QIODevice::WriteOnly));
        ids.write("1\n2\n3\n700001\n");
        texts.write(withTexts ? "1=Page one\n2=Tool two\n3=Page three\n700001=Weeks\n" : "700001=Weeks\n");
        ids.close();
        texts.close();
        LoadLanguageIds();
        ASSERT_TRUE(LoadLanguageLibrary("eng"));
    }
};

TEST_P(KeptCaptionsTest, MoreAndCalculatorButtonsKeepTheirCaptionsInEveryLanguage) {
    loadLanguage(GetParam());
    if (HasFatalFailure())
        return;
    panel(1, 2, {{"Width", 400}, {"Height", 100}, {"MoreButton", true}});
    panel(2, 2, {{"Top", 100}, {"Width", 400}, {"Height", 100}, {"MoreButton", true}});
    panel(3, 2, {{"Top", 200}, {"Width", 400}, {"Height", 100}, {"MoreButton", true}});
    field({{"ZType", 1}, {"ZPanel", 1}, {"TableName", "SrcPatPreg"}, {"FieldName", "GAWSample"},
           {"ControlName", "edWeeks"}, {"Left", 100}, {"Top", 20}, {"Width", 60}, {"Height", 21},
           {"Datenmodulname", "DM"}, {"AddCalcButton", 2}, {"Description", "GA weeks"},
           {"Description_ID", 700001}, {"DescriptionLeft", 100}, {"DescriptionTop", 4}});
    build();

    for (const char* name : {"Panel1Btn", "Panel2Btn", "Panel3Btn"}) {
        auto* more = component<QPushButton>(name);
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(more->text(), "...") << name;
    }
    auto* tool = component<QPushButton>("btn_edWeeks");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->text(), "GA"); // the GA tool's caption, the same in every language
    EXPECT_EQ(platform::ui::tag(tool), 2);
    // the run-time caption beside it is translated by its builder
    EXPECT_EQ(component<QWidget>("lbl_edWeeks")->property("text").toString(), "Weeks");
}

INSTANTIATE_TEST_SUITE_P(Languages, KeptCaptionsTest, ::testing::Bool());

} // namespace
} // namespace ossira5::test
