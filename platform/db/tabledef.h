#pragma once
// Table definitions: columns with their types and sizes and named indexes.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace platform::db {

enum class FieldType {
    FixedText,  // character column of a fixed width n (trailing blanks dropped)
    Memo,       // text of any length
    SmallInt,   // 16-bit integer
    Integer,    // 32-bit integer
    AutoInc,    // 32-bit integer filled by the engine on insert
    Double,     // 64-bit float
    Boolean,
    Date,
    DateTime,
    Binary,     // blob
};

QString fieldTypeName(FieldType t);
std::optional<FieldType> fieldTypeFromName(const QString& name); // case-insensitive

// The QVariant type a field of this type holds (QString, int, double, bool, QDate, QDateTime, QByteArray).
QMetaType metaTypeOf(FieldType t);

struct ColumnDef {
    QString name;
    FieldType type = FieldType::Integer;
    int size = 0; // width of FixedText; 0 otherwise
};

struct IndexDef {
    QString name;
    QStringList fields;
    bool unique = false;
    bool caseInsensitive = false; // text fields compare without regard to case
    bool descending = false;
    bool upperCase = false; // keys are UPPER(field): serves case-blind prefix searches
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;

    const ColumnDef* column(const QString& name) const; // case-insensitive
    const IndexDef* index(const QString& name) const;   // case-insensitive
};

} // namespace platform::db
