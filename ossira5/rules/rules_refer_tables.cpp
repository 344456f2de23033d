// The rules of the protocol, exclusion, date-mask and parameter tables.
#include "core/dm.h"
#include "rules_refer.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

namespace ossira5 {

using namespace platform::db;

// Works on decimal digits only. 1129902 gives 1, 1, 2, 9, 9, 0, 2 and so AFP, HCG and Inh. Missing
// leading places count as 0, which includes the marker: a Number of 0 yields the full set, not an
// empty one.
TMarkerSet ProtocolMarkersOf(qint64 number, bool trim1, bool trim2) {
    TMarkerSet set;
    // The places from the millions down to the units.
    const TMarker places[] = {TMarker::AFP, TMarker::HCG, TMarker::uE3, TMarker::PAPP,
                              TMarker::FB1st /* FB */, TMarker::Inh, TMarker::NT};
    qint64 divisor = 1000000;
    for (const TMarker place : places) {
        const qint64 digit = (number / divisor) % 10;
        divisor /= 10;
        if (digit > 1)
            continue;
        // The FB digit alone adds nothing: with neither trim flag set no FB marker goes in, with
        // both set both do.
        if (place == TMarker::FB1st) {
            if (trim1)
                set.include(TMarker::FB1st);
            if (trim2)
                set.include(TMarker::FB2nd);
        } else {
            set.include(place);
        }
    }
    return set;
}

// NT, PAPP-A and FB give "NT - PAPP-A-FB"; value() returns an empty text for a list that is too
// short.
QString ProtocolDisplayText(const QString& description, const QStringList& markers) {
    QString m = markers.value(0);
    if (!markers.value(1).isEmpty())
        m += " - " + markers.value(1);
    for (int i = 2; i < markers.size(); ++i)
        if (!markers[i].isEmpty())
            m += "-" + markers[i];
    // One arg call fills both places, so a "%2" inside the description stays as it is.
    return QStringLiteral("%1 (%2)").arg(description, m);
}

void TblProtocolsAfterOpen(TDM& dm) {
    Table& protocols = dm.TblProtocols;
    EnableTableEncryption(protocols);
    if (!protocols.locate("ZProtocol", Settings.Protocol))
        protocols.first();
    // Without a row the set is empty; a row with Number 0 would switch markers on.
    ProtocolMarkers = protocols.isEmpty()
                          ? TMarkerSet()
                          : ProtocolMarkersOf(protocols["Number"].value().toLongLong(), protocols["Trim1"].asBoolean(),
                                              protocols["Trim2"].asBoolean());
}

void TblProtocolsCalcFields(TDM& dm) {
    Table& p = dm.TblProtocols;
    QStringList markers;
    // Trimmed, so that a marker of blanks counts as empty and is left out of the text.
    for (int i = 1; i <= 7; ++i)
        markers << p[QStringLiteral("Marker%1").arg(i)].asString().trimmed();
    QString description;
    try {
        description = GetText(p["ProtocolDescription_ID"].asInteger(), p["ProtocolDescription"].asString());
    } catch (const std::exception&) {
        // A failed text lookup costs only the description; the markers are still shown.
        description.clear();
    }
    // Cut to the field's size.
    p["_stProtocol"].setValue(ProtocolDisplayText(description, markers).left(p["_stProtocol"].size()));
}

void tblExclusionBeforePost(TDM& dm) { dm.tblExclusion["LoeschenErlaubt"].setValue(1); }

void TblDateMasksCalcFields(TDM& dm) {
    Table& masks = dm.TblDateMasks;
    masks["_MaskName"].setValue(
        GetText(masks["MaskName_ID"].asInteger(), masks["MaskName"].asString()).left(masks["_MaskName"].size()));
}

void TblOsParamBeforeClose(TDM& dm) {
    Table& params = dm.TblOsParam;
    params.enableEncryption(SecondTablePassword());
    EncryptTableQuietly(params); // an error of the encryption itself is passed over
}

} // namespace ossira5
