/*
 * Translates between the engine-neutral field types, their printed names and the QVariant types
 * that hold their values, and finds columns and indexes in a table definition. One name table
 * serves both directions of the name translation. Every lookup is a linear scan that reports a
 * miss by an empty result rather than an error.
 */
#include "tabledef.h"

#include <QDate>
#include <QDateTime>

namespace platform::db {

namespace {
struct TypeName {
    FieldType type;
    const char* name;
};
// Each type and each name stands here once, so a name from fieldTypeName leads back to the same
// type through fieldTypeFromName.
constexpr TypeName kTypeNames[] = {
    {FieldType::FixedText, "Char"},     {FieldType::Memo, "Memo"},       {FieldType::SmallInt, "ShortInt"},
    {FieldType::Integer, "Integer"},    {FieldType::AutoInc, "AutoInc"}, {FieldType::Double, "Double"},
    {FieldType::Boolean, "Logical"},    {FieldType::Date, "Date"},       {FieldType::DateTime, "TimeStamp"},
    {FieldType::Binary, "Binary"},
};
} // namespace

QString fieldTypeName(FieldType t) {
    for (const auto& tn : kTypeNames)
        if (tn.type == t)
            return QString::fromLatin1(tn.name);
    return {};
}

std::optional<FieldType> fieldTypeFromName(const QString& name) {
    for (const auto& tn : kTypeNames)
        if (name.compare(QLatin1String(tn.name), Qt::CaseInsensitive) == 0)
            return tn.type;
    return std::nullopt;
}

QMetaType metaTypeOf(FieldType t) {
    switch (t) {
    case FieldType::FixedText:
    case FieldType::Memo: return QMetaType::fromType<QString>();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: return QMetaType::fromType<int>();
    case FieldType::Double: return QMetaType::fromType<double>();
    case FieldType::Boolean: return QMetaType::fromType<bool>();
    case FieldType::Date: return QMetaType::fromType<QDate>();
    case FieldType::DateTime: return QMetaType::fromType<QDateTime>();
    case FieldType::Binary: return QMetaType::fromType<QByteArray>();
    }
    // With no default above, a compiler can warn of a type left out; such a value gets an invalid
    // QMetaType.
    return {};
}

const ColumnDef* TableDef::column(const QString& n) const {
    // The pointer returned leads into the vector, so adding or removing columns can leave it
    // dangling.
    for (const auto& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const IndexDef* TableDef::index(const QString& n) const {
    for (const auto& i : indexes)
        if (i.name.compare(n, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

} // namespace platform::db
