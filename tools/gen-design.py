#!/usr/bin/env python3
"""Writes the default screen design of the main window:
database/data/Fields.csv, Panels.csv and MenuItems.csv.

Run from anywhere: tools/gen-design.py [--check]. The record tables' columns
come from database/schema/*.tbl, the protocols from database/data/OsProtocols.csv
(rows with Available true), the caption text ids from ossira5/lang/eng.txt: a
caption whose English text is already there takes that id, any other gets the
next free id from CAPTION_ID_BASE and is listed on stdout as "id=text" for the
language files (append them, then run again: the output is then stable).
--check writes nothing and fails when a CSV would change.

Layout (window 720 x 514; a tab sheet's client area is taken as 700 x 370):
- Patient tab: five input panels of 5 x 2 cells on the left (patient,
  examination, ultrasound, markers, risk factors) and the risk panel on the
  right; the panels 1 to 5 have the "..." button of the more-data page of the
  same number.
- Details tab: one client-aligned panel below the fixed name strip.
- Further tab sheets (design rows of type 12): examination (keys and
  bookkeeping), personal data, ultrasound, markers (one column per marker),
  risk details, outcome. Their controls are
  built on a hidden holder panel and moved onto the sheet by the re-parenting
  pass, with their caption labels.
A cell is 116 x 37 (112 on the input panels of the Patient tab, 92 on its marker
panel): the caption label at the top, the control 13 pixels below; a caption
has at most one character for every 7 pixels of its cell.
"""
import csv
import io
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(TOP, "database", "schema")
DATA = os.path.join(TOP, "database", "data")
ENG = os.path.join(TOP, "ossira5", "lang", "eng.txt")
CAPTION_ID_BASE = 610001

# Record tables in the order their columns are laid out, with the data-module
# data source that DataSourceByName gives for them and a short name for
# controls of a column that more than one table has.
TABLES = [
    ("OsPatient", "SrcPat", "Pat"),
    ("OsPatPreg", "SrcPatPreg", "Preg"),
    ("OsPatScan", "SrcPatScan", "Scan"),
    ("OsPatMark", "SrcPatMark", "Mark"),
    ("OsPatRisks", "SrcPatRisk", "Risk"),
    ("OsPatBirth", "SrcPatBirth", "Birth"),
    ("OspatMisc", "srcPatMisc", "Misc"),
]
SOURCE = {t: s for t, s, _ in TABLES}
SHORT = {t: k for t, _, k in TABLES}

# Control types.
EDIT, LOOKUP, DATE, CHECK, RISK, LABEL, MEMO, TABSHEET = 1, 2, 3, 4, 5, 6, 7, 12

CW, CH = 116, 37          # cell
CHAR_W = 7                # average width of a caption character (8 to 9 point sans serif)
CANVAS_W, CANVAS_H = 700, 370
LABEL_DY, CTRL_DY, CTRL_H = 2, 15, 21

MARKERS = [  # schema order; (value column, caption, digit of Number counted from the millions)
    ("AFP", "AFP", 0), ("HCG", "hCG", 1), ("FB", "fb-hCG", 4),
    ("PAPP", "PAPP-A", 3), ("UE3", "uE3", 2), ("Inh", "Inhibin A", 5),
]
SHORT_MARKER = {"Inh": "Inh. A"}  # in the captions of its other columns
# The ten columns of a marker family, by the marker's value column.
def family(m):
    kit = {"PAPP": "PAPPA"}.get(m, m)
    lists = {"PAPP": "PAPPA"}.get(m, m)
    date = {"UE3": "uE3"}.get(m, m)
    return [m, date + "Date", m + "Median", m + "MoM", m + "CorrMoM", m + "Kit_ID",
            "KitName" + kit, "KitNum" + kit, lists + "MedianList", lists + "WeightList"]
FAMILY_CAPTIONS = ["%s", "%s date", "%s median", "%s MoM", "%s corr. MoM", "%s kit id",
                   "%s kit name", "%s kit no.", "%s med. list", "%s wt. list"]

# Lookup lists: table, key column, shown column.
YESNO = ("OsYesNo", "YesNo_ID", "Description")
LOOKUPS = {
    ("OsPatient", "Race_ID"): ("OsOrigin", "Race_ID", "Race"),
    ("OsPatPreg", "GAMethod_ID"): ("OsGamethod", "GAMethod_ID", "GAMethod"),
    ("OsPatPreg", "Refer1_ID"): ("OsRefer", "Refer_ID", "DoctorCode"),
    ("OsPatPreg", "Refer2_ID"): ("OsRefer", "Refer_ID", "DoctorCode"),
    ("OsPatScan", "Ultrasoner_ID"): ("OsRefer", "Refer_ID", "DoctorCode"),
    ("OsPatScan", "ID_NTMedian"): ("OsNTMedians", "ID", "Identification"),
    ("OsPatScan", "Nasal1"): ("OsNasal", "ID", "Name"),
    ("OsPatScan", "Nasal2"): ("OsNasal", "ID", "Name"),
    ("OsPatBirth", "DeliverySex1"): ("OsGender", "Gender_ID", "Description"),
    ("OsPatBirth", "DeliverySex2"): ("OsGender", "Gender_ID", "Description"),
    ("OsPatBirth", "Caryotype_ID"): ("OsKaryotype", "Caryotype_ID", "Description"),
    ("OsPatBirth", "OutcomeCaryotype_ID"): ("OsKaryotype", "Caryotype_ID", "Description"),
    ("OsPatBirth", "AmnioDetail_ID"): ("OsAmniocentesis", "AmnioDetail_ID", "Description"),
}
for c in ["PrevMiscarr", "PrevT21", "PrevNTD", "PrevT18", "PrevOthers", "Smoking", "IVF", "Diabetes", "OvStim"]:
    LOOKUPS[("OsPatPreg", c)] = YESNO

# Field-exit level of each input whose change alters a computed value:
# 1 GA typed as weeks/days, 2 a date that an ultrasound or pregnancy GA method
# dates from (the GA is worked out again for the record's method), 3 the CRL
# used, 4 the date of the scan used, 6 everything the ages, medians, MoMs,
# corrected MoMs, NT MoM and risks read, 7 a MoM typed by hand.
LEVELS = {
    ("OsPatient", "DOB"): 6, ("OsPatient", "Race_ID"): 6,
    ("OsPatPreg", "SampleDate"): 2, ("OsPatPreg", "LMP"): 2, ("OsPatPreg", "ConceptionDate"): 2,
    ("OsPatPreg", "EDD"): 2,
    ("OsPatPreg", "GAWSample"): 1, ("OsPatPreg", "GADIWSample"): 1,
    ("OsPatScan", "ScanDate"): 2, ("OsPatScan", "BPDDate"): 2, ("OsPatScan", "CRLDate"): 2,
    ("OsPatScan", "BPDDateOwn"): 2, ("OsPatScan", "CRLDateOwn"): 2,
    ("OsPatScan", "CRLUsed"): 3, ("OsPatScan", "ScanDateUsed"): 4,
}
for c in ["Weight", "Fetuses", "Cigarettes", "CycleLength", "Smoking", "IVF", "Diabetes", "PrevT21", "PrevT18"]:
    LEVELS[("OsPatPreg", c)] = 6
for c in ["GAWScan", "GADIWScan", "BPD1Int", "CRL1", "GAWBPDOwnScan", "GADIWBPDOwnScan", "GAWCRLOwnScan",
          "GADIWCRLOwnScan", "NTMax", "NTMax_F2", "NTCorrMoM_F2", "Ultrasoner_ID", "ID_NTMedian", "Nasal1"]:
    LEVELS[("OsPatScan", c)] = 6
for m, _, _ in MARKERS:
    f = family(m)
    LEVELS[("OsPatMark", f[0])] = 6      # value
    LEVELS[("OsPatMark", f[3])] = 7      # MoM typed by hand
    LEVELS[("OsPatMark", f[8])] = 6      # median list
    LEVELS[("OsPatMark", f[9])] = 6      # weight-regression list
LEVELS[("OsPatMark", "FBTrimester")] = 6

# Columns the program writes (keys, copies, computed values): shown read-only.
READONLY = {
    "OsPatient": "LastSampleDate LastSampleCode Pat_ID Exportflag",
    "OsPatPreg": "Pat_ID PatientCode PatPreg_ID AgeSampling AgeDelivery GASample GACalculated Refer1 Refer2 "
                 "GAMethod_ID CreatedDate UserAbbrev ReportCount GALMPSample GAConception",
    "OsPatScan": "PatPreg_ID PatScan_ID Pat_ID PatientCode SampleCode NTCorrMoM NTMedian ExcludeAnencephaly "
                 "Ultrasoner GABPDScan GABPDSample GACRLSample GACRLScan GACRLOWNSample GABPDOwnSample "
                 "GAWBPDOwnSample GAWCRLOwnSample GADIWBPDOwnSample GADIWCRLOwnSample",
    "OsPatMark": "PatPreg_ID PatMark_ID Pat_ID PatientCode SampleCode " +
                 " ".join(family(m)[2] + " " + family(m)[4] for m, _, _ in MARKERS),
    "OsPatBirth": "PatPreg_ID Pat_ID SampleCode PatientCode PatBirth_ID",
    "OspatMisc": "Pat_ID PatPreg_ID PatMisc_ID",
}
READONLY = {t: set(v.split()) for t, v in READONLY.items()}
# The risk row is written by the calculation and its rules, but for the
# validation, interpretation and comment columns.
RISK_EDITABLE = {"Comment", "Comment1", "Validated", "ValidatedBy", "ValidatedDate", "AmnioAnom_ID",
                 "T21Interpretation", "T18Interpretation", "NTDInterpretation", "ReportLaufNr"}

# Range checks with limits from the configuration (the age and fetus limits of
# the settings that no calculation reads; the weight limits are not checked
# here, the calculation clamps the weight itself), and their message. The
# marker values are checked against the plausible values that the program
# computes at start from the active median lists (MinMax/<marker>MinValue and
# MaxValue: the medians over the marker's GA window times the multipliers
# MinMedianMultiplier and MaxMedianMultiplier), so that a value typed in
# another unit than the lists' is refused with its range. The fb-hCG column
# takes the first-trimester limits: the default protocol measures fb-hCG in
# the first trimester.
RANGE_MSG = "Value must be between %d and %d"
VALUE_RANGE_MSG = "Value must be between %g and %g"
def marker_limits(stem):
    return ("MinMax-%sMinValue-FloatValue" % stem, "MinMax-%sMaxValue-FloatValue" % stem, VALUE_RANGE_MSG)
CONSTRAINTS = {
    ("OsPatPreg", "AgeDelivery"): ("MinMax-MinAge-IntValue", "MinMax-MaxAge-IntValue", RANGE_MSG),
    ("OsPatPreg", "Fetuses"): ("MinMax-MinFetuses-IntValue", "MinMax-MaxFetuses-IntValue", RANGE_MSG),
    ("OsPatMark", "AFP"): marker_limits("AFP"),
    ("OsPatMark", "HCG"): marker_limits("HCG"),
    ("OsPatMark", "FB"): marker_limits("FB1"),
    ("OsPatMark", "PAPP"): marker_limits("PAPP"),
    ("OsPatMark", "UE3"): marker_limits("uE3"),
    ("OsPatMark", "Inh"): marker_limits("Inh"),
}

def measurement_bounds():
    """The bounds of the record's measurements, as the program's catalogue
    (cfg::MeasurementBounds of ossira5/core/settingscatalog.h) lists them:
    {(table, column): float?}."""
    path = os.path.join(TOP, "ossira5", "core", "settingscatalog.h")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.index("inline constexpr auto MeasurementBounds")
    block = text[start:text.index("#undef OSSIRA5_BOUND", start)]
    bounds = {}
    for kind, args in re.findall(r"OSSIRA5_(BOUND|NT_BOUND|WEEKS_BOUND|DAYS_BOUND)\(([^;]*?)\),\n", block):
        words = re.findall(r'"[^"]*"|SettingType::\w+', args)
        if kind == "NT_BOUND":
            bounds[("OsPatScan", words[0].strip('"'))] = True
        elif kind == "BOUND":
            bounds[(words[0].strip('"'), words[1].strip('"'))] = words[2] == "SettingType::Float"
        else:
            bounds[(words[0].strip('"'), words[1].strip('"'))] = False
    if not bounds:
        sys.exit("gen-design: no measurement bounds in " + path)
    return bounds


for (table, column), floats in measurement_bounds().items():
    kind = "FloatValue" if floats else "IntValue"
    CONSTRAINTS[(table, column)] = ("MinMax-%sMin-%s" % (column, kind), "MinMax-%sMax-%s" % (column, kind),
                                    VALUE_RANGE_MSG if floats else RANGE_MSG)

# Risk displays of the risk panel, in order, with the cut-off entries that
# clip them. Only risks whose cut-off the display takes from the right
# syndrome are formatted: the display colours every risk but BioChemRiskT18,
# CombinedRiskT18 and NTDRisk by the trisomy 21 cut-off.
T21, T18, NTD = ("T21MinRisk", "T21MaxRisk"), ("T18MinRisk", "T18MaxRisk"), ("NTDMinRisk", "NTDMaxRisk")
RISKS = [("AgeRisk", T21), ("BioChemRisk", T21), ("CombinedRisk", T21), ("CombinedRisk_F2", T21),
         ("BioChemRiskT18", T18), ("CombinedRiskT18", T18), ("NTDRisk", NTD)]
# Second-trimester risks by their markers, shown while the panel has room.
TEST_RISKS = [("QuadrupleTest", {"AFP", "HCG", "UE3", "Inh"}), ("TripleTest", {"AFP", "HCG", "UE3"}),
              ("DoubleTest", {"AFP", "HCG"})]
RISK_SLOTS = 9

CAPTIONS = {
    "OsPatient": {
        "LastName": "Name", "FirstName": "First name", "DOB": "D.O.B.", "LastSampleDate": "Last sample date",
        "LastSampleCode": "Last sample code", "Pat_ID": "Patient id", "PatientCode": "Patient number",
        "Address1": "Address", "Address2": "Address line 2", "Address3": "Address line 3", "Phone": "Tel",
        "SocialSecurity": "Social security", "Note": "Note", "Comment": "Comment", "Hospital": "Hospital",
        "History": "History", "Race_ID": "Ethnic origin", "NumPreg": "Pregnancies", "NumBirths": "Births",
        "MaidenName": "Maiden name", "MiddleInitial": "Middle initial", "Selected": "Selected",
        "ZIPCode": "ZIP code", "Country": "Country", "Exportflag": "Export flag",
    },
    "OsPatPreg": {
        "Pat_ID": "Patient id", "PregSerialNum": "Pregnancy number", "PatientCode": "Patient number",
        "SampleDate": "Sample date", "SampleCode": "Sample code", "PatPreg_ID": "Examination id",
        "AgeSampling": "Age at sampling", "AgeDelivery": "Age at delivery", "GASample": "GA (days)",
        "GAWSample": "GA weeks", "GADIWSample": "GA days", "GACalculated": "GA calculated",
        "Weight": "Weight (kg)", "Fetuses": "Fetuses", "LMP": "LMP", "CycleLength": "Cycle",
        "ConceptionDate": "Conception date", "Cigarettes": "Cigarettes/day", "EDD": "EDD",
        "User_ID": "User id", "Refer1_ID": "Physician", "Refer1": "Physician code",
        "Refer2_ID": "Physician 2", "Refer2": "Physician 2 code", "ReportDate": "Date of report",
        "GAMethod_ID": "GA method", "ReceivedDate": "Serum received", "CreatedDate": "Created",
        "PrevPregnancies": "No. prev. pregn.", "PrevMiscarr": "Prev. miscarr.",
        "PrevT21": "Previous T21", "PrevNTD": "Previous NTD", "PrevT18": "Previous T18",
        "PrevOthers": "Prev. anomaly", "FertDate": "Fertilisation", "DonorDOB": "Donor D.O.B.",
        "EggExtractionDate": "Egg extraction", "AssRep_ID": "Assisted rep. id",
        "LMPScanDiff": "LMP-scan diff.", "GALMP": "GA by LMP", "ChartCode": "Chart code",
        "UserAbbrev": "Modified from", "MeasureDate": "Measured on", "ReportCount": "Reports printed",
        "PregStart": "Pregnancy start", "GALMPSample": "GA by LMP (days)", "Selected": "Selected",
        "Smoking": "Smoker", "IVF": "IVF", "Diabetes": "Diabetes", "OvStim": "Ovarian stim.",
        "OvStimType": "Stimulation type", "idx_exclusion": "Exclusion", "GAConception": "GA by conception",
    },
    "OsPatScan": {
        "PatPreg_ID": "Examination id", "ScanDate": "Date of scan", "PatScan_ID": "Scan id",
        "Pat_ID": "Patient id", "PatientCode": "Patient number", "SampleCode": "Sample code",
        "GAScan": "GA at scan, days", "GAWScan": "GA at scan weeks", "GADIWScan": "GA at scan days",
        "BPDDate": "BPD date", "BPD1Int": "BPD", "BPD2Int": "BPD own table", "BPD1Out": "BPD 1 (other)",
        "BPD2Out": "BPD 2 (other)", "CRLDate": "CRL date", "CRL1": "CRL", "CRL2": "CRL own table",
        "FemDate": "Femur date", "Fem1": "Femur 1", "Fem2": "Femur 2", "AbdDate": "Abdomen date",
        "Abd1": "Abdomen 1", "Abd2": "Abdomen 2", "NTDate": "NT date", "NT1": "NT 1", "NT2": "NT 2",
        "NT3": "NT 3", "NTMax": "NT", "NTCorrMoM": "NT MoM", "NT1_F2": "NT 1 fetus 2", "NT2_F2": "NT 2 fetus 2",
        "NT3_F2": "NT 3 fetus 2", "NTMax_F2": "NT fetus 2", "NTCorrMoM_F2": "NT MoM fetus 2",
        "NTMedian": "NT median", "ExcludeAnencephaly": "Excl. anenceph.", "Ultrasoner": "Sonographer name",
        "Ultrasoner_ID": "Sonographer", "GABPDScan": "GA BPD at scan", "GABPDSample": "GA BPD sampling",
        "GACRLSample": "GA CRL sampling", "GACRLScan": "GA CRL at scan", "NTDeviation": "NT deviation",
        "GACRLOWNScan": "GA own CRL scan", "GACRLOWNSample": "GA own CRL smpl",
        "GABPDOwnScan": "GA own BPD scan", "GABPDOwnSample": "GA own BPD smpl",
        "GAWScanUsed": "Scan GA weeks", "GADIWScanUsed": "Scan GA days",
        "ScanDateUsed": "Ultrasound date", "GAWBPDOwnScan": "Own BPD scan wks",
        "GAWCRLOwnScan": "Own CRL scan wks", "GAWBPDOwnSample": "Own BPD smpl wks",
        "GAWCRLOwnSample": "Own CRL smpl wks", "GADIWBPDOwnScan": "Own BPD scan day",
        "GADIWCRLOwnScan": "Own CRL scan day", "GADIWBPDOwnSample": "Own BPD smpl day",
        "GADIWCRLOwnSample": "Own CRL smpl day", "BPDDateOwn": "Own BPD date", "CRLDateOwn": "Own CRL date",
        "CRLUsed": "CRL used", "Nasal1": "Nasal bone", "Nasal2": "Nasal bone 2",
        "ID_NTMedian": "NT Medians", "LR": "Likelihood ratio", "OsNas_ID": "Nasal id",
    },
    "OsPatMark": {
        "PatPreg_ID": "Marker exam. id", "SampleDate": "Marker sampled", "SampleCode": "Marker sample no",
        "PatMark_ID": "Marker row id", "Pat_ID": "Marker pat. id", "PatientCode": "Marker pat. no.",
        "ReceivedDate": "Marker received", "MeasureDate": "Marker measured", "UsedGA": "GA used",
        "ChartCode": "Marker chart", "FBTrimester": "fb-hCG trimester",
    },
    "OsPatRisks": {
        "PatPreg_ID": "Risk exam. id", "Pat_ID": "Risk patient id", "PatientCode": "Risk patient no.",
        "SampleCode": "Risk sample code", "PatRisk_ID": "Risk row id", "AgeRisk": "T21 age risk",
        "BioChemRisk": "T21 biochemical", "CombinedRisk": "T21 combined", "CombinedRisk_F2": "T21 comb. twin 2",
        "Comment": "Comment", "CorrespondingRiskAge": "Equivalent age", "T21CutOff": "T21 cut-off",
        "T18CutOff": "T18 cut-off", "AgeRiskT18": "T18 age risk", "BioChemRiskT18": "T18 biochemical",
        "CombinedRiskT18": "T18 combined", "BioChemRisk_F2": "T21 bio. twin 2",
        "BioChemRiskT18_F2": "T18 bio. twin 2", "NTDRisk": "NTD risk",
        "T21Interpretation": "T21 interpret.", "T18Interpretation": "T18 interpret.",
        "NTDInterpretation": "NTD interpret.", "T21RiskMinus": "T21 risk minus",
        "T21RiskPlus": "T21 risk plus", "T18RiskMinus": "T18 risk minus", "T18RiskPlus": "T18 risk plus",
        "NTDRiskMinus": "NTD risk minus", "NTDRiskPlus": "NTD risk plus", "AmnioAnom_ID": "Amnio anomaly id",
        "Comment1": "Short comment", "Validated": "Validated", "ValidatedBy": "Validated by",
        "ValidatedDate": "Validation date", "RiskAtDelivery": "Risk at delivery", "TripleTest": "Triple Test",
        "DoubleTest": "Double Test", "UlmIndex": "hCG/AFP/uE3 idx", "AFPAge": "AFP risk",
        "HCGAge": "hCG risk", "UE3Age": "uE3 risk", "FBAge": "Free b-hCG risk", "PAPPAge": "PAPP-A risk",
        "ReportLaufNr": "Report number", "BioChemRiskTest_ID": "Biochem. test",
        "CombinedRiskTest_ID": "Combined test", "BioChemRiskT18Test_ID": "Bioch. T18 test",
        "CombinedRiskT18Test_ID": "Comb. T18 test", "TripleTestTest_ID": "Triple test id",
        "DoubleTestTest_ID": "Double test id", "AFPAgeTest_ID": "AFP test id", "HCGAgeTest_ID": "hCG test id",
        "UE3AgeTest_ID": "uE3 test id", "BiochemRiskMethodT18": "T18 bio. method",
        "CombinedRiskMethodT18": "T18 comb. method", "CalculationDate": "Calculated on",
        "QuadrupleTest": "Quadruple Test", "QuadrupleTestTest_ID": "Quad. test id",
        "RiskAtTerm1st": "At term, 1st tr.", "RiskAtTerm2nd": "At term, 2nd tr.", "InhAge": "Inhibin risk",
        "InhAgeTest_ID": "Inhibin test id", "BiochemRiskMethod": "Biochem. method",
        "CombinedRiskMethod": "Combined method",
    },
    "OsPatBirth": {
        "PatPreg_ID": "Examination id", "DeliveryDate1": "Delivery Date", "Pat_ID": "Patient id",
        "SampleCode": "Sample code", "PatientCode": "Patient number", "PatBirth_ID": "Birth row id",
        "DeliveryDate2": "Delivery date 2", "Delivery1_ID": "Delivery", "Delivery2_ID": "Delivery 2",
        "DeliveryWeek1": "Delivery week", "DeliveryWeek2": "Delivery week 2", "DeliverySex1": "Sex",
        "DeliverySex2": "Sex 2", "DeliveryWt1": "Birth weight", "DeliveryWt2": "Birth weight 2",
        "Outcome1_ID": "Outcome", "Outcome2_ID": "Outcome 2", "OutcomeDetails": "Outcome details",
        "Karyotype1": "Karyotype", "Karyotype2": "Karyotype 2", "Scan": "Scan", "ScanConclusion": "Scan conclusion",
        "Amnio": "Amniocentesis", "CaryotypeDate": "Karyotype date", "CaryotypeConclusion": "Karyotype conclusion",
        "CytoLab": "Cytogenetics lab", "Interruption": "Interruption", "InterruptionDate": "Interrupted on",
        "UteroDeath": "Death in utero", "RAS": "RAS", "AmnioDetail_ID": "Amnio detail",
        "Caryotype_ID": "Karyotype result", "MiscCaryotype": "Other karyotype", "IUGrowthDelay": "Growth delay",
        "NTD": "NTD", "ScanOthers_ID": "Other scan find.", "MiscScan": "Other scan",
        "Outcome_ID": "Outcome kind", "OutcomeNormal": "Normal", "OutcomeDeceased": "Deceased",
        "OutcomeCaryotype_ID": "Outcome karyo.", "MiscAnomalyCaryotype": "Karyo. anomaly",
        "AnomalyAntenatal": "Antenatal anom.", "MiscAnomaly": "Other anomaly", "OutcomeComment": "Outcome comment",
        "LostSight": "Not followed up",
    },
    "OspatMisc": {
        "Pat_ID": "Patient id", "PatPreg_ID": "Examination id", "Amniocentesis": "Amniocentesis",
        "CVS": "CVS", "ClinDoc": "Clinician", "ClinAddress1": "Clinic address",
        "ClinAddress2": "Clinic address 2", "ClinAddress3": "Clinic address 3", "PatMisc_ID": "Misc row id",
    },
}
for m, cap, _ in MARKERS:
    for k, (col, fmt) in enumerate(zip(family(m), FAMILY_CAPTIONS)):
        CAPTIONS["OsPatMark"][col] = fmt % (cap if k == 0 else SHORT_MARKER.get(m, cap))

# Controls that other code finds by name, spelt as it looks them up (the
# search ignores case). The rest are named as the builders would name them.
FIXED_NAMES = {
    ("OsPatScan", "CRLUsed"): "DBEDTCRLUsed", ("OsPatScan", "ScanDateUsed"): "dbdtp_ScandateUsed",
    ("OsPatScan", "GAWScanUsed"): "DBEDTGAWScanUsed", ("OsPatScan", "GADIWScanUsed"): "DBEDTGADIWScanUsed",
    ("OsPatPreg", "GAWSample"): "DBEDTGAWSample", ("OsPatPreg", "GADIWSample"): "DBEDTGADIWSample",
    ("OsPatPreg", "GAMethod_ID"): "GAMethod_ID",
}

# Keys, copies and bookkeeping of the pregnancy row: on the Examination sheet.
TECHNICAL = {"Pat_ID", "PregSerialNum", "PatientCode", "PatPreg_ID", "GACalculated", "User_ID", "CreatedDate",
             "AssRep_ID", "LMPScanDiff", "GALMP", "UserAbbrev", "ReportCount", "GALMPSample", "Selected",
             "idx_exclusion", "GAConception"}

WIDE = {"LastName", "FirstName", "Address1", "Address2", "Address3", "Note", "Hospital", "History",
        "MaidenName", "ClinDoc", "ClinAddress1", "ClinAddress2", "ClinAddress3", "Race_ID", "Refer1_ID",
        "Refer2_ID", "Ultrasoner_ID", "GAMethod_ID"}


def read_schema(table):
    cols = []
    with open(os.path.join(SCHEMA, table + ".tbl"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line or line.startswith("table ") or line.startswith("index "):
                continue
            w = line.split()
            cols.append((w[0], w[1]))
    return cols


def read_protocols():
    with open(os.path.join(DATA, "OsProtocols.csv"), encoding="utf-8") as f:
        rows = csv.DictReader(line for line in f if not line.startswith("#"))
        out = []
        for r in rows:
            if r["Available"].strip().lower() != "true":
                continue
            digits = r["Number"].strip().zfill(7)
            markers = {m for m, _, d in MARKERS if int(digits[d]) <= 1}
            out.append((int(r["ZProtocol"]), markers))
    if not out:
        sys.exit("gen-design: no available protocol in OsProtocols.csv")
    return sorted(out)


class Captions:
    def __init__(self):
        self.by_text = {}
        self.ids = set()
        with open(ENG, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or "=" not in line:
                    continue
                i, text = line.rstrip("\n").split("=", 1)
                i = int(i)
                self.ids.add(i)
                if text not in self.by_text or i < self.by_text[text]:
                    self.by_text[text] = i
        self.new = []
        self.next = CAPTION_ID_BASE

    def id(self, text):
        if text not in self.by_text:
            while self.next in self.ids:
                self.next += 1
            self.by_text[text] = self.next
            self.ids.add(self.next)
            self.new.append((self.next, text))
        return self.by_text[text]


FIELDS_COLUMNS = [
    "ZProtocol", "visible", "ZPanel", "TabOrder", "ZType", "ControlName", "TableName", "FieldName", "Left",
    "Top", "Width", "Height", "Description", "Description_ID", "DontTranslate", "DescriptionLeft",
    "DescriptionTop", "Parentname", "ParentType", "CreateAtRuntime", "FieldDef_Berechnet", "ReadOnly",
    "CalculationSensitive", "Calculated", "Datenmodulname", "AddCalcButton", "Glyph", "CtrlOnTabsheet",
    "WordWrap", "Scroll", "LookupTableName", "LookupField", "LookupDisplay", "AsExpression", "whereCondition",
    "cutOffEntryMin", "cutOffEntryMax", "FieldDefs_FieldType", "FieldDefs_Size", "FieldKind", "KeyFields",
    "LookupDataset", "LookupKeyField", "LookupResultField", "varMin", "varMax", "fixMin", "fixMax", "ErrString",
    "ErrString_ID", "varConstrDivider",
]


class Grid:
    """Cells of one canvas, filled row by row."""

    def __init__(self, cols, rows, cw=CW):
        self.cols, self.rows, self.cw = cols, rows, cw
        self.used = [[False] * cols for _ in range(rows)]

    def take(self, span, height=1, at=None):
        spots = [at] if at else [(r, c) for r in range(self.rows) for c in range(self.cols)]
        for r, c in spots:
            if c + span > self.cols or r + height > self.rows:
                continue
            if any(self.used[r + i][c + j] for i in range(height) for j in range(span)):
                continue
            for i in range(height):
                for j in range(span):
                    self.used[r + i][c + j] = True
            return c * self.cw, r * CH
        raise SystemExit("gen-design: no room for a cell of %dx%d" % (span, height))


class Design:
    def __init__(self, protocol, markers, captions):
        self.p, self.markers, self.cap = protocol, markers, captions
        self.fields, self.panels = [], []
        self.names = {}
        self.taborder = {}
        self.placed = set()
        self.columns = {t: read_schema(t) for t, _, _ in TABLES}
        dup = {}
        for t, _, _ in TABLES:
            for c, _ in self.columns[t]:
                dup.setdefault(c.lower(), []).append(t)
        self.home = {c: ts[0] for c, ts in dup.items()}

    def coltype(self, table, col):
        return dict(self.columns[table])[col]

    def panel(self, n, name, tab, left, top, width, height, align=3, visible=True, more=False):
        assert n == len(self.panels) + 1, "panels are numbered from 1 without gaps"
        self.panels.append({"ZProtocol": self.p, "ZPanel": n, "Panelname": name, "DelphiPanelName": "Panel%d" % n,
                            "Left": left, "Top": top, "Height": height, "Width": width, "Visible": visible,
                            "MoreButton": more, "CenterVertikal": False, "Tabsheet": tab, "Align": align})

    def control_name(self, ztype, table, col):
        if (table, col) in FIXED_NAMES:
            return FIXED_NAMES[(table, col)]
        part = col if self.home[col.lower()] == table else SHORT[table] + col
        if ztype == RISK:
            return SOURCE[table] + part + "DbTxt"
        return {EDIT: "DBEDT", MEMO: "DBMemo", CHECK: "DBChk", DATE: "dbdtp_", LOOKUP: ""}[ztype] + part

    def row(self, **kw):
        r = {c: None for c in FIELDS_COLUMNS}
        r.update({"ZProtocol": self.p, "visible": True, "DontTranslate": False, "CreateAtRuntime": False,
                  "ReadOnly": False, "CalculationSensitive": 0, "Calculated": False, "Datenmodulname": "DM",
                  "AddCalcButton": 0, "CtrlOnTabsheet": False, "WordWrap": False, "Scroll": 0, "fixMin": 0,
                  "fixMax": 0, "ErrString_ID": 0, "varConstrDivider": 0, "ParentType": 0})
        r.update(kw)
        self.fields.append(r)
        return r

    def place(self, table, col, zpanel, grid, span=None, at=None, parent=None, ztype=None, calc_button=0):
        """One data-bound control with its caption label above it."""
        key = (table, col)
        assert key not in self.placed, key
        self.placed.add(key)
        t = self.coltype(table, col)
        if ztype is None:
            if key in LOOKUPS:
                ztype = LOOKUP
            else:
                ztype = {"date": DATE, "logical": CHECK, "memo": MEMO}.get(t, EDIT)
        readonly = col in READONLY.get(table, ()) or (table == "OsPatRisks" and col not in RISK_EDITABLE)
        if span is None:
            span = 2 if (col in WIDE or ztype == MEMO) else 1
        height = 2 if ztype == MEMO else 1
        x, y = grid.take(span, height, at)
        caption = CAPTIONS[table][col]
        room = (span * grid.cw - 4) // CHAR_W
        assert len(caption) <= room, "caption %r wider than its cell (%d characters)" % (caption, room)
        name = self.control_name(ztype, table, col)
        assert name.lower() not in self.names, name
        self.names[name.lower()] = key
        order = self.taborder.get(parent or zpanel, 0)
        self.taborder[parent or zpanel] = order + 1
        width = span * grid.cw - 8
        level = LEVELS.get(key, 0)
        r = self.row(ZPanel=zpanel, TabOrder=order, ZType=ztype, ControlName=name, TableName=SOURCE[table],
                     FieldName=col, Left=x + 4, Top=y + CTRL_DY, Width=width - (26 if calc_button else 0),
                     Height=CTRL_H if height == 1 else height * CH - CTRL_DY - 2, Description=caption,
                     Description_ID=self.cap.id(caption), DescriptionLeft=x + 4, DescriptionTop=y + LABEL_DY,
                     ReadOnly=readonly, CalculationSensitive=0 if readonly else level, AddCalcButton=calc_button)
        if ztype == MEMO:
            assert not parent, "a memo's caption is a label of its panel: %s" % (key,)
            r["Scroll"] = 2
            label = "lbl_" + name
            self.names[label.lower()] = None
            self.row(ZPanel=zpanel, TabOrder=None, ZType=LABEL, ControlName=label, Left=x + 4, Top=y + LABEL_DY,
                     Width=width, Height=13, Description=caption, Description_ID=self.cap.id(caption),
                     DescriptionLeft=x + 4, DescriptionTop=y + LABEL_DY, Datenmodulname=None)
        if ztype == CHECK:  # its own caption: the box with its text fills the cell's control line
            r["DescriptionLeft"], r["DescriptionTop"] = 0, 0
        if ztype == RISK:
            r["Height"] = 17
        if key in LOOKUPS:
            r["LookupTableName"], r["LookupField"], r["LookupDisplay"] = LOOKUPS[key]
        if key in CONSTRAINTS:
            r["varMin"], r["varMax"], message = CONSTRAINTS[key]
            r["ErrString"] = message
            r["ErrString_ID"] = self.cap.id(message)
        if parent:
            r["Parentname"], r["ParentType"] = parent, ztype
        return r

    def risk(self, col, cutoff, zpanel, grid):
        r = self.place("OsPatRisks", col, zpanel, grid, span=1, ztype=RISK)
        # label and text share DescriptionLeft; a formatted risk moves 30 to the right
        r["Left"], r["Width"] = r["DescriptionLeft"], 90
        if cutoff:
            r["cutOffEntryMin"], r["cutOffEntryMax"] = cutoff
        return r

    def build(self):
        icw = 112                 # input panels: five cells and room for the "..." button
        pw = 5 * icw + 20
        patient_panels = [
            (1, "Patient", True, [("OsPatient", c) for c in
                                   ["PatientCode", "LastName", "FirstName", "DOB", "Race_ID"]]
             + [("OsPatPreg", "Refer1_ID")]),
            (2, "Examination", True, [("OsPatPreg", c) for c in
                                       ["SampleDate", "SampleCode", "GAWSample", "GADIWSample", "GASample",
                                        "GAMethod_ID", "EDD", "AgeSampling", "AgeDelivery"]]),
            (3, "Ultrasound", True, [("OsPatScan", c) for c in
                                      ["CRLUsed", "ScanDateUsed", "GAWScanUsed", "GADIWScanUsed", "Nasal1",
                                       "NTMax", "NTMedian", "NTCorrMoM", "Ultrasoner_ID"]]),
        ]
        for n, name, more, cols in patient_panels:
            self.panel(n, name, 2, 0, (n - 1) * 2 * CH, pw, 2 * CH, more=more)
            g = Grid(5, 2, cw=icw)
            for t, c in cols:
                if (t, c) == ("OsPatPreg", "AgeDelivery"):
                    # the stored age at delivery (an edit would show the age the risk uses)
                    r = self.place(t, c, n, g, ztype=RISK)
                    r["Left"], r["Height"] = r["DescriptionLeft"], 17
                else:
                    self.place(t, c, n, g, calc_button=2 if c == "GAWSample" else 0)
        # markers of the protocol: one column each, value above MoM
        self.panel(4, "Markers", 2, 0, 6 * CH, pw, 2 * CH, more=True)
        shown = [m for m, _, _ in MARKERS if m in self.markers]
        g = Grid(6, 2, cw=92)
        for i, m in enumerate(shown):
            f = family(m)
            self.place("OsPatMark", f[0], 4, g, at=(0, i))
            self.place("OsPatMark", f[3], 4, g, at=(1, i))
        # risks: one column, label above each display
        self.panel(5, "Risks", 2, pw, 0, CANVAS_W - pw, CANVAS_H, more=True)
        g = Grid(1, RISK_SLOTS, cw=CANVAS_W - pw)
        risks = list(RISKS)
        for col, needs in TEST_RISKS:
            if needs <= self.markers and len(risks) < RISK_SLOTS:
                risks.append((col, T21))
        for col, cutoff in risks:
            self.risk(col, cutoff, 5, g)
        self.panel(6, "Risk factors", 2, 0, 8 * CH, pw, 2 * CH)
        g = Grid(5, 2, cw=icw)
        for c in ["Weight", "Fetuses", "Smoking", "Cigarettes", "IVF", "Diabetes", "PrevT21", "PrevT18", "LMP",
                  "CycleLength"]:
            self.place("OsPatPreg", c, 6, g)
        # details tab: the pregnancy's history, dates and doctors, and the
        # record's memos with their captions (a memo has no caption label of
        # its own)
        self.panel(7, "Details", 3, 0, 0, CANVAS_W, CANVAS_H, align=1)
        g = Grid(6, 9)
        for c, _ in self.columns["OsPatPreg"]:
            if ("OsPatPreg", c) not in self.placed and c not in TECHNICAL:
                self.place("OsPatPreg", c, 7, g)
        for t, _, _ in TABLES:
            for c, kind in self.columns[t]:
                if kind == "memo":
                    self.place(t, c, 7, g)
        # holder of the controls of the further tab sheets
        self.panel(8, "Tab sheet controls", 3, 0, 0, CANVAS_W, CANVAS_H, visible=False)
        exam = ([("OsPatPreg", c) for c, _ in self.columns["OsPatPreg"]]
                + [("OsPatMark", c) for c, _ in self.columns["OsPatMark"] if c not in self.family_columns()]
                + [("OsPatRisks", c) for c in ["PatPreg_ID", "Pat_ID", "PatientCode", "SampleCode", "PatRisk_ID"]])
        sheets = [("tsExam", "Examination", exam),
                  ("tsPersonal", "Personal data", self.all_of("OsPatient", "OspatMisc")),
                  ("tsScan", "Ultrasound", self.all_of("OsPatScan")),
                  ("tsMarkers", "Markers", None),
                  ("tsRisks", "Risk details", self.all_of("OsPatRisks")),
                  ("tsOutcome", "Outcome", self.all_of("OsPatBirth"))]
        for order, (sheet, caption, cols) in enumerate(sheets, 1):
            assert sheet.lower() not in self.names
            self.names[sheet.lower()] = None
            self.row(ZPanel=0, TabOrder=order, ZType=TABSHEET, ControlName=sheet, Description=caption,
                     Description_ID=0, DontTranslate=True, Left=0, Top=0, Width=0, Height=0,
                     DescriptionLeft=0, DescriptionTop=0, Datenmodulname=None)
            g = Grid(6, 10)
            if cols is None:  # one column per marker, one row per column of its family left to place
                left = [j for j in range(len(FAMILY_CAPTIONS))
                        if any(("OsPatMark", family(m)[j]) not in self.placed for m, _, _ in MARKERS)]
                for i, (m, _, _) in enumerate(MARKERS):
                    for row, j in enumerate(left):
                        if ("OsPatMark", family(m)[j]) not in self.placed:
                            self.place("OsPatMark", family(m)[j], 8, g, at=(row, i), parent=sheet)
                continue
            for t, c in cols:
                if (t, c) not in self.placed:
                    self.place(t, c, 8, g, parent=sheet)
        missing = [(t, c) for t, _, _ in TABLES for c, _ in self.columns[t] if (t, c) not in self.placed]
        assert not missing, missing
        self.order_by_rows()

    def order_by_rows(self):
        """Tab goes through the controls of a parent as they are read and typed:
        row by row, each row from left to right (on the marker panel the
        values, then their MoMs), whatever order they were placed in."""
        groups = {}
        for r in self.fields:
            if r["TabOrder"] is None or r["ZType"] == TABSHEET:
                continue
            groups.setdefault(r["Parentname"] or r["ZPanel"], []).append(r)
        for rows in groups.values():
            for order, r in enumerate(sorted(rows, key=lambda r: (r["Top"], r["Left"]))):
                r["TabOrder"] = order

    def all_of(self, *tables):
        return [(t, c) for t in tables for c, _ in self.columns[t]]

    @staticmethod
    def family_columns():
        return {c for m, _, _ in MARKERS for c in family(m)}


def menu_rows(captions):
    # The Service menu lists its rows in reverse table order: the last row
    # stands first.
    # Each caption carries its access key ("&"), one letter of its own in the menu.
    entries = [("&Settings", "SettingsClick"), ("&Physician", "Refer1Click"), ("&Medians", "MediansClick"),
               ("&Weight Regression", "WeightRegressionClick"), ("S&tatistic module", "Statistics1Click"),
               ("&Export", "EXCELExport1Click"), ("&Analyser import", "KORVENTADownload1Click"),
               ("&Change Username / Password", "PasswordClick")]
    rows = []
    for index, (caption, function) in enumerate(reversed(entries)):
        rows.append({"SpecialID": None, "Caption": caption, "Caption_ID": captions.id(caption),
                     "CallIndex": index, "CallFunction": function})
    return rows


def csv_text(comment, columns, rows):
    out = io.StringIO()
    for line in comment.strip("\n").split("\n"):
        out.write("# " + line + "\n" if line else "#\n")
    w = csv.writer(out, lineterminator="\n")
    w.writerow(columns)
    for r in rows:
        cells = []
        for c in columns:
            v = r[c]
            cells.append("" if v is None else ("true" if v is True else "false" if v is False else v))
        w.writerow(cells)
    return out.getvalue()


HEADER = """Generated by tools/gen-design.py: edit the script and run it again.
"""


def main():
    check = "--check" in sys.argv[1:]
    captions = Captions()
    fields, panels = [], []
    for protocol, markers in read_protocols():
        d = Design(protocol, markers, captions)
        d.build()
        fields += d.fields
        panels += d.panels
    menu = menu_rows(captions)
    files = {
        "Fields.csv": csv_text(HEADER + """The controls of the main window's Patient and Details tabs and of its further
tab sheets, for every protocol of the default database. TableName is the data
source of the record table. Every column of the seven record tables has one
control; CalculationSensitive is the field-exit level that starts the
recalculation.""", FIELDS_COLUMNS, fields),
        "Panels.csv": csv_text(HEADER + """The panels of the main window by protocol (Panel1.. without gaps); Tabsheet 2
is the Patient tab, 3 the Details tab; the hidden panel holds the controls
that the re-parenting moves onto the further tab sheets.""",
                               ["ZProtocol", "ZPanel", "Panelname", "DelphiPanelName", "Left", "Top", "Height",
                                "Width", "Visible", "MoreButton", "CenterVertikal", "Tabsheet", "Align"], panels),
        "MenuItems.csv": csv_text(HEADER + """The Service menu of the main window (shown in reverse order); the functions
of the special version and its Special menu are not offered.""",
                                  ["SpecialID", "Caption", "Caption_ID", "CallIndex", "CallFunction"], menu),
    }
    changed = []
    for name, text in files.items():
        path = os.path.join(DATA, name)
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old != text:
            changed.append(name)
            if not check:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
    for i, text in captions.new:
        print("%d=%s" % (i, text))
    if check and changed:
        sys.exit("gen-design: out of date: " + ", ".join(changed))


if __name__ == "__main__":
    main()
