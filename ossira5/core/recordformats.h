#pragma once
// The display formats of the examination record's number columns that the
// settings do not choose: ages, MoMs, risks, weights, the NT median and the
// CRL used. The marker values and their medians take theirs from the
// settings when the marker table opens.
#include "db/table.h"

namespace ossira5 {

// Gives the columns of `table` (identified by its table name) their display
// formats. The data fields exist once the table has been opened; throws
// DbError naming the column when the open table lacks one.
void SetRecordDisplayFormats(platform::db::Table& table);

// The unit of a record column's values: the settings' unit of the marker
// values and their medians (free beta-hCG in the first trimester's unit when
// both trimesters are measured, as its display format) and of the weight;
// days for the cycle, mm for the ultrasound's lengths (CRL, BPD, femur,
// abdomen, NT), g for the birth weights; empty for any other column. Table
// and column are compared case-insensitively.
QString RecordColumnUnit(const QString& table, const QString& column);

} // namespace ossira5
