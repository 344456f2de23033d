/*
 * Turns a filter text into an SQL condition in one pass, without building a tree. The parser pulls
 * tokens from the lexer one at a time and descends from OR through AND and NOT to single
 * comparisons, each level returning finished SQL text. Literal values never enter that text: they
 * become ? marks and are appended to a shared list as they are read, so reading order must stay
 * the order of the marks. Field names go through the caller's resolver, and an error at any level
 * leaves as an exception.
 */
#include "db/filter.h"

#include "db/dberror.h"

namespace platform::db {

namespace {

using namespace Qt::StringLiterals;

enum class TokenKind { End, Name, Field, Number, String, Operator, Open, Close };

struct Token {
    TokenKind kind = TokenKind::End;
    QString text;      // Name/Field: the name; Number: the digits; String: the value; Operator: the operator
    qsizetype pos = 0; // 0-based offset in the filter
    qsizetype length = 0;
};

// Only bare names can be keywords: "[and]" arrives as a Field token and so stays usable as a field
// name.
bool isKeyword(const Token& token, QStringView keyword)
{
    return token.kind == TokenKind::Name && token.text.compare(keyword, Qt::CaseInsensitive) == 0;
}

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

class Lexer {
public:
    explicit Lexer(const QString& filter) : m_text(filter) {}

    // The length is what the scan consumed, quotes and brackets included, whereas the text may be
    // shorter: 'a''b' has length 6 and the text a'b. Error messages cut the source by this length.
    Token next()
    {
        Token token = scan();
        token.length = m_pos - token.pos;
        return token;
    }

    static DbError syntaxError(const QString& filter, qsizetype pos, const QString& what)
    {
        // Positions are counted from 1 for the reader. The filter and the reason are filled in by
        // one call, so a "%3" inside the filter is not taken for a placeholder.
        return DbError(QStringLiteral("filter"), ErrFilterSyntax,
                       QStringLiteral("syntax error at position %1 in filter \"%2\": %3")
                           .arg(pos + 1)
                           .arg(filter, what));
    }

private:
    Token scan()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        const qsizetype start = m_pos;
        if (m_pos >= m_text.size())
            return {TokenKind::End, {}, start};
        const QChar c = m_text[m_pos];
        if (c == u'(' || c == u')') {
            ++m_pos;
            return {c == u'(' ? TokenKind::Open : TokenKind::Close, QString(c), start};
        }
        if (c == u'\'' || c == u'"')
            return {TokenKind::String, quoted(c), start};
        if (c == u'[')
            return {TokenKind::Field, bracketed(), start};
        if (isNameStart(c)) {
            while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
                ++m_pos;
            return {TokenKind::Name, m_text.mid(start, m_pos - start), start};
        }
        // Numbers are tried before operators because a sign belongs to the number: "X<>-1" gives
        // X, <> and -1. There is no arithmetic, so "X-1" gives a name followed by a number, which
        // the parser refuses.
        if (startsNumber())
            return {TokenKind::Number, number(), start};
        if (const QString op = comparisonOperator(); !op.isEmpty())
            return {TokenKind::Operator, op, start};
        throw syntaxError(m_text, start, QStringLiteral("unexpected character '%1'").arg(c));
    }

    // Past the end this yields a null character, which matches no quote, digit or sign, so callers
    // can look ahead without checking bounds.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }

    // A quoted string; a doubled quote inside stands for one quote.
    QString quoted(QChar quote)
    {
        const qsizetype start = m_pos;
        QString value;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c != quote) {
                value += c;
            } else if (at(m_pos) == quote) {
                // For 'it''s' the first of the two inner quotes is kept and the second skipped,
                // giving it's. A quote of the other kind is an ordinary character.
                value += c;
                ++m_pos;
            } else {
                return value;
            }
        }
        throw syntaxError(m_text, start, QStringLiteral("unterminated string"));
    }

    QString bracketed()
    {
        const qsizetype start = m_pos;
        // The first ] ends the name, with no way to escape one; everything before it, spaces
        // included, is taken as written.
        const qsizetype close = m_text.indexOf(u']', start + 1);
        if (close < 0)
            throw syntaxError(m_text, start, QStringLiteral("unterminated field name"));
        if (close == start + 1)
            throw syntaxError(m_text, start, QStringLiteral("empty field name"));
        m_pos = close + 1;
        return m_text.mid(start + 1, close - start - 1);
    }

    // Looks ahead without consuming: "-.5" starts a number, while a lone "-" or "." does not and
    // ends as an unexpected character.
    bool startsNumber() const
    {
        qsizetype i = m_pos;
        if (at(i) == u'-' || at(i) == u'+')
            ++i;
        return at(i).isDigit() || (at(i) == u'.' && at(i + 1).isDigit());
    }

    // [sign] digits [. digits] or [sign] . digits; a letter right after it is an error.
    QString number()
    {
        const qsizetype start = m_pos;
        if (at(m_pos) == u'-' || at(m_pos) == u'+')
            ++m_pos;
        while (at(m_pos).isDigit())
            ++m_pos;
        if (at(m_pos) == u'.') {
            ++m_pos;
            while (at(m_pos).isDigit())
                ++m_pos;
        }
        // Refuses "12abc" and "1.2.3" here instead of splitting them into two tokens. "5." passes,
        // as digits after the point are optional.
        if (isNameChar(at(m_pos)) || at(m_pos) == u'.')
            throw syntaxError(m_text, start, QStringLiteral("invalid number"));
        return m_text.mid(start, m_pos - start);
    }

    QString comparisonOperator()
    {
        // Two-character operators must come before their one-character prefixes, or "<=" would be
        // read as "<" followed by a stray "=".
        static const QStringList operators = {u"<>"_s, u"!="_s, u">="_s, u"<="_s, u"="_s, u">"_s, u"<"_s};
        for (const QString& op : operators) {
            if (QStringView(m_text).mid(m_pos).startsWith(op)) {
                m_pos += op.size();
                return op;
            }
        }
        return {};
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

// One side of a comparison: its SQL text and whether it is the NULL literal.
struct Operand {
    QString sql;
    bool isNull = false;
};

class Parser {
public:
    Parser(const QString& filter, const FilterColumnResolver& resolveColumn)
        : m_filter(filter), m_lexer(filter), m_resolve(resolveColumn)
    {
        // Every parsing method expects m_token to hold the next unread token, so the first one is
        // loaded here.
        advance();
    }

    FilterSql parse()
    {
        FilterSql result;
        result.where = expr();
        // A complete condition followed by more text, as in "A=1 B=2", stops at B.
        if (m_token.kind != TokenKind::End)
            fail(QStringLiteral("expected AND, OR or the end of the filter"));
        result.params = std::move(m_params);
        return result;
    }

private:
    void advance() { m_token = m_lexer.next(); }

    bool atKeyword(QStringView keyword) const { return isKeyword(m_token, keyword); }

    [[noreturn]] void fail(const QString& expected) const
    {
        const QString found = m_token.kind == TokenKind::End
            ? QStringLiteral("the end of the filter")
            : QStringLiteral("\"%1\"").arg(m_filter.mid(m_token.pos, m_token.length));
        throw Lexer::syntaxError(m_filter, m_token.pos, expected + QStringLiteral(", found ") + found);
    }

    // A list of operands of one operator, parenthesised when there is more than one.
    QString chain(QStringView keyword, QString (Parser::*next)())
    {
        // Shared by both levels; AND binds tighter because the operands of OR are whole AND
        // chains. With columns named as in the filter, "A=1 OR B=2 AND C=3" becomes ((A = ?) OR
        // ((B = ?) AND (C = ?))) with the values 1, 2, 3.
        QString sql = (this->*next)();
        bool several = false;
        while (atKeyword(keyword)) {
            advance();
            sql += u' ' + keyword.toString() + u' ' + (this->*next)();
            several = true;
        }
        return several ? u'(' + sql + u')' : sql;
    }

    QString expr() { return chain(u"OR", &Parser::term); }
    QString term() { return chain(u"AND", &Parser::factor); }

    QString factor()
    {
        if (atKeyword(u"NOT")) {
            advance();
            // Recursing into factor rather than expr makes NOT cover just the next comparison or
            // group: "NOT A=1 AND B=2" gives ((NOT (A = ?)) AND (B = ?)).
            return u"(NOT "_s + factor() + u')';
        }
        if (m_token.kind == TokenKind::Open) {
            advance();
            const QString inner = expr();
            if (m_token.kind != TokenKind::Close)
                fail(QStringLiteral("expected \")\""));
            advance();
            // No parentheses are added, as each level already wraps what it builds; "((A=1))"
            // comes out as (A = ?).
            return inner;
        }
        return comparison();
    }

    QString comparison()
    {
        const Operand left = operand();
        if (m_token.kind != TokenKind::Operator)
            fail(QStringLiteral("expected a comparison operator"));
        const QString op = m_token.text == u"!=" ? u"<>"_s : m_token.text;
        advance();
        const Operand right = operand();
        // In SQL, = and <> against NULL are never true, so they are rewritten as a null test on
        // the other side, whichever side the literal is on. The NULL literal adds no parameter, so
        // marks and values still match: "NULL <> X" gives (X IS NOT NULL). Ordering operators keep
        // NULL as it is.
        if ((op == u"=" || op == u"<>") && (left.isNull || right.isNull)) {
            const QString& other = left.isNull ? right.sql : left.sql;
            return u'(' + other + (op == u"=" ? u" IS NULL)"_s : u" IS NOT NULL)"_s);
        }
        return u'(' + left.sql + u' ' + op + u' ' + right.sql + u')';
    }

    Operand operand()
    {
        // A copy is needed, since advance() overwrites m_token before the text is used.
        const Token token = m_token;
        switch (token.kind) {
        case TokenKind::Number:
            advance();
            return parameter(numberValue(token.text));
        case TokenKind::String:
            advance();
            return parameter(token.text);
        case TokenKind::Field:
            advance();
            return column(token.text);
        case TokenKind::Name:
            if (atKeyword(u"NULL")) {
                advance();
                return {u"NULL"_s, true};
            }
            if (atKeyword(u"TRUE") || atKeyword(u"FALSE")) {
                advance();
                return parameter(qlonglong(isKeyword(token, u"TRUE") ? 1 : 0));
            }
            // A bare AND, OR or NOT cannot be an operand, so "A = AND" reports a syntax error
            // rather than an unknown field.
            if (!atKeyword(u"AND") && !atKeyword(u"OR") && !atKeyword(u"NOT")) {
                advance();
                return column(token.text);
            }
            break;
        default:
            break;
        }
        fail(QStringLiteral("expected a field name or a value"));
    }

    static QVariant numberValue(const QString& text)
    {
        // "42" is bound as a 64-bit integer and "42.0" as a double. 9223372036854775808, one above
        // the 64-bit maximum, fails the integer conversion and falls through to double, which may
        // round.
        if (!text.contains(u'.')) {
            bool ok = false;
            const qlonglong value = text.toLongLong(&ok);
            if (ok)
                return value;
        }
        return text.toDouble(); // a decimal, or an integer beyond 64 bits
    }

    Operand parameter(const QVariant& value)
    {
        // Called right when the operand is read, left before right, which keeps the values in the
        // order of the marks.
        m_params.append(value);
        return {u"?"_s, false};
    }

    Operand column(const QString& fieldName) const
    {
        const std::optional<QString> sql = m_resolve(fieldName);
        // The resolver's text goes into the SQL as it stands, so it must be a complete column
        // expression; an unknown name ends the whole translation.
        if (!sql)
            throw DbError(QStringLiteral("filter"), ErrFieldNotFound,
                          QStringLiteral("unknown field \"%1\" in filter \"%2\"").arg(fieldName, m_filter));
        return {*sql, false};
    }

    const QString& m_filter;
    Lexer m_lexer;
    const FilterColumnResolver& m_resolve;
    Token m_token;
    QVariantList m_params;
};

} // namespace

FilterSql translateFilter(const QString& filter, const FilterColumnResolver& resolveColumn)
{
    // A blank filter means no condition; the parser would reject it for lacking an operand.
    if (filter.trimmed().isEmpty())
        return {};
    return Parser(filter, resolveColumn).parse();
}

} // namespace platform::db
