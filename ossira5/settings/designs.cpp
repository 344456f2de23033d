/*
 * Fills the design lists of the report kinds and converts between design names, row ids, list
 * positions and picture paths. A kind is its position 0 to 5 in the arrays here, so the flag
 * columns, the doctor columns and the settings fields must keep one order. The functions that read
 * design rows open the caller's dataset when it is closed, take its filter off and move its
 * cursor, so a caller cannot rely on its old position afterwards.
 */
#include "designs.h"

#include "core/settings.h"

#include "shell/paths.h"

#include <QDir>

namespace ossira5 {

using platform::db::Dataset;

const std::array<QString, kDesignKindCount>& DesignKindNames() {
    static const std::array<QString, kDesignKindCount> names{
        QStringLiteral("DesignTriple"),    QStringLiteral("DesignTripleNT"),    QStringLiteral("DesignDouble"),
        QStringLiteral("DesignDoubleNT"),  QStringLiteral("DesignQuadruple"), QStringLiteral("DesignQuadrupleNT")};
    return names;
}

const std::array<QString, kDesignKindCount>& DoctorDesignColumns() {
    static const std::array<QString, kDesignKindCount> columns{
        QStringLiteral("TripleDesign_idx"),    QStringLiteral("TripleNTDesign_idx"),
        QStringLiteral("DoubleDesign_idx"),    QStringLiteral("DoubleNTDesign_idx"),
        QStringLiteral("QuadrupleDesign_idx"), QStringLiteral("QuadrupleNTDesign_idx")};
    return columns;
}

std::array<QStringList, kDesignKindCount> DesignNamesByKind(Dataset& designs, const QString& language) {
    std::array<QStringList, kDesignKindCount> lists;
    if (!designs.active())
        designs.open();
    designs.setFiltered(false);
    const QString upper = language.toUpper();
    const QString lower = language.toLower();
    // Each pass reads the whole table and appends, so two passes put the shared designs before
    // those of the language without sorting. Sprache is trimmed for the test, while the name is
    // taken as stored.
    auto pass = [&](const std::function<bool(const QString&)>& belongs) {
        for (designs.first(); !designs.eof(); designs.next()) {
            if (!belongs(designs[QStringLiteral("Sprache")].asString().trimmed()))
                continue;
            const QString name = designs[QStringLiteral("Name")].asString();
            for (int k = 0; k < kDesignKindCount; ++k)
                if (designs[DesignKindNames()[k]].asBoolean())
                    lists[k] << name;
        }
    };
    pass([](const QString& s) { return s == QLatin1String("all"); });
    // Without a language this pass is left out, since an empty text would match rows with a blank
    // Sprache. For "Deu" it takes rows holding "DEU" or "deu", but not "Deu".
    if (!language.isEmpty())
        pass([&](const QString& s) { return s == upper || s == lower; });
    designs.first();
    return lists;
}

std::array<QString, kDesignKindCount> ConfiguredDesignNames() {
    const TConfigReport& r = Settings.Report;
    return {r.DesignTriple, r.DesignTripleNT, r.DesignDouble, r.DesignDoubleNT, r.DesignQuadruple, r.DesignQuadrupleNT};
}

void SetConfiguredDesignName(int kind, const QString& name) {
    TConfigReport& r = Settings.Report;
    QString* const fields[kDesignKindCount] = {&r.DesignTriple,    &r.DesignTripleNT,  &r.DesignDouble,
                                               &r.DesignDoubleNT,  &r.DesignQuadruple, &r.DesignQuadrupleNT};
    // A kind outside 0 to 5 changes nothing.
    if (kind >= 0 && kind < kDesignKindCount)
        *fields[kind] = name;
}

// With the names A, B, A the name A gives 2 here, whereas DoctorDesignIndex gives 0.
int ConfiguredDesignIndex(const QStringList& names, const QString& name) { return names.lastIndexOf(name); }

std::optional<int> DesignIdOfName(Dataset& designs, const QString& name) {
    if (!designs.active())
        designs.open();
    designs.setFiltered(false);
    for (designs.first(); !designs.eof(); designs.next())
        if (designs[QStringLiteral("Name")].asString() == name)
            return designs[QStringLiteral("ID_Design")].asInteger();
    return std::nullopt;
}

std::optional<QString> DesignNameOfId(Dataset& designs, int id) {
    if (!designs.active())
        designs.open();
    designs.setFiltered(false);
    if (!designs.locate(QStringLiteral("ID_Design"), id))
        return std::nullopt;
    return designs[QStringLiteral("Name")].asString();
}

QString DesignPicturePath(const QString& name) {
    // The name becomes part of a file path, so "A..B" is refused as well, while "A.B" gives
    // Designs/A.B.jpg.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")) || name.contains(QChar(0)))
        return {};
    return QDir(platform::shell::programFolder()).filePath(QStringLiteral("Designs/") + name + QStringLiteral(".jpg"));
}

} // namespace ossira5

namespace ossira5 {

int DoctorDesignIndex(platform::db::Dataset& designs, const QVariant& columnValue, const QStringList& names) {
    // A null column goes on as id 0 and gives a position only if a row with that ID_Design exists
    // and its name is in the list; -1 is answered before the table is read.
    const int id = columnValue.isNull() ? 0 : columnValue.toInt();
    if (id == -1)
        return -1;
    const std::optional<QString> name = DesignNameOfId(designs, id);
    return name ? names.indexOf(*name) : -1;
}

} // namespace ossira5
