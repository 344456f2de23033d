#include "db/sqltext.h"

#include <QStringView>

#include <array>
#include <vector>

namespace platform::db {

namespace {

enum class TokenKind {
    Space,
    Comment,     // -- to the end of the line, or /* ... */
    String,      // '...'
    QuotedIdent, // "..." or [...]
    Word,        // a letter or _, then letters, digits and _
    Number,      // a digit, then letters, digits, _ and .
    Punct,       // any other single character
};

struct Token {
    TokenKind kind;
    QStringView text;
};

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The end of a quoted run that starts at `begin` (on the opening quote) and
// ends with `close`; a doubled `close` inside is an escape when `doubling`.
// An unterminated run ends with the text.
qsizetype quotedEnd(QStringView sql, qsizetype begin, QChar close, bool doubling)
{
    qsizetype i = begin + 1;
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (doubling && i + 1 < sql.size() && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// The end of the token that starts at `i`, and its kind.
std::pair<qsizetype, TokenKind> scanToken(QStringView sql, qsizetype i)
{
    const QChar c = sql[i];
    const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
    qsizetype end = i + 1;
    if (c.isSpace()) {
        while (end < sql.size() && sql[end].isSpace())
            ++end;
        return {end, TokenKind::Space};
    }
    if (c == u'-' && next == u'-') {
        while (end < sql.size() && sql[end] != u'\n')
            ++end;
        return {end, TokenKind::Comment};
    }
    if (c == u'/' && next == u'*') {
        const qsizetype close = sql.indexOf(u"*/", i + 2);
        return {close < 0 ? sql.size() : close + 2, TokenKind::Comment};
    }
    if (c == u'\'')
        return {quotedEnd(sql, i, u'\'', true), TokenKind::String};
    if (c == u'"')
        return {quotedEnd(sql, i, u'"', true), TokenKind::QuotedIdent};
    if (c == u'[')
        return {quotedEnd(sql, i, u']', false), TokenKind::QuotedIdent};
    if (isWordStart(c)) {
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        return {end, TokenKind::Word};
    }
    if (c.isDigit()) {
        while (end < sql.size() && (isWordChar(sql[end]) || sql[end] == u'.'))
            ++end;
        return {end, TokenKind::Number};
    }
    return {end, TokenKind::Punct};
}

std::vector<Token> tokenize(QStringView sql)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < sql.size()) {
        const auto [end, kind] = scanToken(sql, i);
        tokens.push_back({kind, sql.mid(i, end - i)});
        i = end;
    }
    return tokens;
}

bool isPunct(const Token& t, QChar c) { return t.kind == TokenKind::Punct && t.text[0] == c; }

bool isSignificant(const Token& t) { return t.kind != TokenKind::Space && t.kind != TokenKind::Comment; }

bool isWord(const Token& t, QStringView word)
{
    return t.kind == TokenKind::Word && t.text.compare(word, Qt::CaseInsensitive) == 0;
}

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
            parens.push_back({previous && isWord(*previous, u"CONVERT"), false});
            out += t.text;
        } else if (isPunct(t, u')')) {
            if (!parens.empty())
                parens.pop_back();
            out += t.text;
        } else if (isPunct(t, u',')) {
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
