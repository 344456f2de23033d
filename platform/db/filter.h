#pragma once
// The dataset filter grammar, translated into an SQL condition with parameters.
//
//   expr    := term (OR term)*
//   term    := factor (AND factor)*
//   factor  := NOT factor | '(' expr ')' | operand op operand
//   op      := = | <> | != | > | < | >= | <=
//   operand := field | number | string | NULL | TRUE | FALSE
//
// Keywords are case-insensitive. A field is a name of letters, digits and _
// (not starting with a digit), or any name in [brackets]. A number is an
// integer or a decimal with '.', optionally signed ("ZPatient<>-1"). A string
// is '...' with '' for a quote inside, or "..." with "" for a quote inside.
//
// "X = NULL" is true where X is null and "X <> NULL" where it is not; any other
// comparison follows SQL, so a null field equals no value. TRUE and FALSE are
// the values 1 and 0 (booleans are stored as 0/1).
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace platform::db {

struct FilterSql {
    QString where;       // fully parenthesised condition, empty for an empty filter
    QVariantList params; // one value per ? in `where`, in order: qlonglong, double or QString
};

// Maps a field name of the filter to the SQL column expression to use, or
// nothing when the dataset has no such field.
using FilterColumnResolver = std::function<std::optional<QString>(const QString& fieldName)>;

// Throws DbError("filter", ErrFilterSyntax, ...) naming the position and the
// filter text on a syntax error, and DbError("filter", ErrFieldNotFound, ...)
// naming the field when `resolveColumn` does not know it.
FilterSql translateFilter(const QString& filter, const FilterColumnResolver& resolveColumn);

} // namespace platform::db
