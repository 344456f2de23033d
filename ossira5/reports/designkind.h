#pragma once
// The report design kinds: which analytes entered the risk calculation of an
// examination, and which kind of report design shows them.
#include "calc/calcglobals.h"

#include <QString>

namespace ossira5 {

inline const QString kDesignTriple = QStringLiteral("DesignTriple");
inline const QString kDesignTripleNT = QStringLiteral("DesignTripleNT");
inline const QString kDesignDouble = QStringLiteral("DesignDouble");
inline const QString kDesignDoubleNT = QStringLiteral("DesignDoubleNT");
inline const QString kDesignQuadruple = QStringLiteral("DesignQuadruple");
inline const QString kDesignQuadrupleNT = QStringLiteral("DesignQuadrupleNT");
inline const QString kDesignNTD = QStringLiteral("DesignNTD");
inline const QString kDesignNotFound = QStringLiteral("NotFound");

// The analytes named in a risk method text ("FB - PAPP - NT"): each token
// found in the text adds its analyte; "FB" is free beta-hCG of the first
// trimester when `fbTrimester` is 1, of the second when it is 2, none
// otherwise. uE3 is found also as "UE3", the spelling the risk calculation
// writes into the method texts.
TMarkerSet MarkersOfMethod(const QString& methodText, int fbTrimester);

// The design kind of an analyte set, "NotFound" when no kind shows it.
QString DesignKindOf(TMarkerSet markers);

// The OsRefer column of a doctor's design for the kind; empty for
// "DesignNTD" and "NotFound".
QString DoctorDesignColumnOf(const QString& kind);

// The kind's default design name from the settings record; empty for
// "DesignNTD" and "NotFound".
QString DefaultDesignNameOf(const QString& kind);

} // namespace ossira5
