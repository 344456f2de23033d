/*
 * Turns marker numbers into short names and the active list ids of the global settings record.
 */
#include "markers.h"

#include "settings.h"

namespace ossira5 {

QString MarkerShortName(int marker, bool trimester) {
    switch (marker) {
    case 1: return QStringLiteral("AFP");
    case 2: return QStringLiteral("HCG");
    case 3: return QStringLiteral("UE3");
    case 4: return QStringLiteral("PAPP");
    // Without `trimester` markers 5 and 6 share "FB", so that name does not lead back to one
    // number.
    case 5: return trimester ? QStringLiteral("FB1st") : QStringLiteral("FB");
    case 6: return trimester ? QStringLiteral("FB2nd") : QStringLiteral("FB");
    case 7: return QStringLiteral("Inh");
    default: return {};
    }
}

// `Settings` is the global record here, passed to the header's template.
int ActMedianListOrOne(int marker) { return ActMedianListOrOne(Settings, marker); }
int ActMedianListOf(int marker) { return ActMedianListOf(Settings, marker); }
int ActWeightRegrListOf(int marker) { return ActWeightRegrListOf(Settings, marker); }

} // namespace ossira5
