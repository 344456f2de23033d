// A new installation used as a laboratory would on its first day, through the
// shipped design and its default rows: a first-trimester combined record
// dated by the GA tool and measured by the example sonographer shows its
// risk as one in N with its colour; a value outside a range row is refused
// with its message; the sampling date and the date of birth take the date
// shortcuts; the list, the record and the GA tool write and read dates in
// the order of the settings' date format; the GA tool's button has a
// caption; the tabs scroll in a small window and follow a large one.
#include "defaultdesign.h"

#include "calc/calcglobals.h"
#include "calc/windows/gadialog.h"
#include "core/config.h"
#include "core/dm.h"
#include "core/settingscatalog.h"
#include "core/translation.h"
#include "export/windows/exportwindow.h"
#include "settings/windows/referringdoctoreditor.h"
#include "workflow/mainspecial.h"

#include "database/layout.h"
#include "db/field.h"
#include "ui/colors.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dbtext.h"
#include "ui/tests/screenshots.h"
#include "ui/tests/testinput.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ossira5::test {
namespace {

using platform::ui::DBText;

// 12 weeks at the sampling date, the scan that day: CRL 60 mm.
const QDate kSampleDate(2026, 3, 2);
const QDate kDOB(1991, 1, 10);

// The messages without the marks of texts that have no translation here.
QStringList unmarked(QStringList texts) {
    for (QString& t : texts)
        t.remove(QLatin1String("##"));
    return texts;
}

class NewInstallationTest : public DefaultDesignTest {
protected:
    void SetUp() override {
        DefaultDesignTest::SetUp();
        if (HasFatalFailure())
            return;
        // The fixture's own origins stand in for the shipped ones; put these back.
        exec("DELETE FROM OsOrigin");
        suite::database::loadDefaultRows(*db, "OsOrigin");
    }
    void TearDown() override {
        AvailableMarkers = ProtocolMarkers = TMarkerSet();
        RiskAtDelivery = 0;
        DefaultDesignTest::TearDown();
    }
    // The GA tool opened from its button, CRL typed with its scan date, OK.
    void datedByCRL(const QString& crl, QDate scan) {
        auto* button = component<QPushButton>("btn_DBEDTGAWSample");
        ASSERT_NE(button, nullptr);
        bool typed = false;
        whenModal<Tf_Gesalter41>([&](Tf_Gesalter41* dialog) {
            dialog->findChild<QDateEdit*>("date_CRLRobinson")->setDate(scan);
            auto* value = dialog->findChild<QLineEdit*>("value_CRLRobinson");
            value->setFocus();
            value->selectAll();
            uitest::keyClicks(value, crl);
            uitest::mouseClick(dialog->findChild<QRadioButton*>("RadioButton1"), QPoint(4, 4)); // CRL (Robinson)
            typed = true;
            dialog->findChild<QPushButton*>("BitBtn1")->click();
            if (dialog->isVisible()) { // refused: say why, and close it
                ADD_FAILURE() << "the GA tool kept its window: " << dialogs->texts().join(" | ").toStdString()
                              << " ok enabled " << dialog->findChild<QPushButton*>("BitBtn1")->isEnabled()
                              << " CRL " << value->text().toStdString() << " checked "
                              << dialog->findChild<QRadioButton*>("RadioButton1")->isChecked();
                dialog->reject();
            }
        });
        button->click();
        QApplication::processEvents();
        ASSERT_TRUE(typed) << "the GA tool did not open";
        ASSERT_TRUE(uitest::showActive(form.get())) << "the main window is not active again after the GA tool";
    }
    DBText* riskDisplay(const char* column) {
        return component<DBText>(QStringLiteral("SrcPatRisk%1DbTxt").arg(QLatin1String(column)));
    }
    // The display shows the record's risk N as one in N, red at or below the
    // trisomy 21 cut-off of a new installation (1:250), green above it.
    void expectShownWithColour(const char* column) {
        SCOPED_TRACE(column);
        const auto& risk = dm->TblPatRisk[QLatin1String(column)];
        ASSERT_FALSE(risk.isNull());
        const int n = risk.asInteger();
        ASSERT_GT(n, 50);
        ASSERT_LT(n, 10000); // inside the display bounds: shown as it is
        DBText* shown = riskDisplay(column);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), QStringLiteral(" 1:%1").arg(n));
        EXPECT_EQ(platform::ui::controlColor(shown), n <= 250 ? platform::ui::clRed : platform::ui::clLime);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->width(), 60);
    }
};

TEST_F(NewInstallationTest, AFirstTrimesterCombinedRecordShowsItsRiskAsOneInNWithItsColour) {
    build();
    click(form->BitBtn1);
    typeText("DBEDTLastName", "Erste");
    typeText("DBEDTFirstName", "Mia");
    typeDate("dbdtp_DOB", kDOB);
    typeDate("dbdtp_SampleDate", kSampleDate);
    datedByCRL("60", kSampleDate);
    ASSERT_FALSE(HasFatalFailure());
    typeText("DBEDTWeight", "64");
    typeText("DBEDTNTMax", "1.9");
    choose("Ultrasoner_ID", "EXAMPLE SONOGRAPHER");
    typeText("DBEDTFB", "50");
    typeText("DBEDTPAPP", "0.9");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(takeMessages(), QStringList());

    auto& preg = dm->TblPatPreg;
    auto& scan = dm->TblPatScan;
    auto& risk = dm->TblPatRisk;
    EXPECT_EQ(preg["GAMethod_ID"].asInteger(), 4); // CRL
    EXPECT_EQ(scan["CRLUsed"].asFloat(), 60.0);
    EXPECT_LE(preg["GASample"].asInteger(), 97); // first trimester
    EXPECT_EQ(scan["Ultrasoner_ID"].asInteger(), 2);
    EXPECT_EQ(scan["ID_NTMedian"].asInteger(), 1);
    EXPECT_FALSE(scan["NTCorrMoM"].isNull()) << "no NT MoM: the sonographer is not qualified";
    EXPECT_EQ(risk["CombinedRiskMethod"].asString(), QStringLiteral("FB - PAPP - NT"));
    expectShownWithColour("CombinedRisk");
    expectShownWithColour("BioChemRisk");
    expectShownWithColour("AgeRisk");

    click(form->BitBtn3);
    EXPECT_TRUE(form->DataSaved);
    EXPECT_EQ(scalar("SELECT CombinedRisk FROM OsPatRisks WHERE PatPreg_ID = :g", {{"g", preg["PatPreg_ID"].value()}})
                  .toInt(),
              risk["CombinedRisk"].asInteger());
}

// The relative luminance of a colour and the contrast of two (WCAG 2).
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The GA the tool worked out stands in locked fields: what they show is read
// as drawn on the screen, its text against the field's background.
TEST_F(NewInstallationTest, TheLockedGAFieldsAreReadableOnTheirBackground) {
    build();
    click(form->BitBtn1);
    typeText("DBEDTLastName", "Lesbar");
    typeDate("dbdtp_DOB", kDOB);
    typeDate("dbdtp_SampleDate", kSampleDate);
    datedByCRL("60", kSampleDate);
    ASSERT_FALSE(HasFatalFailure());
    int checked = 0;
    for (const char* name : {"DBEDTGAWSample", "DBEDTGADIWSample", "DBEDTGAWScanUsed", "DBEDTGADIWScanUsed"}) {
        SCOPED_TRACE(name);
        auto* field = component<QLineEdit>(QLatin1String(name));
        if (!field || !field->isVisible())
            continue; // not on this design
        ASSERT_FALSE(field->isEnabled()) << "the GA tool's figure is not locked";
        ASSERT_FALSE(field->text().isEmpty());
        // The background is the commonest colour inside the frame, the text
        // the colour farthest from it.
        const QImage image = field->grab().toImage();
        QHash<QRgb, int> counts;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                ++counts[image.pixel(x, y)];
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(QColor(it.key()), QColor(background)));
        EXPECT_EQ(QColor(background), QColor(0x00, 0xFF, 0xFF));
        EXPECT_GE(best, 4.5) << field->text().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 2);
    if (const QString shot = platform::ui::test::screenshotPath("mainwindow-ga-locked.png"); !shot.isEmpty()) {
        EXPECT_TRUE(form->grab().save(shot));
    }
}

// A doctor added in Service > Physician is offered at once in the record's
// doctor and sonographer lists, and can be chosen there.
TEST_F(NewInstallationTest, ADoctorAddedInTheEditorIsOfferedAtOnce) {
    build();
    CreateMainSpecial();
    struct Release {
        ~Release() { delete f_MainSpecial; }
    } release;
    auto* doctor = component<platform::ui::DBLookupCombo>("Refer1_ID");
    auto* sonographer = component<platform::ui::DBLookupCombo>("Ultrasoner_ID");
    ASSERT_NE(doctor, nullptr);
    ASSERT_NE(sonographer, nullptr);
    ASSERT_EQ(doctor->findText("DR ÅSTRÖM-ŁUKASZ"), -1);
    bool added = false;
    whenModal<Tf_ueberw>([&](Tf_ueberw* editor) {
        editor->Neu1Click();
        editor->EditDoctorCode->setFocus();
        uitest::keyClicks(editor->EditDoctorCode, "DR ");
        // Letters beyond Windows-1252 come as the keyboard sends them: one text each.
        for (const QString& c : {QStringLiteral("Å"), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("R"),
                                 QStringLiteral("Ö"), QStringLiteral("M"), QStringLiteral("-"), QStringLiteral("Ł"),
                                 QStringLiteral("U"), QStringLiteral("K"), QStringLiteral("A"), QStringLiteral("S"),
                                 QStringLiteral("Z")})
            uitest::keyClick(editor->EditDoctorCode, Qt::Key_unknown, c);
        editor->Speichern1Click();
        added = !editor->isVisible();
        if (editor->isVisible())
            editor->reject();
    });
    f_MainSpecial->Refer1Click();
    QApplication::processEvents();
    ASSERT_TRUE(added) << takeMessages().join(" | ").toStdString();
    ASSERT_TRUE(uitest::showActive(form.get())) << "the main window is not active again after the editor";
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_GE(doctor->findText("DR ÅSTRÖM-ŁUKASZ"), 0);
    EXPECT_GE(sonographer->findText("DR ÅSTRÖM-ŁUKASZ"), 0);
    if (const QString shot = platform::ui::test::screenshotPath("mainwindow-new-doctor.png"); !shot.isEmpty()) {
        form->PageControl1->setCurrentIndex(1);
        sonographer->setCurrentIndex(sonographer->findText("DR ÅSTRÖM-ŁUKASZ"));
        QApplication::processEvents();
        EXPECT_TRUE(form->grab().save(shot));
        sonographer->setCurrentIndex(-1);
    }
    // The record's own choice stays as it was.
    click(form->BitBtn1);
    choose("Refer1_ID", "DR ÅSTRÖM-ŁUKASZ");
    EXPECT_EQ(dm->TblPatPreg["Refer1_ID"].asInteger(),
              scalar("SELECT Refer_ID FROM OsRefer WHERE DoctorCode = :c", {{"c", QStringLiteral("DR ÅSTRÖM-ŁUKASZ")}})
                  .toInt());
}

// The patient list's columns are at least as wide as their titles.
TEST_F(NewInstallationTest, TheListsColumnTitlesAreNotClipped) {
    build();
    QHeaderView* header = form->DBGrid1->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics fits(bold);
    int columns = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const QString title = form->DBGrid1->model()->headerData(i, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_GE(header->sectionSize(i), fits.horizontalAdvance(title) + 8);
        ++columns;
    }
    EXPECT_GE(columns, 6);
}

TEST_F(NewInstallationTest, AValueOutsideARangeRowIsRefusedWithItsMessage) {
    build();
    click(form->BitBtn1);
    typeText("DBEDTLastName", "Mehrling");
    typeDate("dbdtp_SampleDate", kSampleDate);
    typeText("DBEDTFetuses", "2");
    ASSERT_EQ(dm->TblPatPreg["Fetuses"].asInteger(), 2);
    takeMessages();
    auto* fetuses = component<platform::ui::DBEdit>("DBEDTFetuses");
    ASSERT_NE(fetuses, nullptr);
    enter(fetuses);
    fetuses->selectAll();
    uitest::keyClicks(fetuses, "5");
    uitest::keyClick(fetuses, Qt::Key_Tab);
    QApplication::processEvents();
    // The design's message with the field and the limits of the range rows.
    EXPECT_EQ(unmarked(takeMessages()), QStringList{"Fetuses: Value must be between 1 and 3"});
    EXPECT_TRUE(fetuses->hasFocus()) << "the refused control keeps the focus";
    EXPECT_EQ(dm->TblPatPreg["Fetuses"].asInteger(), 2);
    EXPECT_TRUE(FieldRangeError);
}

// A marker value outside its configured limits: the message names the
// marker and its unit and writes the limits with the decimals the field shows
// (the lower one rounded up, the upper one down, so that both are accepted),
// whatever the locale of the workstation.
TEST_F(NewInstallationTest, AMarkerOutsideItsLimitsIsRefusedNamingItsUnitAndRoundedLimits) {
    build();
    // The limits a start computes from the medians (a fifth and five times the median), as the check reads them.
    WriteConfigFloat(dm->TblConfig, "MinMax", "AFPMinValue", 5.74669);
    WriteConfigFloat(dm->TblConfig, "MinMax", "AFPMaxValue", 251.275);
    ASSERT_FALSE(Settings.Units.AFP.isEmpty());
    const QString message = "AFP (" + Settings.Units.AFP + "): Value must be between 5.75 and 251.27";
    click(form->BitBtn1);
    typeText("DBEDTLastName", "Mehrling");
    typeDate("dbdtp_SampleDate", kSampleDate);
    auto* afp = component<platform::ui::DBEdit>("DBEDTAFP");
    ASSERT_NE(afp, nullptr);
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        const QString point = locale.decimalPoint();
        typeText("DBEDTAFP", "251" + point + "27"); // the upper limit as the message writes it
        EXPECT_NEAR(dm->TblPatMark["AFP"].asFloat(), 251.27, 1e-9);
        takeMessages();
        enter(afp);
        afp->selectAll();
        uitest::keyClicks(afp, "251" + point + "28");
        uitest::keyClick(afp, Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_EQ(unmarked(takeMessages()), QStringList{message});
        EXPECT_NEAR(dm->TblPatMark["AFP"].asFloat(), 251.27, 1e-9) << "the value before stays";
        EXPECT_TRUE(FieldRangeError);
    }
    QLocale::setDefault(saved);
}

// Every number of the record that a measurement or a count gives has the
// bounds it can physically have: typed at either limit it is kept, one step
// beyond it is refused with the field, its unit and its limits, and the value
// before stays. The table holds every bound of the catalogue, each checked by
// the shipped design.
TEST_F(NewInstallationTest, EveryMeasurementIsKeptAtItsLimitsAndRefusedOneStepBeyond) {
    build();
    const struct Case {
        const char* control;
        const char* table;
        const char* column;
        const char* named; // the message's start: the field and its unit
        double low, high, step;
    } cases[] = {
        {"DBEDTWeight", "OsPatPreg", "Weight", "Weight (kg)", 20, 300, 0.1},
        {"DBEDTCigarettes", "OsPatPreg", "Cigarettes", "Cigarettes/day", 0, 100, 1},
        {"DBEDTCycleLength", "OsPatPreg", "CycleLength", "Cycle (days)", 14, 90, 1},
        {"DBEDTPrevPregnancies", "OsPatPreg", "PrevPregnancies", "No. prev. pregn.", 0, 40, 1},
        {"DBEDTNumPreg", "OsPatient", "NumPreg", "Pregnancies", 0, 40, 1},
        {"DBEDTNumBirths", "OsPatient", "NumBirths", "Births", 0, 40, 1},
        {"DBEDTGAWSample", "OsPatPreg", "GAWSample", "GA weeks", 0, 45, 1},
        {"DBEDTGADIWSample", "OsPatPreg", "GADIWSample", "GA days", 0, 6, 1},
        {"DBEDTGAScan", "OsPatScan", "GAScan", "GA at scan, days", 0, 315, 1},
        {"DBEDTGAWScan", "OsPatScan", "GAWScan", "GA at scan weeks", 0, 45, 1},
        {"DBEDTGADIWScan", "OsPatScan", "GADIWScan", "GA at scan days", 0, 6, 1},
        {"DBEDTGAWScanUsed", "OsPatScan", "GAWScanUsed", "Scan GA weeks", 0, 45, 1},
        {"DBEDTGADIWScanUsed", "OsPatScan", "GADIWScanUsed", "Scan GA days", 0, 6, 1},
        {"DBEDTGAWBPDOwnScan", "OsPatScan", "GAWBPDOwnScan", "Own BPD scan wks", 0, 45, 1},
        {"DBEDTGADIWBPDOwnScan", "OsPatScan", "GADIWBPDOwnScan", "Own BPD scan day", 0, 6, 1},
        {"DBEDTGAWCRLOwnScan", "OsPatScan", "GAWCRLOwnScan", "Own CRL scan wks", 0, 45, 1},
        {"DBEDTGADIWCRLOwnScan", "OsPatScan", "GADIWCRLOwnScan", "Own CRL scan day", 0, 6, 1},
        {"DBEDTCRL1", "OsPatScan", "CRL1", "CRL (mm)", 0, 130, 0.1},
        {"DBEDTCRL2", "OsPatScan", "CRL2", "CRL own table (mm)", 0, 130, 0.1},
        {"DBEDTCRLUsed", "OsPatScan", "CRLUsed", "CRL used (mm)", 0, 130, 0.1},
        {"DBEDTBPD1Int", "OsPatScan", "BPD1Int", "BPD (mm)", 0, 130, 0.1},
        {"DBEDTBPD2Int", "OsPatScan", "BPD2Int", "BPD own table (mm)", 0, 130, 0.1},
        {"DBEDTBPD1Out", "OsPatScan", "BPD1Out", "BPD 1 (other) (mm)", 5, 130, 0.1},
        {"DBEDTBPD2Out", "OsPatScan", "BPD2Out", "BPD 2 (other) (mm)", 5, 130, 0.1},
        {"DBEDTFem1", "OsPatScan", "Fem1", "Femur 1 (mm)", 1, 100, 0.1},
        {"DBEDTFem2", "OsPatScan", "Fem2", "Femur 2 (mm)", 1, 100, 0.1},
        {"DBEDTAbd1", "OsPatScan", "Abd1", "Abdomen 1 (mm)", 1, 500, 0.1},
        {"DBEDTAbd2", "OsPatScan", "Abd2", "Abdomen 2 (mm)", 1, 500, 0.1},
        {"DBEDTNTMax", "OsPatScan", "NTMax", "NT (mm)", 0.5, 20, 0.1},
        {"DBEDTNT1", "OsPatScan", "NT1", "NT 1 (mm)", 0.5, 20, 0.1},
        {"DBEDTNT2", "OsPatScan", "NT2", "NT 2 (mm)", 0.5, 20, 0.1},
        {"DBEDTNT3", "OsPatScan", "NT3", "NT 3 (mm)", 0.5, 20, 0.1},
        {"DBEDTNTMax_F2", "OsPatScan", "NTMax_F2", "NT fetus 2 (mm)", 0.5, 20, 0.1},
        {"DBEDTNT1_F2", "OsPatScan", "NT1_F2", "NT 1 fetus 2 (mm)", 0.5, 20, 0.1},
        {"DBEDTNT2_F2", "OsPatScan", "NT2_F2", "NT 2 fetus 2 (mm)", 0.5, 20, 0.1},
        {"DBEDTNT3_F2", "OsPatScan", "NT3_F2", "NT 3 fetus 2 (mm)", 0.5, 20, 0.1},
        {"DBEDTDeliveryWeek1", "OsPatBirth", "DeliveryWeek1", "Delivery week", 0, 45, 1},
        {"DBEDTDeliveryWeek2", "OsPatBirth", "DeliveryWeek2", "Delivery week 2", 0, 45, 1},
        {"DBEDTDeliveryWt1", "OsPatBirth", "DeliveryWt1", "Birth weight (g)", 100, 11000, 1},
        {"DBEDTDeliveryWt2", "OsPatBirth", "DeliveryWt2", "Birth weight 2 (g)", 100, 11000, 1},
    };
    for (const cfg::MeasurementBound& b : cfg::MeasurementBounds)
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return qstrcmp(c.column, b.column) == 0; }))
            << b.column << " is bounded and not typed here";

    click(form->BitBtn1);
    typeText("DBEDTLastName", "Grenzwert");
    typeDate("dbdtp_SampleDate", kSampleDate);
    takeMessages();
    // Typed as a user of the locale writes a number.
    const auto text = [](double v) {
        QLocale typing;
        typing.setNumberOptions(QLocale::OmitGroupSeparator);
        return typing.toString(v, 'g', 12);
    };
    const auto field = [&](const Case& c) -> platform::db::Field& {
        for (platform::db::Table* t : {&dm->TblPatient, &dm->TblPatPreg, &dm->TblPatScan, &dm->TblPatMark,
                                        &dm->TblPatBirth})
            if (t->tableName().compare(QLatin1String(c.table), Qt::CaseInsensitive) == 0)
                return (*t)[QLatin1String(c.column)];
        throw std::logic_error(c.table);
    };
    const auto held = [&](const Case& c) { return field(c).value(); };
    // A limit as the field shows its values.
    const auto shown = [&](const Case& c, double v) {
        const QString& format = field(c).displayFormat;
        return format.isEmpty() ? QString::number(v, 'g', 12) : platform::db::formatFloat(format, v);
    };
    const auto type = [&](const Case& c, double v) {
        auto* edit = component<platform::ui::DBEdit>(QLatin1String(c.control));
        if (!edit) {
            ADD_FAILURE() << c.control << " is not on the page";
            return;
        }
        enter(edit);
        edit->selectAll();
        uitest::keyClicks(edit, text(v));
        uitest::keyClick(edit, Qt::Key_Tab);
        QApplication::processEvents();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QString refusal = QStringLiteral("%1: Value must be between %2 and %3")
                                    .arg(QLatin1String(c.named), shown(c, c.low), shown(c, c.high));
        for (const auto& [limit, beyond] : {std::pair{c.low, c.low - c.step}, std::pair{c.high, c.high + c.step}}) {
            SCOPED_TRACE(limit);
            type(c, limit);
            const QStringList kept = unmarked(takeMessages());
            EXPECT_TRUE(kept.filter("Value must be between").isEmpty()) << kept.join(" | ").toStdString();
            EXPECT_NEAR(held(c).toDouble(), limit, 1e-9) << held(c).toString().toStdString();
            // The weeks and days of the sample take digits only (any other
            // key opens the GA tool): nothing below 0 can be typed there.
            if (beyond < 0 && (qstrcmp(c.column, "GAWSample") == 0 || qstrcmp(c.column, "GADIWSample") == 0))
                continue;
            type(c, std::round(beyond * 1000) / 1000);
            EXPECT_EQ(unmarked(takeMessages()).filter("Value must be between"), QStringList{refusal});
            EXPECT_NEAR(held(c).toDouble(), limit, 1e-9) << "the value before stays";
        }
    }
}

// The GA tool stores a length key by key as it is typed, and an emptied edit
// as 0: nothing is refused on the way to a BPD of 45 mm (4 first) or when an
// edit is emptied; a length typed beyond its bound is refused once, and the
// edit shows again what the record keeps.
TEST_F(NewInstallationTest, TheGAToolTakesALengthKeyByKeyWithinItsBounds) {
    build();
    click(form->BitBtn1);
    typeText("DBEDTLastName", "Laenge");
    typeDate("dbdtp_SampleDate", kSampleDate);
    takeMessages();
    auto* button = component<QPushButton>("btn_DBEDTGAWSample");
    ASSERT_NE(button, nullptr);
    bool opened = false;
    whenModal<Tf_Gesalter41>([&](Tf_Gesalter41* dialog) {
        opened = true;
        const QString comma = QLocale().decimalPoint();
        const struct {
            const char* edit;
            const char* column;
            QString typed;
            double kept;
            QString shown;
            QStringList told;
        } cases[] = {
            {"value_BIPHadlock", "BPD1Int", "45", 45, "45", {}},
            {"value_CRLRobinson", "CRL1", "60" + comma + "5", 60.5, "60" + comma + "5", {}},
            {"value_CRLOwn", "CRL2", "4", 4, "4", {}},
            {"value_BIPOwn", "BPD2Int", "1305", 130, "130",
             {QStringLiteral("BPD own table (mm): Value must be between %1 and %2")
                  .arg(platform::db::formatFloat(dm->TblPatScan["BPD2Int"].displayFormat, 0),
                       platform::db::formatFloat(dm->TblPatScan["BPD2Int"].displayFormat, 130))}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.edit);
            auto* edit = dialog->findChild<QLineEdit*>(c.edit);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->selectAll();
            uitest::keyClicks(edit, c.typed);
            EXPECT_EQ(unmarked(takeMessages()), c.told);
            EXPECT_DOUBLE_EQ(dm->TblPatScan[QLatin1String(c.column)].asFloat(), c.kept);
            EXPECT_EQ(edit->text(), c.shown);
            edit->selectAll();
            uitest::keyClick(edit, Qt::Key_Delete);
            EXPECT_EQ(unmarked(takeMessages()), QStringList());
            EXPECT_DOUBLE_EQ(dm->TblPatScan[QLatin1String(c.column)].asFloat(), 0.0);
        }
        dialog->reject();
    });
    button->click();
    QApplication::processEvents();
    ASSERT_TRUE(opened) << "the GA tool did not open";
}

TEST_F(NewInstallationTest, TheSamplingDateAndTheDateOfBirthTakeTheDateShortcuts) {
    build();
    click(form->BitBtn1);
    const QDate today = QDate::currentDate();
    auto* sample = component<platform::ui::DBDateEdit>("dbdtp_SampleDate");
    ASSERT_NE(sample, nullptr);
    enter(sample);
    uitest::keyClick(sample, Qt::Key_1, "1", Qt::ControlModifier);
    EXPECT_EQ(sample->shownDate(), today.addDays(-1));
    uitest::keyClick(sample, Qt::Key_0, "0", Qt::ControlModifier);
    EXPECT_EQ(sample->shownDate(), today);
    enter(component<QWidget>("DBEDTSampleCode")); // Tab would step to the picker's next section
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), today);

    // A day typed alone is completed with this month and year.
    enter(sample);
    sample->selectAll();
    uitest::keyClick(sample, Qt::Key_Delete);
    ASSERT_TRUE(sample->isBlank());
    uitest::keyClicks(sample, "01");
    enter(component<QWidget>("DBEDTSampleCode"));
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), QDate(today.year(), today.month(), 1));

    // The date of birth takes them too (a birth three days ago is then
    // refused by the age limits when the picker is left, so it stays there).
    auto* dob = component<platform::ui::DBDateEdit>("dbdtp_DOB");
    ASSERT_NE(dob, nullptr);
    enter(dob);
    uitest::keyClick(dob, Qt::Key_3, "3", Qt::ControlModifier);
    EXPECT_EQ(dob->shownDate(), today.addDays(-3));
}

// A date format of the settings, and the dates of this test written in it.
struct DateOrder {
    const char* format;
    const char* sample;       // kSampleDate
    const char* dob;          // kDOB
    const char* scan;         // the day before kSampleDate
    const char* listedSample; // the first examination's sample date, 2024-03-01
    const char* listedDOB;    // its patient's date of birth, 1990-03-15
};

class DateOrderTest : public NewInstallationTest, public ::testing::WithParamInterface<DateOrder> {};

// Whatever the locale, the list, its date search, the record's date fields and
// the GA tool show and read dates in the one order of the settings' date format.
TEST_P(DateOrderTest, TheListTheRecordAndTheGAToolWriteAndReadTheSettingsOrder) {
    const DateOrder& c = GetParam();
    const QString format = QLatin1String(c.format);
    exec("UPDATE Masks SET Actual = (DateFormat = :f)", {{"f", format}});
    ASSERT_EQ(scalar("SELECT COUNT(*) FROM Masks WHERE Actual = true").toInt(), 1);
    build();

    // The list shows its dates in that order and is searched by a date typed so.
    EXPECT_EQ(form->DateTimePicker1->displayFormat(), format);
    EXPECT_EQ(form->DateTimePicker1->text(), QLocale::c().toString(QDate::currentDate(), format));
    QStringList cells;
    const QAbstractItemModel* list = form->DBGrid1->model();
    for (int row = 0; row < list->rowCount(); ++row)
        for (int column = 0; column < list->columnCount(); ++column)
            cells << list->index(row, column).data().toString();
    EXPECT_TRUE(cells.contains(QLatin1String(c.listedSample))) << cells.join(" | ").toStdString();
    EXPECT_TRUE(cells.contains(QLatin1String(c.listedDOB))) << cells.join(" | ").toStdString();
    searchList(0, QLatin1String(c.listedSample)); // the sample date
    EXPECT_EQ(listNames(), QStringList{"Adler"});
    EXPECT_EQ(takeMessages(), QStringList());

    // The record's date fields are typed and shown so.
    click(form->BitBtn1);
    const struct {
        const char* control;
        const char* typed;
        QDate date;
    } fields[] = {{"dbdtp_DOB", c.dob, kDOB}, {"dbdtp_SampleDate", c.sample, kSampleDate}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.control);
        auto* picker = component<platform::ui::DBDateEdit>(f.control);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->displayFormat(), format);
        enter(picker);
        uitest::keyClicks(picker, QLatin1String(f.typed));
        leaveByTab(picker);
        EXPECT_EQ(picker->shownDate(), f.date);
        EXPECT_EQ(picker->text(), QLatin1String(f.typed));
    }
    EXPECT_EQ(dm->TblPatient["DOB"].asDate(), kDOB);
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), kSampleDate);
    EXPECT_EQ(takeMessages(), QStringList());

    // So are the GA tool's: the record's sample date, and a scan date typed.
    bool opened = false;
    whenModal<Tf_Gesalter41>([&](Tf_Gesalter41* dialog) {
        opened = true;
        auto* sample = dialog->findChild<QDateEdit*>("Date_Sample");
        auto* scan = dialog->findChild<QDateEdit*>("date_CRLRobinson");
        if (!sample || !scan) {
            ADD_FAILURE() << "the GA tool has no sample or CRL date";
            dialog->reject();
            return;
        }
        EXPECT_EQ(sample->text(), QLatin1String(c.sample));
        EXPECT_EQ(scan->displayFormat(), format);
        scan->setFocus();
        uitest::keyClicks(scan, QLatin1String(c.scan));
        uitest::keyClick(scan, Qt::Key_Tab);
        EXPECT_EQ(scan->date(), kSampleDate.addDays(-1));
        EXPECT_EQ(scan->text(), QLatin1String(c.scan));
        dialog->reject();
    });
    component<QPushButton>("btn_DBEDTGAWSample")->click();
    QApplication::processEvents();
    EXPECT_TRUE(opened) << "the GA tool did not open";
}

INSTANTIATE_TEST_SUITE_P(DateFormats, DateOrderTest,
                         ::testing::Values(DateOrder{"dd.MM.yyyy", "02.03.2026", "10.01.1991", "01.03.2026",
                                                     "01.03.2024", "15.03.1990"},
                                           DateOrder{"MM/dd/yyyy", "03/02/2026", "01/10/1991", "03/01/2026",
                                                     "03/01/2024", "03/15/1990"},
                                           DateOrder{"dd/MM/yyyy", "02/03/2026", "10/01/1991", "01/03/2026",
                                                     "01/03/2024", "15/03/1990"}),
                         [](const ::testing::TestParamInfo<DateOrder>& info) {
                             return std::string(info.index == 0   ? "DayMonthYearWithDots"
                                                : info.index == 1 ? "MonthDayYearWithSlashes"
                                                                  : "DayMonthYearWithSlashes");
                         });

TEST_F(NewInstallationTest, TheGAToolButtonHasACaptionAndTheTabsScrollOrGrowWithTheWindow) {
    build();
    auto* ga = component<QPushButton>("btn_DBEDTGAWSample");
    ASSERT_NE(ga, nullptr);
    EXPECT_EQ(ga->text(), "GA");

    form->PageControl1->setCurrentIndex(1);
    auto* page = qobject_cast<QScrollArea*>(form->PageControl1->currentWidget());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->widget(), form->TabSheet2);
    const QSize design = form->TabSheet2->minimumSize();
    EXPECT_GE(design.width(), 700);
    EXPECT_GE(design.height(), 370);

    // Smaller than the design: the sheet keeps its size and scrolls.
    form->resize(500, 300);
    QApplication::processEvents();
    EXPECT_EQ(form->TabSheet2->size(), design);
    EXPECT_EQ(page->horizontalScrollBar()->isVisible(), page->viewport()->width() < design.width());
    EXPECT_TRUE(page->verticalScrollBar()->isVisible());

    // Larger: the details tab's client-aligned panel takes the room.
    form->resize(1100, 800);
    form->PageControl1->setCurrentIndex(2);
    QApplication::processEvents();
    auto* details = component<QWidget>("Panel7");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->width(), form->TabSheet3->width());
    EXPECT_GT(details->width(), 1000);
    EXPECT_GT(details->height(), 600);
}

// The examination the window appends on a database without patients is no
// line of the list, no row of the export and not flagged for the shared
// database until something is typed into it; then it is all three.
class EmptyStartTest : public DefaultDesignTest {
protected:
    void SetUp() override {
        DefaultDesignTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* t : {"OsPatRisks", "OsPatBirth", "OsPatScan", "OsPatMark", "OspatMisc", "OsPatPreg", "OsPatient"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    }
    // The rows a prepared export of the patients' names shows.
    int exportRows() {
        Tf_export window(*dm);
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        // The first column of the patient: the last name.
        QListWidget* patient = window.CheckListBox[0];
        if (patient->count() == 0) {
            ADD_FAILURE() << "no patient column in the export";
            return -1;
        }
        const auto items = QList<QListWidgetItem*>{patient->item(0)};
        items.front()->setCheckState(Qt::Checked);
        window.Button1->click();
        EXPECT_TRUE(window.AdsQuery1.active()) << takeMessages().join(" | ").toStdString();
        return window.DBGrid1->datasetModel().rowCount();
    }
    void emptyStartIsNoRowUntilItHoldsData() {
        build();
        ASSERT_EQ(scalar("SELECT COUNT(*) FROM OsPatient").toInt(), 1) << "the window's start appends the examination";
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient WHERE Exportflag = 1").toInt(), 0);
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        QApplication::processEvents();
        EXPECT_EQ(form->DBGrid1->datasetModel().rowCount(), 0);
        EXPECT_TRUE(listNames().isEmpty()) << listNames().join(", ").toStdString();
        EXPECT_EQ(exportRows(), 0);
        // A name typed and saved: the examination is a record like any other.
        ASSERT_TRUE(uitest::showActive(form.get()));
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QApplication::processEvents();
        typeText("DBEDTLastName", "Erste");
        click(form->BitBtn3);
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        QApplication::processEvents();
        EXPECT_EQ(listNames(), QStringList{"Erste"});
        EXPECT_EQ(form->DBGrid1->datasetModel().rowCount(), 1);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient WHERE Exportflag = 1").toInt(), 1);
        EXPECT_EQ(exportRows(), 1);
        EXPECT_EQ(takeMessages(), QStringList());
    }
};

TEST_F(EmptyStartTest, TheExaminationAppendedAtTheStartIsNoRowUntilItHoldsData) { emptyStartIsNoRowUntilItHoldsData(); }

class EmptyStartServerTest : public EmptyStartTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(EmptyStartServerTest, TheExaminationAppendedAtTheStartIsNoRowUntilItHoldsData) {
    emptyStartIsNoRowUntilItHoldsData();
}

} // namespace
} // namespace ossira5::test
