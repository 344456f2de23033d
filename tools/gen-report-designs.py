#!/usr/bin/env python3
"""Writes the default report designs of a new installation:
database/data/Designs.csv, one row per design (the template as JSON text).

Also the neutral logo database/designs/logo.bmp. The preview pictures
database/designs/<name>.jpg are pages of the designs themselves, written by
the report tests: OSSIRA_DESIGN_PREVIEWS=database/designs ctest -R ReportPages.

Run from anywhere: tools/gen-report-designs.py [--check]. --check writes
nothing and fails when the CSV would change. A laboratory edits a copy of a
design under a name of its own.

The page: A4, margins 15 / 12 / 15 / 12 mm, so the bands are 180 mm wide:
letterhead and logo (page header), title with the doctor and the patient,
the examination, the marker table, the risk table, the risk chart with the
statements beside it, the comments, and the version and print date (footer).
"""
import csv
import io
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "database", "data", "Designs.csv")
LOGO = os.path.join(ROOT, "database", "designs", "logo.bmp")

KINDS = ["DesignTriple", "DesignTripleNT", "DesignDouble", "DesignDoubleNT", "DesignQuadruple", "DesignQuadrupleNT"]
# name, kind, markers of the table, NT, NTD statement
DESIGNS = [
    ("Standard Triple", "DesignTriple", ["AFP", "HCG", "uE3"], False, True),
    ("Standard Triple NT", "DesignTripleNT", ["AFP", "HCG", "uE3"], True, True),
    ("Standard Double", "DesignDouble", ["FB", "PAPP"], False, False),
    ("Standard Double NT", "DesignDoubleNT", ["FB", "PAPP"], True, False),
    ("Standard Quadruple", "DesignQuadruple", ["AFP", "HCG", "uE3", "Inh"], False, True),
    ("Standard Quadruple NT", "DesignQuadrupleNT", ["AFP", "HCG", "uE3", "Inh"], True, True),
    ("DesignNTD", None, ["AFP"], False, True),
]

# Marker rows: caption, caption text id, value, unit label, median, MoM, names of the value and MoM texts.
MARKERS = {
    "AFP": ("AFP", 0, "AFP", "lb_AFPUnit", "AFPMedian", "AFPCorrMoM", "tx_AFP", "tx_AFPKorrMoM", "lb_AFP"),
    "HCG": ("HCG", 73, "HCG", "lb_HCGUnit", "HCGMedian", "HCGCorrMoM", "db_HCG", "db_HCGKorr", "lb_HCG"),
    "uE3": ("uE3", 0, "UE3", "lb_ue3Unit", "UE3Median", "UE3CorrMoM", "tx_ue3", "tx_ue3KorrMoM", "lb_ue3"),
    "Inh": ("Inhibin A", 0, "Inh", "lb_InhibinUnit", "InhMedian", "InhCorrMoM", "tx_Inh", "tx_InhKorrMoM", "lb_Inh"),
    "FB": ("free beta-hCG", 0, "FB", "lb_fbUnit", "FBMedian", "FBCorrMoM", "tx_FB", "tx_FBKorrMoM", "lb_FB"),
    "PAPP": ("PAPP-A", 0, "PAPP", "lb_PAPPAUnit", "PAPPMedian", "PAPPCorrMoM", "tx_PAPP", "tx_PAPPKorrMoM", "lb_PAPP"),
}

FONT = {"family": "DejaVu Sans", "size": 8.5}
BOLD = {"family": "DejaVu Sans", "size": 8.5, "bold": True}


def label(name, x, y, w, text="", tag=0, font=None, align=None, h=4.5, **kw):
    e = {"kind": "label", "name": name, "rect": [x, y, w, h], "text": text, "font": font or FONT}
    if tag:
        e["tag"] = tag
    if align:
        e["align"] = align
    e.update(kw)
    return e


def data(name, x, y, w, source, field, fmt="", align=None, h=4.5, font=None):
    e = {"kind": "dbText", "name": name, "rect": [x, y, w, h], "source": source, "field": field, "font": font or FONT}
    if fmt:
        e["format"] = fmt
    if align:
        e["align"] = align
    return e


def line(name, x, y, w):
    return {"kind": "line", "name": name, "rect": [x, y, w, 0], "penWidth": 0.3}


def design(name, kind, markers, nt, ntd):
    header = [
        label("lb_Header1", 0, 0, 125, font={"family": "DejaVu Sans", "size": 12, "bold": True}, h=6),
        label("lb_Header2", 0, 7, 125),
        label("lb_Header3", 0, 12, 125),
        {"kind": "image", "name": "ppImage1", "rect": [135, 0, 45, 20], "align": "right"},
        line("ln_Header", 0, 23, 180),
    ]
    title = [
        label("lb_Title", 0, 1, 180, "Prenatal screening report", font={"family": "DejaVu Sans", "size": 13, "bold": True},
              align="center", h=7),
        label("lb_Doctor", 0, 11, 85, "Referring doctor", font=BOLD),
        data("tx_DoctorName", 0, 16, 85, "_Refer", "LastName"),
        data("tx_DoctorAddress1", 0, 20.5, 85, "_Refer", "adress1"),
        data("tx_DoctorAddress2", 0, 25, 85, "_Refer", "adress2"),
        data("tx_DoctorAddress3", 0, 29.5, 85, "_Refer", "adress3"),
        label("lb_Patient", 95, 11, 85, "Patient", font=BOLD),
        label("lb_Name", 95, 16, 30, "Name"),
        data("tx_LastName", 125, 16, 55, "pp_SrcPat1", "LastName", font=BOLD),
        label("lb_FirstName", 95, 20.5, 30, "First name"),
        data("tx_FirstName", 125, 20.5, 55, "pp_SrcPat1", "FirstName"),
        label("lb_DOB", 95, 25, 30, "Date of birth"),
        data("tx_DOB", 125, 25, 55, "pp_SrcPat1", "DOB", "dd.mm.yyyy"),
        label("lb_PatientCode", 95, 29.5, 30, "Patient number"),
        data("tx_PatientCode", 125, 29.5, 55, "pp_SrcPat1", "PatientCode"),
    ]
    d = []
    y = 0
    d.append(line("ln_Examination", 0, y, 180))
    d.append(label("lb_Examination", 0, y + 1, 180, "Examination", font=BOLD))
    y += 6
    left = [("lb_SampleDate", "Sample date", data("tx_SampleDate", 40, 0, 45, "_preg", "SampleDate", "dd.mm.yyyy")),
            ("lb_GA", "Gestational age", None),
            ("lb_Weight", "Weight (kg)", data("tx_Weight", 40, 0, 45, "_preg", "Weight", "0.0"))]
    for i, (n, text, value) in enumerate(left):
        yy = y + i * 4.5
        d.append(label(n, 0, yy, 40, text))
        if value:
            value["rect"][1] = yy
            d.append(value)
        else:
            # Weeks + days, beginning where the values above and below begin.
            d.append(data("tx_GAW", 40, yy, 5, "_preg", "GAWSample"))
            d.append(label("lb_GAPlus", 45, yy, 3, "+", align="center"))
            d.append(data("tx_GADIW", 48.5, yy, 8, "_preg", "GADIWSample"))
    d.append(label("lb_AgeAtSampleTerm", 95, y, 40, "Age at delivery"))
    d.append(data("tx_Age", 135, y, 45, "_preg", "AgeDelivery", "0.0"))
    d.append(label("lb_Smoking", 95, y + 4.5, 40, "Smoker"))
    d.append({"kind": "lookup", "name": "tx_Smoking", "rect": [135, y + 4.5, 45, 4.5], "font": FONT, "source": "_preg",
              "field": "Smoking", "lookup": {"source": "DBPipeline1", "key": "YesNo_ID", "result": "Description"}})
    d.append(label("lb_Origin", 95, y + 9, 40, "Ethnic origin"))
    d.append({"kind": "lookup", "name": "tx_Origin", "rect": [135, y + 9, 45, 4.5], "font": FONT, "source": "pp_SrcPat1",
              "field": "Race_ID", "lookup": {"source": "ppOrigin", "key": "Race_ID", "result": "Race"}})
    d.append(label("lb_LMP", 0, y + 13.5, 40, "Last menstrual period"))
    d.append(data("tx_LMP", 40, y + 13.5, 45, "_preg", "LMP", "dd.mm.yyyy"))
    y += 20

    # The marker table.
    d.append(line("ln_Markers", 0, y, 180))
    # The numbers and their headings right-aligned on the same right edge.
    cols = [("lb_ColMarker", "Marker", 0, 35, None), ("lb_ColValue", "Value", 35, 22, "right"),
            ("lb_ColUnit", "Unit", 62, 22, None), ("lb_ColMedian", "Median", 85, 22, "right"),
            ("lb_ColMoM", "Corrected MoM", 110, 28, "right")]
    for n, text, x, w, align in cols:
        d.append(label(n, x, y + 1, w, text, font=BOLD, align=align))
    y += 6
    for m in markers:
        caption, tag, value, unit, median, mom, valueName, momName, captionName = MARKERS[m]
        d.append(label(captionName, 0, y, 35, caption, tag=tag))
        d.append(data(valueName, 35, y, 22, "_Risk1", value, "0.00", align="right"))
        d.append(label(unit, 62, y, 22))
        d.append(data(valueName + "Median", 85, y, 22, "_Risk1", median, "0.00", align="right"))
        d.append(data(momName, 110, y, 28, "_Risk1", mom, "0.00", align="right"))
        d.append(label(captionName + "KorrMoM", 140, y, 12, "MoM"))
        y += 4.5
    if nt:
        d.append(label("lb_NT", 0, y, 35, "Nuchal translucency"))
        d.append(data("tx_NT", 35, y, 22, "_Scan", "NTMax", "0.0", align="right"))
        d.append(label("lb_NTUnit", 62, y, 22, "mm"))
        d.append(data("tx_NTMedian", 85, y, 22, "_Scan", "NTMedian", "0.00", align="right"))
        d.append(data("tx_NTKorrMoM", 110, y, 28, "_Scan", "NTCorrMoM", "0.00", align="right"))
        d.append(label("lb_NTKorrMoM", 140, y, 12, "MoM"))
        y += 4.5
        d.append(label("lb_QualificationCaption", 0, y, 35, "Sonographer"))
        d.append(label("lb_Sonographer", 35, y, 70))
        d.append(label("lb_Qualification", 105, y, 75))
        y += 4.5
    y += 2

    # The risk table.
    d.append(line("ln_Risks", 0, y, 180))
    d.append(label("lb_RisksAtSampleTerm", 0, y + 1, 90, "Risks", font=BOLD))
    y += 6
    rows = []
    if nt:
        rows.append(("lb_Tri21RiskAtSampleTerm", "Tr.21 risk", 610391, "CombinedRisk", "lb_aboveBelowNuchalCutOff"))
        rows.append(("lb_BiochemRisk", "Biochemical Tr.21 risk", 0, "BioChemRisk", "lb_aboveBelowTri21CutOff"))
        rows.append(("lb_Tri18RiskAtSampleTerm", "Tr.18 risk", 610392, "CombinedRiskT18", "lb_aboveBelowTri18CutOff"))
    else:
        rows.append(("lb_Tri21RiskAtSampleTerm", "Tr.21 risk", 610391, "BioChemRisk", "lb_aboveBelowTri21CutOff"))
        rows.append(("lb_Tri18RiskAtSampleTerm", "Tr.18 risk", 610392, "BioChemRiskT18", None))
    if ntd:
        rows.append(("lb_NTDRiskCaption", "Neural tube defect risk", 0, "NTDRisk", None))
    rows.append(("lb_AgeRiskTermSample", "Age risk", 610029, "AgeRisk", None))
    for n, text, tag, field, cut in rows:
        d.append(label(n, 0, y, 70, text, tag=tag))
        d.append(data("tx_" + field, 70, y, 30, "_Risk", field, "1:0", align="right", font=BOLD))
        if cut:
            d.append(label(cut, 105, y, 75, font=BOLD))
        # Without a risk the program says why, beside the empty value.
        d.append(label("lb_NoRisk_" + field, 88, y, 92))
        y += 4.5
    if ntd:
        d.append(label("lb_NTDCaption", 0, y, 70, "Neural tube defect (AFP MoM)"))
        d.append(data("tx_NTDMoM", 70, y, 30, "_Risk1", "AFPCorrMoM", "0.00", align="right", font=BOLD))
        d.append(label("lb_aboveBelowNTDCutOff", 105, y, 75, font=BOLD))
        y += 4.5
    d.append(label("lb_OverallCaption", 0, y, 70, "Overall age-risk cut-off"))
    d.append(label("lb_OverallRisk", 70, y, 30, align="right"))
    y += 7

    # The chart and the statements beside it. A statement memo grows with
    # its text when the report is printed (what stands below it moves down),
    # as far as the page allows: the sizes here are those of the usual texts,
    # and every design leaves room on its page.
    d.append({"kind": "chart", "name": "ppTeeChart", "rect": [0, y, 110, 60], "font": {"family": "DejaVu Sans", "size": 6.5},
              "chart": {"bottom": {"min": 17, "max": 50, "increment": 2}, "left": {"log": True, "labels": False}}})
    memos = [("Memo_Tri21", 0), ("Memo_Tri18", 19.5)] + ([("Memo_NTD", 39)] if ntd else [])
    for n, dy in memos:
        d.append({"kind": "memo", "name": n, "rect": [115, y + dy, 65, 18.5], "font": FONT})
    y += 61
    d.append({"kind": "memo", "name": "Memo_Allg", "rect": [0, y, 180, 10], "font": FONT})
    y += 10.5
    # The NT statement at full width below the general note (a design that
    # wants it appended to the trisomy 21 statements has Memo_FMFUnsichtbar).
    if nt:
        d.append({"kind": "memo", "name": "Memo_FMF", "rect": [0, y, 180, 15], "font": FONT})
        y += 15.5
    d.append({"kind": "memo", "name": "Memo_Comment1", "rect": [0, y, 180, 8], "font": FONT})
    d.append({"kind": "variable", "name": "var_calc", "font": FONT})
    y += 8

    footer = [
        line("ln_Footer", 0, 0, 180),
        label("lb_VersionCaption", 0, 1.5, 20, "Version"),
        label("lb_Versionsnr", 20, 1.5, 50),
        label("lb_PrintDateCaption", 120, 1.5, 25, "Printed on", align="right"),
        {"kind": "system", "name": "sys_PrintDate", "rect": [145, 1.5, 35, 4.5], "system": "printDate", "font": FONT,
         "align": "right"},
    ]
    return {
        "format": "ossira-report", "version": 1, "name": name, "documentName": "RepTripleAlt",
        "page": {"width": 210, "height": 297, "margins": [15, 12, 15, 12]}, "pageLimit": 1,
        "bands": [
            {"kind": "pageHeader", "height": 26, "elements": header},
            {"kind": "title", "height": 36, "elements": title},
            {"kind": "detail", "height": round(y, 1), "elements": d},
            {"kind": "pageFooter", "height": 8, "elements": footer},
        ],
    }


def neutral_logo(width=240, height=100):
    """A light grey 24-bit BMP with a darker frame: the place of the laboratory's logo."""
    row_size = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            edge = x < 4 or y < 4 or x >= width - 4 or y >= height - 4
            row += bytes((150, 150, 150) if edge else (225, 225, 225))
        row += bytes(row_size - len(row))
        pixels += row
    header = b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
    info += (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) + len(pixels).to_bytes(4, "little")
    info += (2835).to_bytes(4, "little") * 2 + bytes(8)
    return header + info + bytes(pixels)


def main():
    check = "--check" in sys.argv[1:]
    out = io.StringIO()
    out.write("# The default report designs: written by tools/gen-report-designs.py (do not edit by hand).\n")
    out.write("# Each serves the kinds whose flag is true in the design lists; DesignNTD is found by its name.\n")
    w = csv.writer(out, lineterminator="\n")
    w.writerow(["ID_Design", "Name", "Sprache", "Template"] + KINDS)
    for i, (name, kind, markers, nt, ntd) in enumerate(DESIGNS, start=1):
        text = json.dumps(design(name, kind, markers, nt, ntd), separators=(",", ":"))
        w.writerow([i, name, "all", text] + ["true" if k == kind else "false" for k in KINDS])
    new = out.getvalue()
    old = open(OUT, encoding="utf-8").read() if os.path.exists(OUT) else ""
    logo = neutral_logo()
    old_logo = open(LOGO, "rb").read() if os.path.exists(LOGO) else b""
    if check:
        if old != new or old_logo != logo:
            sys.exit("database/data/Designs.csv or database/designs/logo.bmp is not what tools/gen-report-designs.py writes")
        return
    if old != new:
        with open(OUT, "w", encoding="utf-8") as f:
            f.write(new)
    if old_logo != logo:
        os.makedirs(os.path.dirname(LOGO), exist_ok=True)
        with open(LOGO, "wb") as f:
            f.write(logo)


if __name__ == "__main__":
    main()
