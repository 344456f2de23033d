#pragma once
// Corrected MoMs: the MoM of a serum marker freed of the known influence of
// the mother's weight, ethnic group, smoking, twins, IVF, diabetes and a
// previous trisomy 21 or 18 pregnancy.
#include "calcglobals.h"

#include "core/settings.h"
#include "db/dataset.h"

#include <QString>

namespace ossira5 {

// What the pregnancy and patient rows say about the corrections (the yes/no
// columns hold 1 for yes; null reads as 0).
struct TCorrectionFacts {
    qint32 PrevT21 = 0;
    qint32 PrevT18 = 0;
    qint32 Smoking = 0;
    qint32 Cigarettes = 0;
    qint32 IVF = 0;
    qint32 Diabetes = 0;
    qint32 Fetuses = 0;
    qint32 Race_ID = 0; // 5: the configured default group
};

struct TCorrectionFlags {
    bool Smoking = false;
    bool IVF = false;
    bool Twins = false; // exactly two fetuses
    bool Diabetes = false;
    bool Race2 = false;
    bool Race3 = false;
    bool PrevT21 = false;
    bool PrevT18 = false;
};

TCorrectionFlags CorrectionFlagsOf(const TCorrectionFacts& facts, qint32 defaultRace);

// The ethnic factor `ethnic` multiplied by the factor of the default group
// (`defaultRace` 2: `group2`, 3: `group3`; 1, 5 and others: unchanged).
double ApplyDefaultRaceFactor(double ethnic, qint32 defaultRace, double group2, double group3);

// The corrected MoM of `mom` for the analyte index (0 AFP .. 6 Inh) with the
// weight regression `code`, `A`, `B` (an empty code: no regression) at
// `weight` kg (0: unknown) and `flags`, from the K1 of `params` and the
// weight limits and default group of `settings`. A correction whose factor
// cannot be formed (a factor of 0, a regression without a finite non-zero
// value) is left out, that is, it counts as 1.
double CorrectedMoM(quint8 analyteIndex, const QString& code, double mom, double weight, double A, double B,
                    const TCorrectionFlags& flags, const TParams& params = Params,
                    const TConfig& settings = Settings);

// The six corrected MoM columns of the current marker row (in edit state),
// from the current pregnancy and patient rows and the weight regressions
// `weightRegr` (OsWeightRegr, open), with `Params` and `Settings`. A MoM that
// is null or 0, and a free beta-hCG MoM whose trimester is not known
// (FBTrimester not 1 or 2), give a null corrected MoM. The caller posts.
void CalcCorrectedMoMs(platform::db::Dataset& pregRow, platform::db::Dataset& patientRow,
                       platform::db::Dataset& weightRegr, platform::db::Dataset& markerRow);

} // namespace ossira5
