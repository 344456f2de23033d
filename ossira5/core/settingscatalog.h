#pragma once
// The settings the suite reads by name outside the settings record: one entry
// per setting with its OsConfig section and entry, its type and default, and
// what the settings window needs of its row (the captions, the user level that
// sees it, the accepted range). The readers take their names and defaults from
// here; a new database ships a row for every entry marked shipped (the rows of
// database/data/OsConfig.csv), so the settings window shows and sets them.
// The plain fields of the settings record have their own list
// (settings_rows.h); the two lists together are every setting read by name.
#include "db/dataset.h"

#include <QString>

#include <array>
#include <span>

namespace ossira5 {

enum class SettingType { Bool, Int, Float, Text };

enum class SettingStore {
    Database,          // a row of OsConfig
    InstallationFile,  // an entry of the installation's tablepasswords.ini
    ProgramRow,        // an OsConfig row the program writes itself; not shipped
    VariantRow,        // a row of the French customer variant's database only; not shipped
};

struct SettingSpec {
    const char* section;
    const char* entry;
    SettingType type;
    const char* defaultValue; // as the reader passes it: "true"/"false", an integer, a real, a text (UTF-8)
    int userLevel;            // UserConfigurable: 0 hidden, 1 the superuser, 2 every user sees, the superuser edits
    const char* sectionCaption = "";
    const char* entryCaption = "";
    // The value a new database ships when it differs from the reader's
    // default (a placeholder for the laboratory to replace); null: the default.
    const char* shippedText = nullptr;
    bool hasRange = false;
    double minAllowed = 0;
    double maxAllowed = 0;
    SettingStore store = SettingStore::Database;
};

namespace cfg {

// The analyser import (read when the import starts).
inline constexpr SettingSpec UseLabId{"Import/Export", "Use LabID as identification", SettingType::Bool, "false", 2,
                                      "Analyser import", "Use the LabID as identification"};
inline constexpr SettingSpec CreateNameFromPatId{"Import/Export", "Create Name from PatID", SettingType::Bool, "false",
                                                 2, "Analyser import", "Without a name: the PatID as last name"};
inline constexpr SettingSpec CreateNameFromLabId{"Import/Export", "Create Name from LabID", SettingType::Bool, "false",
                                                 2, "Analyser import", "Without a name: the LabID as last name"};
inline constexpr SettingSpec UseSamplingDate{"Import/Export", "Use sampling date", SettingType::Bool, "true", 2,
                                             "Analyser import", "Take the sampling date of the analyser"};
inline constexpr SettingSpec RunPreDownload{"Import/Export", "Run PreDownload.sql", SettingType::Bool, "false", 1,
                                            "Analyser import", "Run the site script PreDownload.sql"};

// The plausible marker values of the import: computed at every start from the
// active medians and the two median multiples of the settings record, and
// written back by the program. The rows ship hidden: a change would be
// overwritten at the next start; the multiples are what a laboratory sets.
struct ImportRangeSpecs {
    SettingSpec min;
    SettingSpec max;
};
#define OSSIRA5_IMPORT_RANGE(key, caption, max)                                                                        \
    ImportRangeSpecs{{"MinMax", key "MinValue", SettingType::Float, "0", 0, "Import value limits",                    \
                      caption ": lowest value imported"},                                                              \
                     {"MinMax", key "MaxValue", SettingType::Float, max, 0, "Import value limits",                     \
                      caption ": highest value imported"}}
// In the order of the import's analytes (AFP, HCG, UE3, FB1, PAPP, Inh).
inline constexpr std::array<ImportRangeSpecs, 6> ImportValueRanges{
    OSSIRA5_IMPORT_RANGE("AFP", "AFP", "100000"),
    OSSIRA5_IMPORT_RANGE("HCG", "hCG", "1000000"),
    OSSIRA5_IMPORT_RANGE("uE3", "uE3", "100000"),
    OSSIRA5_IMPORT_RANGE("FB1", "FB 1st trimester", "100000"),
    OSSIRA5_IMPORT_RANGE("PAPP", "PAPP-A", "100000"),
    OSSIRA5_IMPORT_RANGE("Inh", "Inhibin A", "100000"),
};
// The second trimester's free beta-hCG: computed and written with the others,
// read by no import (an analyser's free beta-hCG takes the first trimester's).
inline constexpr ImportRangeSpecs FB2ValueRange = OSSIRA5_IMPORT_RANGE("FB2", "FB 2nd trimester", "100000");
#undef OSSIRA5_IMPORT_RANGE

// The multiples of the median that bound a plausible marker value (the
// settings record's marker limits, and so the import's value limits).
inline constexpr SettingSpec MinMedianMultiplier{"MinMax", "MinMedianMultiplier", SettingType::Float, "0.2", 1,
                                                 "Marker value limits", "Lowest plausible value (multiple of median)",
                                                 nullptr, true, 0.001, 1.0};
inline constexpr SettingSpec MaxMedianMultiplier{"MinMax", "MaxMedianMultiplier", SettingType::Float, "5", 1,
                                                 "Marker value limits", "Highest plausible value (multiple of median)",
                                                 nullptr, true, 1.0, 100.0};

// The data export (its window).
inline constexpr SettingSpec ExportFile{"ImportExport", "ExportFile", SettingType::Text, "export", 2, "Data export",
                                        "File name of the export"};
inline constexpr SettingSpec SaveExportSettings{"ImportExport", "SaveExportSettings", SettingType::Bool, "false", 2,
                                                "Data export", "Clear the stored ticks before an export"};
inline constexpr SettingSpec ExactCheck{"ImportExport", "ExactCheck", SettingType::Bool, "false", 2, "Data export",
                                        "Store the tick of every item"};
inline constexpr SettingSpec ExportUTF8{"ImportExport", "ExportUTF8", SettingType::Bool, "false", 2, "Data export",
                                        "Write text files in UTF-8"};
// Chosen in the export window (no default: the settings window offers no editor).
inline constexpr SettingSpec ExportFolder{"ImportExport", "ExportFolder", SettingType::Text, "", 0, "Data export",
                                          "Folder of the last export"};

// The shared-database export of the companion.
inline constexpr SettingSpec HarvelExportAll{"ImportExport", "ExportAll", SettingType::Bool, "false", 1,
                                             "Shared-database export", "Export every examination"};
inline constexpr SettingSpec HarvelExportCodes{"ImportExport", "ExportPatientCodeAndSampleCode", SettingType::Bool,
                                               "false", 1, "Shared-database export",
                                               "Export the patient and sample codes"};
// Written by the companion's first-run set-up; the set-up row's presence means the set-up is done.
inline constexpr SettingSpec HarvelDelay{"ImportExport", "Delay", SettingType::Int, "0", 0, "Import Export SDB",
                                         "Harvel Delay", nullptr, false, 0, 0, SettingStore::ProgramRow};
inline constexpr SettingSpec HarvelSetupDone{"SDB", "Harvel2", SettingType::Bool, "false", 0, "SDB entries",
                                             "harvel 2 installed", nullptr, false, 0, 0, SettingStore::ProgramRow};
// The key of the shared database and the mail program, in [SharedDatabase] of tablepasswords.ini.
inline constexpr SettingSpec SharedDbKeyModulus{"SharedDatabase", "PublicKeyModulus", SettingType::Text, "", 0, "", "",
                                                nullptr, false, 0, 0, SettingStore::InstallationFile};
inline constexpr SettingSpec SharedDbKeyExponent{"SharedDatabase", "PublicKeyExponent", SettingType::Text, "010001", 0,
                                                 "", "", nullptr, false, 0, 0, SettingStore::InstallationFile};
inline constexpr SettingSpec SharedDbMailCommand{"SharedDatabase", "MailCommand", SettingType::Text, "", 0, "", "",
                                                 nullptr, false, 0, 0, SettingStore::InstallationFile};

// The laboratory's letterhead: the three lines of the patient report and of
// the median and weight-regression printouts, and the five lines of the
// statistics printout. A new database ships placeholders the laboratory
// replaces; a database without the rows prints no letterhead.
inline constexpr SettingSpec LetterheadLines[3]{
    {"Report", "Letterhead1", SettingType::Text, "", 2, "Letterhead", "Report letterhead, line 1",
     "EXAMPLE LABORATORY OF PRENATAL SCREENING"},
    {"Report", "Letterhead2", SettingType::Text, "", 2, "Letterhead", "Report letterhead, line 2",
     "1 Example Street, 00000 Example Town"},
    {"Report", "Letterhead3", SettingType::Text, "", 2, "Letterhead", "Report letterhead, line 3",
     "Phone +00 000 0000, lab@example.invalid"},
};
// Title, name, telephone and fax, street, post code and town.
inline constexpr SettingSpec StatisticsLetterhead[5]{
    {"Report", "StatTitle", SettingType::Text, "", 2, "Letterhead", "Statistics printout: title",
     "EXAMPLE LABORATORY"},
    {"Report", "StatName", SettingType::Text, "", 2, "Letterhead", "Statistics printout: name",
     "Laboratory of Prenatal Screening"},
    {"Report", "StatTelFax", SettingType::Text, "", 2, "Letterhead", "Statistics printout: telephone and fax",
     "Phone +00 000 0000, fax +00 000 0001"},
    {"Report", "StatStreet", SettingType::Text, "", 2, "Letterhead", "Statistics printout: street",
     "1 Example Street"},
    {"Report", "StatZipCity", SettingType::Text, "", 2, "Letterhead", "Statistics printout: post code and town",
     "00000 Example Town"},
};

// The address named by the messages that ask the user to contact support and
// to which the companion mails the export. A placeholder ships (the .invalid
// domain delivers nowhere).
inline constexpr SettingSpec SupportMailAddress{"General", "SupportMailAddress", SettingType::Text, "", 2, "Support",
                                                "Support mail address", "support@example.invalid"};

// The reports.
inline constexpr SettingSpec ArchiveReports{"Report", "ArchiveReports", SettingType::Bool, "true", 2, "Reports",
                                            "Archive a printed report"};
inline constexpr SettingSpec ArchiveBatchReports{"Backup", "ArchiveReports", SettingType::Bool, "true", 2, "Batch printing",
                                                 "Archive the reports of a batch"};
inline constexpr SettingSpec BatchDeviceType{"Report", "BatchDeviceType", SettingType::Text, "Printer", 2, "Reports",
                                             "Batch output (Printer or Screen)"};
inline constexpr SettingSpec DisableFloatingPoint{"Report", "DisableFloatingPoint", SettingType::Bool, "false", 1,
                                                  "Reports", "Switch off floating-point exceptions"};
inline constexpr SettingSpec TwoLanguage{"Report", "TwoLanguage", SettingType::Bool, "false", 2, "Reports",
                                         "A second report language"};

// The main window.
inline constexpr SettingSpec ScreenWidth{"StartPage", "ScreenWidth", SettingType::Int, "720", 1, "Main window",
                                         "Width at start (pixels)", nullptr, true, 640, 10000};
inline constexpr SettingSpec ScreenHeight{"StartPage", "ScreenHeight", SettingType::Int, "514", 1, "Main window",
                                          "Height at start (pixels)", nullptr, true, 480, 10000};
// The commands a site runs when the main window is shown, activated and
// closed (none).
inline constexpr SettingSpec StartExtOnShow{"StartExt", "OnShow", SettingType::Text, "", 0, "Site commands",
                                            "When the main window is shown"};
inline constexpr SettingSpec StartExtOnActivate{"StartExt", "OnActivate", SettingType::Text, "", 0, "Site commands",
                                                "When the main window is activated"};
inline constexpr SettingSpec StartExtOnClose{"StartExt", "OnClose", SettingType::Text, "", 0, "Site commands",
                                             "When the main window closes"};
// The name of the report plug-in library (none).
inline constexpr SettingSpec PluginName{"DLL", "Name", SettingType::Text, "", 0, "Plug-in", "Library name"};
// The day of the last monthly clean-up, stamped by the program.
inline constexpr SettingSpec LastCleanup{"Backup", "LastCleanup", SettingType::Float, "0", 0, "Backup",
                                         "Last monthly clean-up"};

// Rows the program locates or updates by name at start (hidden): the
// structure version of the database, the date of the last shared-database
// export, whether the medians count as entered, whether the companion
// exports, the one-time upgrade of the statistics catalogue, the backup
// folder and the language of the previous start.
inline constexpr SettingSpec LastStructUpdate{"Startup", "LastStructUpdate", SettingType::Int, "0", 0};
inline constexpr SettingSpec LastExportDate{"Startup", "LastExportDate", SettingType::Float, "0", 0};
inline constexpr SettingSpec MediansAvailable{"Startup", "MediansAvailable", SettingType::Bool, "false", 0};
inline constexpr SettingSpec HarvelStart{"Startup", "Harvel", SettingType::Int, "0", 0};
inline constexpr SettingSpec StatParamsUpgraded{"Startup", "SP2", SettingType::Bool, "false", 0};
inline constexpr SettingSpec BackupDirectory{"Backup", "Directory", SettingType::Text, "", 0};
inline constexpr SettingSpec PreviousLanguage{"Language", "PreviousLanguage", SettingType::Text, "", 0};
// The digest of the restructure statements that last ran on the database,
// written by the start that ran them.
inline constexpr SettingSpec RestructureScript{"Startup", "RestructureScript", SettingType::Text, "", 0, "", "",
                                               nullptr, false, 0, 0, SettingStore::ProgramRow};

// The reminder of the French customer variant: the day of its last start and
// the days between two starts.
inline constexpr SettingSpec LastReminderStart{"OssiraF", "LastReminderStart", SettingType::Float, "0", 0, "", "",
                                               nullptr, false, 0, 0, SettingStore::VariantRow};
inline constexpr SettingSpec ReminderRestart{"OssiraF", "ReminderRestart", SettingType::Int, "0", 0, "", "",
                                             nullptr, false, 0, 0, SettingStore::VariantRow};

// The bounds a measurement or count of the record can have: a typed value
// outside them is refused with the field, its unit and its limits (the range
// rows MinMax/<column>Min and <column>Max that the design's range checks
// name, as the markers' plausible values are). They are what the quantity can
// physically be, not a reference range nor the validity window of a formula
// (the CRL dating formulas hold for 38 to 84 mm; the record keeps any CRL
// measured): the record keeps what was measured. The rows ship hidden and the
// start writes them again (LoadMarkerLimits), so that every installation
// checks the same bounds.
struct MeasurementBound {
    const char* table;  // the record table, as its schema names it
    const char* column;
    ImportRangeSpecs rows;
};
#define OSSIRA5_BOUND(table, column, type, low, high, caption)                                                          \
    MeasurementBound{table, column,                                                                                    \
                     {{"MinMax", column "Min", type, low, 0, "Measurement limits", caption ": lowest"},                 \
                      {"MinMax", column "Max", type, high, 0, "Measurement limits", caption ": highest"}}}
#define OSSIRA5_NT_BOUND(column, caption) OSSIRA5_BOUND("OsPatScan", column, SettingType::Float, "0.5", "20", caption)
#define OSSIRA5_WEEKS_BOUND(table, column, caption) OSSIRA5_BOUND(table, column, SettingType::Int, "0", "45", caption)
#define OSSIRA5_DAYS_BOUND(table, column, caption) OSSIRA5_BOUND(table, column, SettingType::Int, "0", "6", caption)
inline constexpr auto MeasurementBounds = std::to_array<MeasurementBound>({
    // The mother: 20 to 300 kg, the range the settings window allows for the
    // weight limits of the weight correction.
    OSSIRA5_BOUND("OsPatPreg", "Weight", SettingType::Float, "20", "300", "Maternal weight (kg)"),
    OSSIRA5_BOUND("OsPatPreg", "Cigarettes", SettingType::Int, "0", "100", "Cigarettes a day"),
    // A menstrual cycle: no bleeding for 90 days is amenorrhoea, not a cycle
    // (FIGO AUB System 1: Munro et al. 2018, Int J Gynecol Obstet 143:393).
    OSSIRA5_BOUND("OsPatPreg", "CycleLength", SettingType::Int, "14", "90", "Cycle length (days)"),
    OSSIRA5_BOUND("OsPatPreg", "PrevPregnancies", SettingType::Int, "0", "40", "Previous pregnancies"),
    OSSIRA5_BOUND("OsPatient", "NumPreg", SettingType::Int, "0", "40", "Pregnancies"),
    OSSIRA5_BOUND("OsPatient", "NumBirths", SettingType::Int, "0", "40", "Births"),
    // A gestational age: at most 45 weeks, and 0 to 6 days past the weeks.
    OSSIRA5_WEEKS_BOUND("OsPatPreg", "GAWSample", "GA at sampling (weeks)"),
    OSSIRA5_DAYS_BOUND("OsPatPreg", "GADIWSample", "GA at sampling (extra days)"),
    OSSIRA5_BOUND("OsPatScan", "GAScan", SettingType::Int, "0", "315", "GA at the scan (days)"),
    OSSIRA5_WEEKS_BOUND("OsPatScan", "GAWScan", "GA at the scan (weeks)"),
    OSSIRA5_DAYS_BOUND("OsPatScan", "GADIWScan", "GA at the scan (extra days)"),
    OSSIRA5_WEEKS_BOUND("OsPatScan", "GAWScanUsed", "GA at the scan used (weeks)"),
    OSSIRA5_DAYS_BOUND("OsPatScan", "GADIWScanUsed", "GA at the scan used (extra days)"),
    OSSIRA5_WEEKS_BOUND("OsPatScan", "GAWBPDOwnScan", "GA by the own BPD table (weeks)"),
    OSSIRA5_DAYS_BOUND("OsPatScan", "GADIWBPDOwnScan", "GA by the own BPD table (extra days)"),
    OSSIRA5_WEEKS_BOUND("OsPatScan", "GAWCRLOwnScan", "GA by the own CRL table (weeks)"),
    OSSIRA5_DAYS_BOUND("OsPatScan", "GADIWCRLOwnScan", "GA by the own CRL table (extra days)"),
    // Ultrasound lengths in mm, from the smallest an embryo shows to beyond
    // the largest at term: the crown-rump length from 1 mm (6 weeks) to
    // 130 mm (it is measured up to about 14 weeks, 84 mm); the biparietal
    // diameter, about 95 mm at term, up to 130 mm (hydrocephaly); the femur,
    // about 80 mm at term; the abdomen (a diameter or a circumference, about
    // 350 mm at term). The lengths the GA tool dates by start at 0, its "no
    // length": it stores an emptied edit as 0, and what is typed at each key
    // (the 4 of a BPD of 45 mm on its way).
    OSSIRA5_BOUND("OsPatScan", "CRL1", SettingType::Float, "0", "130", "CRL (mm)"),
    OSSIRA5_BOUND("OsPatScan", "CRL2", SettingType::Float, "0", "130", "CRL by the own table (mm)"),
    OSSIRA5_BOUND("OsPatScan", "CRLUsed", SettingType::Float, "0", "130", "CRL used (mm)"),
    OSSIRA5_BOUND("OsPatScan", "BPD1Int", SettingType::Float, "0", "130", "BPD (mm)"),
    OSSIRA5_BOUND("OsPatScan", "BPD2Int", SettingType::Float, "0", "130", "BPD by the own table (mm)"),
    OSSIRA5_BOUND("OsPatScan", "BPD1Out", SettingType::Float, "5", "130", "BPD 1, other (mm)"),
    OSSIRA5_BOUND("OsPatScan", "BPD2Out", SettingType::Float, "5", "130", "BPD 2, other (mm)"),
    OSSIRA5_BOUND("OsPatScan", "Fem1", SettingType::Float, "1", "100", "Femur 1 (mm)"),
    OSSIRA5_BOUND("OsPatScan", "Fem2", SettingType::Float, "1", "100", "Femur 2 (mm)"),
    OSSIRA5_BOUND("OsPatScan", "Abd1", SettingType::Float, "1", "500", "Abdomen 1 (mm)"),
    OSSIRA5_BOUND("OsPatScan", "Abd2", SettingType::Float, "1", "500", "Abdomen 2 (mm)"),
    // The nuchal translucency in mm: below 0.5 mm no fetus of the screening
    // weeks measures; up to 20 mm keeps the largest cystic hygromas.
    OSSIRA5_NT_BOUND("NT1", "NT 1 (mm)"),
    OSSIRA5_NT_BOUND("NT2", "NT 2 (mm)"),
    OSSIRA5_NT_BOUND("NT3", "NT 3 (mm)"),
    OSSIRA5_NT_BOUND("NTMax", "NT (mm)"),
    OSSIRA5_NT_BOUND("NT1_F2", "NT 1, fetus 2 (mm)"),
    OSSIRA5_NT_BOUND("NT2_F2", "NT 2, fetus 2 (mm)"),
    OSSIRA5_NT_BOUND("NT3_F2", "NT 3, fetus 2 (mm)"),
    OSSIRA5_NT_BOUND("NTMax_F2", "NT, fetus 2 (mm)"),
    // The outcome: the week of the delivery, and the birth weight in g from
    // 100 g (a fetus of 16 weeks) to 11000 g, beyond the heaviest newborn
    // recorded (10.2 kg, Aversa 1955: Guinness World Records, "Heaviest
    // birth").
    OSSIRA5_WEEKS_BOUND("OsPatBirth", "DeliveryWeek1", "Delivery week"),
    OSSIRA5_WEEKS_BOUND("OsPatBirth", "DeliveryWeek2", "Delivery week, second child"),
    OSSIRA5_BOUND("OsPatBirth", "DeliveryWt1", SettingType::Int, "100", "11000", "Birth weight (g)"),
    OSSIRA5_BOUND("OsPatBirth", "DeliveryWt2", SettingType::Int, "100", "11000", "Birth weight, second child (g)"),
});
#undef OSSIRA5_BOUND
#undef OSSIRA5_NT_BOUND
#undef OSSIRA5_WEEKS_BOUND
#undef OSSIRA5_DAYS_BOUND

} // namespace cfg

// Every entry above.
std::span<const SettingSpec* const> SettingsCatalog();

// The reader of the entry's type with the entry's names and default.
bool ReadSettingBool(platform::db::Dataset& table, const SettingSpec& s);
qint32 ReadSettingInt(platform::db::Dataset& table, const SettingSpec& s);
double ReadSettingFloat(platform::db::Dataset& table, const SettingSpec& s);
QString ReadSettingText(platform::db::Dataset& table, const SettingSpec& s);

QString SettingSection(const SettingSpec& s);
QString SettingEntry(const SettingSpec& s);

// The support address, or, when none is set, words that say so; for the end
// of a message that asks the user to contact support.
QString SupportAddressText(platform::db::Dataset& config);

// The three letterhead lines and the five of the statistics printout, as set.
std::array<QString, 3> ReadLetterheadLines(platform::db::Dataset& config);
std::array<QString, 5> ReadStatisticsLetterhead(platform::db::Dataset& config);

} // namespace ossira5
