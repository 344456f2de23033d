// The edit buffer of the settings window on the configuration table of a
// laid-out database: the checks of typed values and the writing of the
// buffered changes in one transaction.
#include "settings/configedit.h"
#include "settings/tests/settingsfixture.h"

#include "core/translation.h"

#include "db/dberror.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

// A number as the workstation writes it: the tests run under German and US
// English as well as the C locale.
QString Decimal(const char* text) {
    return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
}

class ConfigEditTest : public ::testing::Test, protected test::SettingsDatabase {
protected:
    void SetUp() override {
        installWithSettings();
        if (HasFatalFailure())
            return;
        for (int id : {501, 502, 503, 504, 395, 215, 505})
            buffer.AddConfigEditRow(dm->TblConfig, id);
    }
    void TearDown() override { tearDownSettings(); }
    TConfigEditBuffer buffer;
};

TEST_F(ConfigEditTest, RowsTakeTheStoredValuesAsTexts) {
    EXPECT_EQ(buffer.find(501)->IntText, "250");
    EXPECT_EQ(buffer.find(501)->FloatText, "");
    EXPECT_EQ(buffer.find(502)->StringText, "Laboratory");
    EXPECT_EQ(buffer.find(503)->FloatText, Decimal("2.5"));
    EXPECT_EQ(buffer.find(504)->BoolText, "Y");
    EXPECT_EQ(buffer.find(395)->BoolText, "N");
    // A row of another protocol is not in TblConfig: its texts stay empty.
    EXPECT_EQ(buffer.find(505)->IntText, "");
    for (const ConfigEditRow& r : buffer.rows)
        EXPECT_FALSE(r.Modified) << r.Config_ID;
}

TEST_F(ConfigEditTest, CheckAndBufferValueCases) {
    const QString required = GetText(400410, "This value is required.");
    const QString invalid = GetText(400063, "Invalid value");
    struct Case {
        int id;
        ConfigValueKind kind;
        QString text;
        bool validBefore;
        QString message; // "range" for the range message, "convert" for the conversion error
        bool validAfter;
        bool modified;
        QString buffered; // the text of the kind afterwards
    };
    const Case cases[] = {
        {502, ConfigValueKind::String, "", true, required, false, false, "Laboratory"},
        {502, ConfigValueKind::String, "Clinic", true, "", true, true, "Clinic"},
        {502, ConfigValueKind::String, "Laboratory", false, "", true, false, "Laboratory"},
        {501, ConfigValueKind::Int, "1", true, "", true, true, "1"},         // the lower bound
        {501, ConfigValueKind::Int, "10000", true, "", true, true, "10000"}, // the upper bound
        {501, ConfigValueKind::Int, "0", true, "range", false, false, "250"},
        {501, ConfigValueKind::Int, "10001", true, "range", false, false, "250"},
        // Not required, but bounded: an empty text fails the conversion and
        // leaves ValuesValid and the buffer as they were.
        {501, ConfigValueKind::Int, "", true, "convert", true, false, "250"},
        {501, ConfigValueKind::Int, "", false, "convert", false, false, "250"},
        {503, ConfigValueKind::Float, "10", true, "", true, true, "10"},
        {503, ConfigValueKind::Float, Decimal("10.5"), true, "range", false, false, Decimal("2.5")},
        {504, ConfigValueKind::Bool, "maybe", true, "", true, true, "maybe"}, // only 395 and 215 are strict
        {504, ConfigValueKind::Bool, "Y", true, "", true, false, "Y"},
        {395, ConfigValueKind::Bool, "Y", true, "", true, true, "Y"},
        {395, ConfigValueKind::Bool, "", true, invalid, true, false, "N"},
        {215, ConfigValueKind::Bool, "yes", true, invalid, true, false, "Y"},
        // A row of another protocol is not checked and is buffered.
        {505, ConfigValueKind::Int, "", true, "", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " '" << c.text.toStdString() << "'");
        TConfigEditBuffer b;
        b.AddConfigEditRow(dm->TblConfig, c.id);
        if (c.id == 505)
            b.rows.back().IntText = "100"; // as typed before
        const ConfigCheck check = b.CheckAndBufferValue(dm->TblConfig, c.id, c.text, c.kind, c.validBefore);
        if (c.message == "range")
            EXPECT_TRUE(check.message.contains("Value is not in the range ")) << check.message.toStdString();
        else if (c.message == "convert")
            EXPECT_TRUE(check.message.startsWith("EConvertError ")) << check.message.toStdString();
        else
            EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.valuesValid, c.validAfter);
        const ConfigEditRow& r = b.rows.back();
        EXPECT_EQ(r.Modified, c.modified);
        const QString& text = c.kind == ConfigValueKind::Int     ? r.IntText
                              : c.kind == ConfigValueKind::Float ? r.FloatText
                              : c.kind == ConfigValueKind::Bool  ? r.BoolText
                                                                 : r.StringText;
        EXPECT_EQ(text, c.buffered);
    }
}

// The range message names the entry and writes its limits as the entry's
// editor shows values of its kind: whole numbers for an integer, the shortest
// text with the workstation's decimal separator for a number.
TEST_F(ConfigEditTest, TheRangeMessageNamesTheEntryAndItsLimitsAsItsEditorShowsThem) {
    exec("UPDATE OsConfig SET MinAllowed = 0.75 WHERE Config_ID = 503");
    dm->TblConfig.close(); // read again at the check
    const struct {
        QLocale locale;
        int id;
        ConfigValueKind kind;
        const char* text;
        const char* message;
    } cases[] = {
        {QLocale::c(), 501, ConfigValueKind::Int, "0", "Trisomy 21 cut-off: Value is not in the range 1 - 10000."},
        {QLocale::c(), 503, ConfigValueKind::Float, "10.5", "AFP MoM cut-off: Value is not in the range 0.75 - 10."},
        {QLocale(QLocale::German, QLocale::Germany), 503, ConfigValueKind::Float, "0,5",
         "AFP MoM cut-off: Value is not in the range 0,75 - 10."},
        {QLocale(QLocale::English, QLocale::UnitedStates), 503, ConfigValueKind::Float, "0.5",
         "AFP MoM cut-off: Value is not in the range 0.75 - 10."},
    };
    const QLocale saved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.text);
        QLocale::setDefault(c.locale);
        const ConfigCheck check = buffer.CheckAndBufferValue(dm->TblConfig, c.id, c.text, c.kind, true);
        const QString unmarked = check.message.startsWith("##") ? check.message.mid(2) : check.message;
        EXPECT_EQ(unmarked, QLatin1String(c.message));
        EXPECT_FALSE(check.valuesValid);
    }
    QLocale::setDefault(saved);
}

TEST_F(ConfigEditTest, ARowChangedTwiceKeepsTheLastText) {
    buffer.CheckAndBufferValue(dm->TblConfig, 501, "300", ConfigValueKind::Int, true);
    buffer.CheckAndBufferValue(dm->TblConfig, 501, "250", ConfigValueKind::Int, true);
    // Back at the stored text, the row still counts as changed.
    EXPECT_TRUE(buffer.find(501)->Modified);
    EXPECT_EQ(buffer.find(501)->IntText, "250");
}

TEST_F(ConfigEditTest, WritingTheEditsWritesEachChangedRowOnce) {
    buffer.CheckAndBufferValue(dm->TblConfig, 501, "300", ConfigValueKind::Int, true);
    buffer.CheckAndBufferValue(dm->TblConfig, 501, "350", ConfigValueKind::Int, true);
    buffer.CheckAndBufferValue(dm->TblConfig, 504, "N", ConfigValueKind::Bool, true);
    buffer.CheckAndBufferValue(dm->TblConfig, 505, "7", ConfigValueKind::Int, true); // another protocol
    QStringList lines;
    RunConfigTransaction(dm->OssiraConnection, dm->TblConfig, [&] { lines = WriteConfigEdits(dm->TblConfig, buffer); });
    EXPECT_EQ(lines, QStringList({" - [Cut-offs].[Trisomy 21 cut-off] New value = 350",
                                  " - [Display].[Preview reports] New value = N"}));
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 350);
    EXPECT_EQ(configValue(504, "BoolValue").toBool(), false);
    EXPECT_EQ(configValue(505, "IntValue").toInt(), 100);
    // Only the columns typed over are written: the text column stays empty.
    EXPECT_TRUE(configValue(501, "StringValue").isNull());
}

TEST_F(ConfigEditTest, AFailedWriteLeavesEveryRowAsItWas) {
    buffer.CheckAndBufferValue(dm->TblConfig, 501, "300", ConfigValueKind::Int, true);
    // Longer than the text column: the second row's write fails.
    buffer.CheckAndBufferValue(dm->TblConfig, 502, QString(150, 'x'), ConfigValueKind::String, true);
    try {
        RunConfigTransaction(dm->OssiraConnection, dm->TblConfig, [&] { WriteConfigEdits(dm->TblConfig, buffer); });
        FAIL() << "the write of a too long text succeeded";
    } catch (const platform::db::DbError& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("Report;Footer")) << e.what();
    }
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 250);
    EXPECT_EQ(configValue(502, "StringValue").toString(), "Laboratory");
    // The data module's row shows the stored value again.
    ASSERT_TRUE(dm->TblConfig.locate("Config_ID", 501));
    EXPECT_EQ(dm->TblConfig["IntValue"].asInteger(), 250);
    EXPECT_FALSE(dm->OssiraConnection.inTransaction());
}

TEST(ConfigCaptions, SectionAndEntryCaptions) {
    EXPECT_EQ(SectionCaption("Cut-offs", 0), "Cut-offs");
    EXPECT_EQ(EntryCaption("Risk", 0, 0), "Risk");
    // A pattern with %d takes the parameter id itself; otherwise its text.
    EXPECT_TRUE(EntryCaption("Marker %d", 999001, 7).endsWith("Marker 7"));
    EXPECT_TRUE(EntryCaption("Marker %s", 0, 999002).startsWith("Marker ##"));
}

TEST(ConfigCaptions, ChangeLogValueIsTheLastNonEmptyText) {
    ConfigEditRow r;
    EXPECT_EQ(ChangeLogValueText(r), "");
    r.IntText = "5";
    EXPECT_EQ(ChangeLogValueText(r), "5");
    r.FloatText = "x"; // not a number: not taken
    EXPECT_EQ(ChangeLogValueText(r), "5");
    r.BoolText = "Y";
    EXPECT_EQ(ChangeLogValueText(r), "Y");
    r.StringText = "text";
    EXPECT_EQ(ChangeLogValueText(r), "text");
}

} // namespace
