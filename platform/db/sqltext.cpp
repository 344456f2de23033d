/*
 * Works on SQL text through the tokens of tokenizeSql rather than by searching characters, so
 * quoted text and comments pass through whole. parseNamedParams and translateForSqlite copy the
 * tokens to a new text and swap those they recognise, while splitStatements cuts the given text at
 * offsets added up from the token lengths. The functions keep no state between calls and do not
 * check that the SQL is valid.
 */
#include "db/sqltext.h"
#include "db/sqltokens.h"

#include <QStringView>

#include <array>
#include <vector>

namespace platform::db {

namespace {

using Token = SqlToken;
using TokenKind = SqlTokenKind;

std::vector<Token> tokenize(QStringView sql) { return tokenizeSql(sql, SqlDialect::Common); }

constexpr std::array<QStringView, 7> kConvertTypes = {
    u"SQL_CHAR", u"SQL_VARCHAR", u"SQL_INTEGER", u"SQL_DOUBLE",
    u"SQL_DATE", u"SQL_TIMESTAMP", u"SQL_NUMERIC",
};

bool isConvertType(const Token& t)
{
    for (const QStringView type : kConvertTypes) {
        if (isWord(t, type))
            return true;
    }
    return false;
}

} // namespace

ParsedSql parseNamedParams(const QString& sql)
{
    const std::vector<Token> tokens = tokenize(sql);
    ParsedSql parsed;
    parsed.sql.reserve(sql.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
        // The pair "::" is tried first; otherwise the second colon of a::int would begin a
        // parameter named int. "a::int = :id" becomes "a::int = ?" with the one name id.
        if (isPunct(t, u':') && next && isPunct(*next, u':')) {
            parsed.sql += u"::";
            ++i;
        } else if (isPunct(t, u':') && next && next->kind == TokenKind::Word) {
            parsed.sql += u'?';
            parsed.paramNames.append(next->text.toString());
            ++i;
        } else {
            parsed.sql += t.text;
        }
    }
    return parsed;
}

QStringList splitStatements(const QString& sql)
{
    QStringList statements;
    qsizetype begin = 0;
    bool hasContent = false;
    const auto flush = [&](qsizetype end) {
        if (hasContent)
            statements.append(QStringView(sql).mid(begin, end - begin).trimmed().toString());
        hasContent = false;
    };
    qsizetype pos = 0;
    for (const Token& t : tokenize(sql)) {
        if (isPunct(t, u';')) {
            flush(pos);
            begin = pos + 1;
        } else if (isSignificant(t)) {
            hasContent = true;
        }
        // The tokens cover the text without gaps, so the sum of their lengths is the offset of the
        // next token in sql.
        pos += t.text.size();
    }
    flush(sql.size());
    return statements;
}

QString translateForSqlite(const QString& sql)
{
    struct Paren {
        bool isConvert = false;  // the parenthesis of CONVERT( ... )
        bool pastComma = false;  // a comma of this level has been seen
    };
    std::vector<Paren> parens;
    const Token* previous = nullptr; // the previous significant token
    QString out;
    out.reserve(sql.size() + 16);
    for (const Token& t : tokenize(sql)) {
        const bool keywordPosition = !previous || !(isPunct(*previous, u':') || isPunct(*previous, u'.'));
        if (isPunct(t, u'(')) {
            // `previous` is still the token before the parenthesis, as it moves on at the end of
            // the loop; blanks between CONVERT and "(" are skipped.
            parens.push_back({previous && isWord(*previous, u"CONVERT"), false});
            out += t.text;
        } else if (isPunct(t, u')')) {
            if (!parens.empty())
                parens.pop_back();
            out += t.text;
        } else if (isPunct(t, u',')) {
            // The comma counts for the innermost level alone: in CONVERT(F(a, b), SQL_DATE) the
            // comma inside F leaves CONVERT's level unmarked, and the next one makes SQL_DATE a
            // type word.
            if (!parens.empty())
                parens.back().pastComma = true;
            out += t.text;
        } else if (keywordPosition && isWord(t, u"TRUE")) {
            out += u'1';
        } else if (keywordPosition && isWord(t, u"FALSE")) {
            out += u'0';
        } else if (keywordPosition && isConvertType(t) && !parens.empty() && parens.back().isConvert
                   && parens.back().pastComma) {
            out += quoteSqlString(t.text.toString().toUpper());
        } else {
            out += t.text;
        }
        if (isSignificant(t))
            previous = &t;
    }
    return out;
}

QString quoteSqlString(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

} // namespace platform::db
