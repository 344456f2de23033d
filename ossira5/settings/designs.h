#pragma once
// The report designs of the six report kinds: the names each kind's list
// offers, the configured default of each kind, the design rows by name and
// id, and the preview picture of a design.
#include "db/dataset.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace ossira5 {

// The kinds in list order: Triple, Triple + NT, Double, Double + NT,
// Quadruple, Quadruple + NT.
constexpr int kDesignKindCount = 6;
// The Designs flag column (and OsConfig Report entry) of each kind.
const std::array<QString, kDesignKindCount>& DesignKindNames();
// The OsRefer column of each kind.
const std::array<QString, kDesignKindCount>& DoctorDesignColumns();

// The names each kind's list offers: the designs of every language
// (Sprache 'all') first, then those whose Sprache is `language` written
// wholly in upper or wholly in lower case, each group in table order; a
// design is listed for each kind whose flag is true. Opens `designs` when it
// is closed and leaves it unfiltered.
std::array<QStringList, kDesignKindCount> DesignNamesByKind(platform::db::Dataset& designs, const QString& language);

// The configured default design of each kind (Settings.Report).
std::array<QString, kDesignKindCount> ConfiguredDesignNames();

// Puts `name` into the settings record as the configured design of `kind`.
void SetConfiguredDesignName(int kind, const QString& name);

// The item of `names` that the configured `name` selects: the last equal one
// (exact comparison); -1 when none is.
int ConfiguredDesignIndex(const QStringList& names, const QString& name);

// ID_Design of the first row named `name`; nullopt when none is.
std::optional<int> DesignIdOfName(platform::db::Dataset& designs, const QString& name);
// Name of the row of that ID_Design; nullopt when none has it.
std::optional<QString> DesignNameOfId(platform::db::Dataset& designs, int id);

// The preview picture "Designs/<name>.jpg" of the program folder (where the
// pictures of the shipped designs are installed, beside the logo). Empty when
// the name could lead out of that folder (a separator, "..", a leading dot)
// or is empty: such a design has no picture.
QString DesignPicturePath(const QString& name);

} // namespace ossira5

namespace ossira5 {

// The item of a kind's list (`names`) that a doctor's design column shows:
// the first item equal to the name of the design whose ID_Design the column
// holds; -1 (the laboratory's default stays) for -1, an empty column (read
// as 0), an id without a design row or a name the list lacks.
int DoctorDesignIndex(platform::db::Dataset& designs, const QVariant& columnValue, const QStringList& names);

} // namespace ossira5
