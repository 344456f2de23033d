#pragma once
// The search of a text column by the beginning of its text, without regard to
// case: the condition of a list statement and its parameter values.
#include <QString>
#include <QVariantMap>
#include <optional>

namespace ossira5 {

struct TPrefixSearch {
    // "AND ..." on the column: a range of the upper-cased text (which an index
    // of the upper-cased column serves) and the LIKE pattern that states the
    // prefix exactly. Parameters :pFrom, :pTo (when there is an end) and :pText.
    QString Condition;
    QString Pattern;    // the value of :pText
    QVariantMap Params; // pFrom and pTo
};

// The search of `column` (an expression such as OsPatient.Lastname) for the
// texts beginning with `text`; the text reaches the statement only as values.
TPrefixSearch PrefixSearch(const QString& column, const QString& text);

// The text as a LIKE pattern matching exactly the texts beginning with it:
// upper-cased, its wildcard characters escaped with a backslash.
QString PrefixPattern(const QString& text);

// The least text above every text beginning with `prefix` in code-point order
// (which is the byte order of UTF-8): the prefix with its last code point raised
// by one, past the surrogates; a last U+10FFFF is dropped and the one before it
// raised. None when nothing can be raised (an empty prefix, only U+10FFFF).
std::optional<QString> PrefixUpperBound(const QString& prefix);

} // namespace ossira5
