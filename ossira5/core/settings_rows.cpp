/*
 * Pairs stored settings, named by section and entry, with the TConfig member they fill, the type
 * they are read as and the value used when the row is missing. The rows sit in constant tables
 * split by load order: LoadSettings reads one group, derives values from it and goes on to the
 * next, so moving a row to another table changes what those derivations see. The loader walks a
 * table as a span and gives each row to LoadSettingRow, which reads the value and assigns it
 * through the row's field function. No state is kept here; the record to fill is passed in.
 */
#include "settings_rows.h"

#include "config.h"

namespace ossira5 {

namespace {

// Makes a function that returns a reference to one member of whatever record it is given, so a row
// can name its target without being tied to the global Settings. The path may go through nested
// structs and array elements, as in Units.Weight or Report.Foot[0]. The reference in the return
// type is essential: by value, an assignment would reach a temporary copy and not the record.
#define FIELD(path) [](TConfig& c) -> auto& { return c.path; }

// The helpers from here to Text differ in the setting type they put into the row's variant, and
// that type alone decides how LoadSettingRow reads the row. The helper therefore has to suit both
// the member and the form of the stored value.
constexpr SettingRow Flag(const char* s, const char* e, SettingField<bool> f, bool d) { return {s, e, BoolSetting{f, d}}; }
constexpr SettingRow Int(const char* s, const char* e, SettingField<qint32> f, qint32 d) { return {s, e, IntSetting{f, d}}; }
// The default is a qint32 because the value is read as an integer and narrowed only on assignment.
// The narrowing keeps the low eight bits without a range check: a stored 255 stays 255, 256
// becomes 0 and -1 becomes 255.
constexpr SettingRow Byte(const char* s, const char* e, SettingField<quint8> f, qint32 d) { return {s, e, ByteSetting{f, d}}; }
constexpr SettingRow Real(const char* s, const char* e, SettingField<double> f, double d) { return {s, e, DoubleSetting{f, d}}; }
// Read in double precision and then rounded to float, so the member can differ slightly from the
// stored number: 365.2425 becomes about 365.242493. Compare such a member with a tolerance, not
// with the double literal.
constexpr SettingRow Single(const char* s, const char* e, SettingField<float> f, double d) { return {s, e, SingleSetting{f, d}}; }
// The row keeps only the pointer to the default text, which must stay valid as long as the table;
// string literals do. The text is taken as UTF-8 when the row is loaded.
constexpr SettingRow Text(const char* s, const char* e, SettingField<QString> f, const char* d) { return {s, e, StringSetting{f, d}}; }
// A row a new database ships with another value than the reader's default.
constexpr SettingRow Ships(SettingRow row, const char* value) {
    // Kept as text whatever the row's type, so flags are spelled "true" or "false" and numbers as
    // digits. LoadSettingRow does not look at it: if the 1st Trimester/FB row is missing, Trim1FB
    // loads as false although the shipped value is "true".
    row.shipped = value;
    return row;
}

// Has to be loaded first, because the marker switches and the GAMinMax bounds are the input of the
// overall gestational-age window. With the reader's defaults AFP, Inh, HCG and FB of the 2nd
// trimester are on, giving days 98 to 160 and so record-count weeks 14 to 22. With the shipped
// switches the 1st-trimester markers lower the start to day 56, week 8. By default those markers
// end on day 97, the day before StartSecondTrim. Entry names are passed on exactly as written,
// including the two blanks in "Prefer  HCG".
constexpr SettingRow kBeforeGAWindow[] = {
    Int("MinMax", "MinAge", FIELD(MinAge), 12),
    Int("MinMax", "MaxAge", FIELD(MaxAge), 55),
    Int("MinMax", "MinAgeWarning", FIELD(MinAgeWarning), 17),
    Int("MinMax", "MaxAgeWarning", FIELD(MaxAgeWarning), 50),
    Int("MinMax", "MinWeight", FIELD(MinWeight), 40),
    Int("MinMax", "MaxWeight", FIELD(MaxWeight), 130),
    Int("MinMax", "MinWeightWarning", FIELD(MinWeightWarning), 30),
    Int("MinMax", "MaxWeightWarning", FIELD(MaxWeightWarning), 200),
    Int("MinMax", "MaxFetuses", FIELD(MaxFetuses), 3),
    Int("MinMax", "MaxFetusesWarning", FIELD(MaxFetusesWarning), 2),
    Int("MinMax", "MinFetuses", FIELD(MinFetuses), 1),
    Text("FontANDColors", "Color1printout", FIELD(FontsAndColors.Color1printout), "$00AEFFFF"),
    Text("FontANDColors", "Color2printout", FIELD(FontsAndColors.Color2printout), "$0000FBFB"),
    Int("Used Markers", "Protocol", FIELD(Protocol), 40101),
    Ships(Flag("1st Trimester", "FB", FIELD(Trim1FB), false), "true"),
    Flag("1st Trimester", "HCG", FIELD(Trim1HCG), false),
    Ships(Flag("1st Trimester", "NT", FIELD(Trim1NT), false), "true"),
    Ships(Flag("1st Trimester", "PAPP", FIELD(Trim1PAPP), false), "true"),
    Flag("2nd Trimester", "AFP", FIELD(Trim2AFP), true),
    Flag("2nd Trimester", "Inh", FIELD(Trim2Inh), true),
    Flag("2nd Trimester", "HCG", FIELD(Trim2HCG), true),
    Ships(Flag("2nd Trimester", "uE3", FIELD(Trim2uE3), false), "true"),
    Ships(Flag("2nd Trimester", "FB", FIELD(Trim2FB), true), "false"),
    Flag("2nd Trimester", "Prefer  HCG", FIELD(PreferHCG), true),
    Text("Units", "Weight", FIELD(Units.Weight), "kg"),
    Single("Units", "GregorianYear", FIELD(Units.GregorianYear), 365.2425),
    Int("Units", "PregLength", FIELD(Units.PregLength), 280),
    Text("DisplayFormats", "AFP", FIELD(DisplayFormats.AFP), "0.00"),
    Text("DisplayFormats", "Inh", FIELD(DisplayFormats.Inh), "0.00"),
    Text("DisplayFormats", "HCG", FIELD(DisplayFormats.HCG), "0"),
    Text("DisplayFormats", "FB 1st", FIELD(DisplayFormats.FB1st), "0.00"),
    Text("DisplayFormats", "FB 2nd", FIELD(DisplayFormats.FB2nd), "0.00"),
    Text("DisplayFormats", "PAPP", FIELD(DisplayFormats.PAPP), "0.00"),
    Text("DisplayFormats", "uE3", FIELD(DisplayFormats.uE3), "0.00"),
    Int("Language", "Offset", FIELD(Language.Offset), 12000),
    Int("Language", "Report", FIELD(Language.Report), 0),
    Text("Language", "Yes", FIELD(Language.Yes), "Y"),
    Text("Language", "No", FIELD(Language.No), "N"),
    Text("Language", "DontKnow", FIELD(Language.DontKnow), "?"),
    Text("Language", "Language", FIELD(Language.Language), ""),
    Text("Language", "FontName", FIELD(Language.FontName), "MS Sans Serif"),
    Int("Language", "FontSize", FIELD(Language.FontSize), 8),
    Byte("Language", "FontCharSet", FIELD(Language.FontCharSet), 1),
    Int("Language", "Specialversion", FIELD(Language.Specialversion), 0),
    Int("Cut Off", "T21", FIELD(CutOffT21), 250),
    Int("Cut Off", "T18", FIELD(CutOffT18), 100),
    Int("Cut Off", "NTDRiskCO", FIELD(NTDRiskCO), 50),
    Real("Cut Off", "NTDMoMCO", FIELD(NTDMoMCO), 2.5),
    Real("Cut Off", "NTDWarning", FIELD(NTDWarning), 2.0),
    Real("Cut Off", "AFPMax", FIELD(CutOffAFPMax), 2.5),
    Real("Cut Off", "AFPMin", FIELD(CutOffAFPMin), 0.4),
    Real("Cut Off", "InhMax", FIELD(CutOffInhMax), 2.5),
    Real("Cut Off", "InhMin", FIELD(CutOffInhMin), 0.4),
    Real("Cut Off", "HCGMax", FIELD(CutOffHCGMax), 2.5),
    Real("Cut Off", "HCGMin", FIELD(CutOffHCGMin), 0.4),
    Real("Cut Off", "FBMax", FIELD(CutOffFBMax), 2.5),
    Real("Cut Off", "FBMin", FIELD(CutOffFBMin), 0.4),
    Real("Cut Off", "UE3Max", FIELD(CutOffUE3Max), 2.5),
    Real("Cut Off", "UE3Min", FIELD(CutOffUE3Min), 0.4),
    Real("Cut Off", "PAPPMax", FIELD(CutOffPAPPMax), 2.5),
    Real("Cut Off", "PAPPMin", FIELD(CutOffPAPPMin), 0.4),
    Int("Cut Off", "T21MinRisk", FIELD(T21MinRisk), 10000),
    Int("Cut Off", "T21MaxRisk", FIELD(T21MaxRisk), 50),
    Int("Cut Off", "T18MinRisk", FIELD(T18MinRisk), 10000),
    Int("Cut Off", "T18MaxRisk", FIELD(T18MaxRisk), 50),
    Int("Cut Off", "NTDMinRisk", FIELD(NTDMinRisk), 10000),
    Int("Cut Off", "NTDMaxRisk", FIELD(NTDMaxRisk), 50),
    Int("Cut Off", "T21MaxRiskMax", FIELD(T21MaxRiskMax), 100),
    Int("Cut Off", "T21MaxRiskMin", FIELD(T21MaxRiskMin), 5),
    Int("Cut Off", "T21MinRiskMax", FIELD(T21MinRiskMax), 50000),
    Int("Cut Off", "T21MinRiskMin", FIELD(T21MinRiskMin), 5000),
    Int("Cut Off", "T18MaxRiskMax", FIELD(T18MaxRiskMax), 100),
    Int("Cut Off", "T18MaxRiskMin", FIELD(T18MaxRiskMin), 5),
    Int("Cut Off", "T18MinRiskMax", FIELD(T18MinRiskMax), 50000),
    Int("Cut Off", "T18MinRiskMin", FIELD(T18MinRiskMin), 5000),
    Int("Cut Off", "NTDMaxRiskMax", FIELD(NTDMaxRiskMax), 100),
    Int("Cut Off", "NTDMaxRiskMin", FIELD(NTDMaxRiskMin), 5),
    Int("Cut Off", "NTDMinRiskMax", FIELD(NTDMinRiskMax), 50000),
    Int("Cut Off", "NTDMinRiskMin", FIELD(NTDMinRiskMin), 5000),
    Int("RiskDate", "StartSecondTrim", FIELD(StartSecondTrim), 98),
    Int("Cut Off", "T21OverallAgeRisk", FIELD(T21OverallAgeRisk), 600),
    Flag("StartPage", "ShowHCG", FIELD(StartPage.ShowHCG), true),
    Flag("StartPage", "ShowFBHCG", FIELD(StartPage.ShowFBHCG), true),
    Flag("StartPage", "Year4digits", FIELD(StartPage.Year4digits), true),
    Flag("StartPage", "AskForListUpdate", FIELD(StartPage.AskForListUpdate), false),
    Int("GAMinMax", "AFP Max", FIELD(GAMaxAFP), 126),
    Int("GAMinMax", "AFP Max NTD", FIELD(GAMaxAFPNTD), 126),
    Int("GAMinMax", "AFP Min", FIELD(GAMinAFP), 98),
    Int("GAMinMax", "AFP Min NTD", FIELD(GAMinAFPNTD), 105),
    Int("GAMinMax", "Inh Max", FIELD(GAMaxInh), 160),
    Int("GAMinMax", "Inh Min", FIELD(GAMinInh), 98),
    Int("GAMinMax", "FB Max 1st", FIELD(GAMaxFB1st), 97),
    Int("GAMinMax", "FB Min 1st", FIELD(GAMinFB1st), 56),
    Int("GAMinMax", "FB Max 2nd", FIELD(GAMaxFB2nd), 126),
    Int("GAMinMax", "FB Min 2nd", FIELD(GAMinFB2nd), 98),
    Int("GAMinMax", "HCG Max", FIELD(GAMaxHCG), 126),
    Int("GAMinMax", "HCG Min", FIELD(GAMinHCG), 98),
    Int("GAMinMax", "uE3 Max", FIELD(GAMaxuE3), 126),
    Int("GAMinMax", "uE3 Min", FIELD(GAMinuE3), 98),
    Int("GAMinMax", "NT Max", FIELD(GAMaxNT), 97),
    Int("GAMinMax", "NT Min", FIELD(GAMinNT), 56),
    Int("GAMinMax", "PAPP Max", FIELD(GAMaxPAPP), 97),
    Int("GAMinMax", "PAPP Min", FIELD(GAMinPAPP), 56),
    Int("GAMinMax", "Scan Min", FIELD(GAMinScan), 42),
    Int("GAMinMax", "Scan Max", FIELD(GAMaxScan), 140),
};

// Loaded after the overall window is computed and before the marker limits, so these bounds are
// already in the record when LoadMarkerLimits calls the median evaluation it was given. The
// likelihood-ratio defaults are reciprocal pairs, 0.05 with 20 and 0.02 with 50, and so limit a
// ratio equally in both directions. The MoM pairs need not be: AFP runs from 0.3 to 3.0. The T18
// rows are separate settings and do not follow a change of the general ones; the default AFP
// maximum is 2.0 there against 3.0.
constexpr SettingRow kTruncation[] = {
    Real("LRTruncation", "T21 Min", FIELD(LRTruncT21Min), 0.05),
    Real("LRTruncation", "T21 Max", FIELD(LRTruncT21Max), 20.0),
    Real("LRTruncation", "T18 Min", FIELD(LRTruncT18Min), 0.05),
    Real("LRTruncation", "T18 Max", FIELD(LRTruncT18Max), 20.0),
    Real("LRTruncation", "NTD Min", FIELD(LRTruncNTDMin), 0.02),
    Real("LRTruncation", "NTD Max", FIELD(LRTruncNTDMax), 50.0),
    Real("MoMTruncation", "AFPMax", FIELD(MoMTruncAFPMax), 3.0),
    Real("MoMTruncation", "AFPMin", FIELD(MoMTruncAFPMin), 0.3),
    Real("MoMTruncation", "HCGMax", FIELD(MoMTruncHCGMax), 5.0),
    Real("MoMTruncation", "HCGMin", FIELD(MoMTruncHCGMin), 0.2),
    Real("MoMTruncation", "FB1stMax", FIELD(MoMTruncFB1stMax), 4.0),
    Real("MoMTruncation", "FB1stMin", FIELD(MoMTruncFB1stMin), 0.33),
    Real("MoMTruncation", "FB2ndMax", FIELD(MoMTruncFB2ndMax), 5.0),
    Real("MoMTruncation", "FB2ndMin", FIELD(MoMTruncFB2ndMin), 0.2),
    Real("MoMTruncation", "PAPPMax", FIELD(MoMTruncPAPPMax), 2.0),
    Real("MoMTruncation", "PAPPMin", FIELD(MoMTruncPAPPMin), 0.2),
    Real("MoMTruncation", "UE3Max", FIELD(MoMTruncUE3Max), 2.5),
    Real("MoMTruncation", "UE3Min", FIELD(MoMTruncUE3Min), 0.4),
    Real("MoMTruncation", "NTMax", FIELD(MoMTruncNTMax), 10.0),
    Real("MoMTruncation", "NTMin", FIELD(MoMTruncNTMin), 0.000001),
    Real("MoMTruncation", "AFPMaxT18", FIELD(MoMTruncAFPMaxT18), 2.0),
    Real("MoMTruncation", "AFPMinT18", FIELD(MoMTruncAFPMinT18), 0.33),
    Real("MoMTruncation", "InhMaxT18", FIELD(MoMTruncInhMaxT18), 3.0),
    Real("MoMTruncation", "InhMinT18", FIELD(MoMTruncInhMinT18), 0.1),
    Real("MoMTruncation", "HCGMaxT18", FIELD(MoMTruncHCGMaxT18), 2.5),
    Real("MoMTruncation", "HCGMinT18", FIELD(MoMTruncHCGMinT18), 0.2),
    Real("MoMTruncation", "UE3MaxT18", FIELD(MoMTruncUE3MaxT18), 1.5),
    Real("MoMTruncation", "UE3MinT18", FIELD(MoMTruncUE3MinT18), 0.4),
    Real("MoMTruncation", "FBMaxT181st", FIELD(MoMTruncFBMaxT181st), 3.0),
    Real("MoMTruncation", "FBMinT181st", FIELD(MoMTruncFBMinT181st), 0.1),
    Real("MoMTruncation", "FBMaxT182nd", FIELD(MoMTruncFBMaxT182nd), 3.0),
    Real("MoMTruncation", "FBMinT182nd", FIELD(MoMTruncFBMinT182nd), 0.1),
    Real("MoMTruncation", "PAPPMaxT18", FIELD(MoMTruncPAPPMaxT18), 3.0),
    Real("MoMTruncation", "PAPPMinT18", FIELD(MoMTruncPAPPMinT18), 0.1),
    Real("MoMTruncation", "NTMaxT18", FIELD(MoMTruncNTMaxT18), 3.0),
    Real("MoMTruncation", "NTMinT18", FIELD(MoMTruncNTMinT18), 0.1),
    Real("MoMTruncation", "InhMax", FIELD(MoMTruncInhMax), 2.5),
    Real("MoMTruncation", "InhMin", FIELD(MoMTruncInhMin), 0.7),
};

// The ActMedian marker rows name the same sections and entries as the list rows in kMarkerUnits:
// one stored value is read there as a list id and here as a flag, so a change to it reaches both
// members. Setting a list to -1 for a switched-off marker happens in the record only and does not
// alter the flag read here. The default percentile bands join without gap or overlap, 1 to 39, 40
// to 60 and 61 to 99; keep that in mind when changing one edge.
constexpr SettingRow kAfterMarkerLimits[] = {
    Flag("ActMedian", "AFP", FIELD(MedianAppliedAFP), false),
    Flag("ActMedian", "Inh", FIELD(MedianAppliedInh), false),
    Flag("ActMedian", "FB1st", FIELD(MedianAppliedFB1st), false),
    Flag("ActMedian", "FB2nd", FIELD(MedianAppliedFB2nd), false),
    Flag("ActMedian", "HCG", FIELD(MedianAppliedHCG), false),
    Flag("ActMedian", "PAPP", FIELD(MedianAppliedPAPP), false),
    Flag("ActMedian", "uE3", FIELD(MedianApplieduE3), false),
    Int("ActMedian", "DefaultRace", FIELD(DefaultRace), 5),
    Int("ActMedian", "NTDefaultMedian", FIELD(NTDefaultMedian), 1),
    Int("ActWeightRegr", "AFP", FIELD(WeightRegrListAFP), 1),
    Int("ActWeightRegr", "Inh", FIELD(WeightRegrListInh), 1),
    Int("ActWeightRegr", "FB1st", FIELD(WeightRegrListFB1st), 1),
    Int("ActWeightRegr", "FB2nd", FIELD(WeightRegrListFB2nd), 1),
    Int("ActWeightRegr", "HCG", FIELD(WeightRegrListHCG), 1),
    Int("ActWeightRegr", "PAPP", FIELD(WeightRegrListPAPP), 1),
    Int("ActWeightRegr", "uE3", FIELD(WeightRegrListuE3), 1),
    Int("Security", "EditAfterPrintLevel", FIELD(EditAfterPrintLevel), 1),
    Flag("Security", "TwinWarning", FIELD(TwinWarning), true),
    Int("MedianCalc", "MinLowPercentile", FIELD(MinLowPercentile), 1),
    Int("MedianCalc", "MaxLowPercentile", FIELD(MaxLowPercentile), 39),
    Int("MedianCalc", "MinMidPercentile", FIELD(MinMidPercentile), 40),
    Int("MedianCalc", "MaxMidPercentile", FIELD(MaxMidPercentile), 60),
    Int("MedianCalc", "MinHighPercentile", FIELD(MinHighPercentile), 61),
    Int("MedianCalc", "MaxHighPercentile", FIELD(MaxHighPercentile), 99),
};

// The last group, read after the weekly record counts. The foot rows fill Report.Foot by position,
// and indexes 0 to 12 use up its thirteen elements, so another foot row needs a larger array
// first; the index is not checked at run time. The design names default to empty and get a name
// only from the stored row. In the French texts the threshold 1/250 is plain wording: it matches
// the default of Cut Off/T21 but does not change with that setting. These texts hold accented
// letters, so the source must stay UTF-8.
constexpr SettingRow kAfterMinRecords[] = {
    Int("MedianCalc", "MinRecordsWeight", FIELD(MinRecordsWeight), 200),
    Flag("RiskDate", "Delivery 1st", FIELD(DeliveryRisk1st), false),
    Flag("RiskDate", "Delivery 2nd", FIELD(DeliveryRisk2nd), true),
    Flag("RiskDate", "SimpleAdjustment", FIELD(SimpleAdjustment), false),
    Text("Report", "ReportName", FIELD(Report.ReportName), ""),
    Flag("Report", "Preview", FIELD(Report.Preview), true),
    Ships(Text("Report", "DesignTriple", FIELD(Report.DesignTriple), ""), "Standard Triple"),
    Ships(Text("Report", "DesignTripleNT", FIELD(Report.DesignTripleNT), ""), "Standard Triple NT"),
    Ships(Text("Report", "DesignDouble", FIELD(Report.DesignDouble), ""), "Standard Double"),
    Ships(Text("Report", "DesignDoubleNT", FIELD(Report.DesignDoubleNT), ""), "Standard Double NT"),
    Ships(Text("Report", "DesignQuadruple", FIELD(Report.DesignQuadruple), ""), "Standard Quadruple"),
    Ships(Text("Report", "DesignQuadrupleNT", FIELD(Report.DesignQuadrupleNT), ""), "Standard Quadruple NT"),
    Text("Report", "DesignExternal", FIELD(Report.DesignExternal), ""),
    Real("Report", "foot combined risk", FIELD(Report.Foot[0]), 0.25),
    Real("Report", "foot double 3_5", FIELD(Report.Foot[1]), 0.25),
    Real("Report", "foot double A4letter", FIELD(Report.Foot[2]), 0.25),
    Real("Report", "foot double logo", FIELD(Report.Foot[3]), 0.25),
    Real("Report", "foot double nt A4letter", FIELD(Report.Foot[4]), 0.25),
    Real("Report", "foot triple 3_5", FIELD(Report.Foot[5]), 0.25),
    Real("Report", "foot triple A4letter", FIELD(Report.Foot[6]), 0.25),
    Real("Report", "foot triple default", FIELD(Report.Foot[7]), 0.25),
    Real("Report", "foot triple logo", FIELD(Report.Foot[8]), 0.25),
    Real("Report", "foot triple nt", FIELD(Report.Foot[9]), 0.25),
    Real("Report", "foot triple nt A4let", FIELD(Report.Foot[10]), 0.25),
    Real("Report", "foot Quadruple default", FIELD(Report.Foot[11]), 0.25),
    Real("Report", "foot Quadruple NT default", FIELD(Report.Foot[12]), 0.25),
    Text("OssiraF", "ReportT21HighRisk", FIELD(OssiraF.ReportT21HighRisk), "Risque SUPERIEUR au seuil de 1/250 (caryotype foetal biologiquement indiqué)."),
    Text("OssiraF", "ReportT21LowRisk", FIELD(OssiraF.ReportT21LowRisk), "Risque INFERIEUR au seuil de 1/250 (pas d´indication biologique de caryotype foetal)."),
    Text("OssiraF", "ReportAFPLowHCGLow", FIELD(OssiraF.ReportAFPLowHCGLow), "* A noter: valeur de l´AFP faible, valeur de l´hCG faible (résultat vérifié)."),
    Text("OssiraF", "ReportAFPLowHCGHigh", FIELD(OssiraF.ReportAFPLowHCGHigh), "* A noter: valeur de l´AFP faible, valeur de l´hCG accru (résultat vérifié)."),
    Text("OssiraF", "ReportAFPHighHCGLow", FIELD(OssiraF.ReportAFPHighHCGLow), "* A noter: valeur de l´AFP accru, valeur de l´hCG faible (résultat vérifié)."),
    Text("OssiraF", "ReportAFPHighHCGHigh", FIELD(OssiraF.ReportAFPHighHCGHigh), "* A noter: valeur de l´AFP accru, valeur de l´hCG accru (résultat vérifié)."),
    Text("OssiraF", "ReportAFPLow", FIELD(OssiraF.ReportAFPLow), "* A noter: valeur de l´AFP faible (résultat vérifié)."),
    Text("OssiraF", "ReportAFPHigh", FIELD(OssiraF.ReportAFPHigh), "* A noter: valeur de l´AFP accru (résultat vérifié)."),
    Text("OssiraF", "ReportHCGLow", FIELD(OssiraF.ReportHCGLow), "* A noter: valeur de l´HCG faible (résultat vérifié)."),
    Text("OssiraF", "ReportHCGHigh", FIELD(OssiraF.ReportHCGHigh), "* A noter: valeur de l´HCG accru (résultat vérifié)."),
    Text("OssiraF", "ReportAFPHCGNormal", FIELD(OssiraF.ReportAFPHCGNormal), ""),
};

// Read by LoadMarkerUnits, on its own or as the first step of LoadMarkerLimits. Rereading the list
// ids there restores those of markers switched on again, before the lists of switched-off markers
// are set to -1; LoadMarkerUnits alone leaves the stored ids in place. The default -1 means no
// list in force, so a missing row never picks a list by accident. Default and shipped units can
// differ in scale: FB falls back to IU/mL but ships as IU/L, a factor of 1000, so a missing row
// changes how a value is labelled.
constexpr SettingRow kMarkerUnits[] = {
    Text("Units", "AFP", FIELD(Units.AFP), "ng/ml"),
    Text("Units", "Inh", FIELD(Units.Inh), "ng/ml"),
    Text("Units", "HCG", FIELD(Units.HCG), "mIU/mL"),
    Ships(Text("Units", "FB 1st", FIELD(Units.FB1st), "IU/mL"), "IU/L"),
    Ships(Text("Units", "FB 2nd", FIELD(Units.FB2nd), "IU/mL"), "IU/L"),
    Ships(Text("Units", "PAPP", FIELD(Units.PAPP), "ng/mL"), "IU/L"),
    Text("Units", "uE3", FIELD(Units.uE3), "ng/mL"),
    Ships(Int("ActMedian", "AFP", FIELD(MedianListAFP), -1), "1"),
    Ships(Int("ActMedian", "Inh", FIELD(MedianListInh), -1), "1"),
    Ships(Int("ActMedian", "FB1st", FIELD(MedianListFB1st), -1), "1"),
    Int("ActMedian", "FB2nd", FIELD(MedianListFB2nd), -1),
    Ships(Int("ActMedian", "HCG", FIELD(MedianListHCG), -1), "1"),
    Ships(Int("ActMedian", "uE3", FIELD(MedianListuE3), -1), "1"),
    Ships(Int("ActMedian", "PAPP", FIELD(MedianListPAPP), -1), "1"),
};

#undef FIELD

} // namespace

// The week is written without padding, so week 5 gives "MinRecord5" and week 14 "MinRecord14". No
// range is checked here; loadMinRecords asks only for weeks that have a slot.
QString MinRecordEntry(int week) { return QStringLiteral("MinRecord%1").arg(week); }

// The accessors return views of the constant tables, not copies. The tables last for the whole
// run, so a span may be kept, and its rows cannot be changed through it.
std::span<const SettingRow> SettingsBeforeGAWindow() { return kBeforeGAWindow; }
std::span<const SettingRow> SettingsTruncation() { return kTruncation; }
std::span<const SettingRow> SettingsAfterMarkerLimits() { return kAfterMarkerLimits; }
std::span<const SettingRow> SettingsAfterMinRecords() { return kAfterMinRecords; }
// Kept apart from the start-up groups so that units and list ids can be read again without
// reloading the other settings.
std::span<const SettingRow> MarkerUnitSettings() { return kMarkerUnits; }

// Reads one row and assigns the result to its member in the given record. An error from the table
// is not caught: members of earlier rows then keep their new values, and this one and those of
// later rows keep what they had. Loading a row again simply overwrites the member.
void LoadSettingRow(platform::db::Dataset& table, const SettingRow& row, TConfig& config) {
    const QString section = QString::fromUtf8(row.section);
    const QString entry = QString::fromUtf8(row.entry);
    // The lambda is compiled once for each setting type the variant can hold, and the type in the
    // row picks the version that runs.
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // The test has to be if constexpr: branches for other types are dropped at compile
            // time, and with a plain if they would have to compile as well, such as a QString
            // assigned to a bool member. The last branch has no test and takes whatever is left,
            // today the text rows, so a new setting type needs its own branch above it.
            if constexpr (std::is_same_v<T, BoolSetting>)
                t.field(config) = ReadConfigBool(table, section, entry, t.defaultValue);
            else if constexpr (std::is_same_v<T, IntSetting>)
                t.field(config) = ReadConfigInt(table, section, entry, t.defaultValue);
            else if constexpr (std::is_same_v<T, ByteSetting>)
                t.field(config) = static_cast<quint8>(ReadConfigInt(table, section, entry, t.defaultValue));
            else if constexpr (std::is_same_v<T, DoubleSetting>)
                t.field(config) = ReadConfigFloat(table, section, entry, t.defaultValue);
            else if constexpr (std::is_same_v<T, SingleSetting>)
                t.field(config) = static_cast<float>(ReadConfigFloat(table, section, entry, t.defaultValue));
            else
                t.field(config) = ReadConfigString(table, section, entry, QString::fromUtf8(t.defaultValue));
        },
        row.target);
}

} // namespace ossira5
