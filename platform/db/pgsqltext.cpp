#include "db/pgsqltext.h"

#include <QStringView>

#include <vector>

namespace platform::db {

namespace {

enum class Kind {
    Space,
    Comment,      // -- to the end of the line, or /* ... */ (nested, as the server reads them)
    String,       // '...', E'...' or $tag$...$tag$
    QuotedIdent,  // "..."
    BracketIdent, // [...]
    Word,         // a letter or _, then letters, digits, _ and $
    Number,
    Placeholder,  // ?
    Punct,
};

struct Token {
    Kind kind;
    QStringView text;
};

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// The end of a run quoted with `quote` that starts at `begin` (on the opening
// quote); a doubled quote is an escape, and with `backslash` so is \x.
qsizetype quotedEnd(QStringView sql, qsizetype begin, QChar quote, bool backslash)
{
    qsizetype i = begin + 1;
    while (i < sql.size()) {
        if (backslash && sql[i] == u'\\') {
            i += 2;
            continue;
        }
        if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

qsizetype blockCommentEnd(QStringView sql, qsizetype begin)
{
    int depth = 0;
    qsizetype i = begin;
    while (i + 1 < sql.size()) {
        if (sql[i] == u'/' && sql[i + 1] == u'*') {
            ++depth;
            i += 2;
        } else if (sql[i] == u'*' && sql[i + 1] == u'/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return sql.size();
}

// A dollar-quoted string at `begin` ($$...$$ or $tag$...$tag$), or -1.
qsizetype dollarQuotedEnd(QStringView sql, qsizetype begin)
{
    qsizetype i = begin + 1;
    if (i < sql.size() && sql[i] != u'$') {
        if (!isWordStart(sql[i]))
            return -1;
        while (i < sql.size() && (sql[i].isLetterOrNumber() || sql[i] == u'_'))
            ++i;
        if (i >= sql.size() || sql[i] != u'$')
            return -1;
    }
    const QStringView tag = sql.mid(begin, i + 1 - begin);
    const qsizetype close = sql.indexOf(tag, i + 1);
    return close < 0 ? sql.size() : close + tag.size();
}

std::pair<qsizetype, Kind> scanToken(QStringView sql, qsizetype i)
{
    const QChar c = sql[i];
    const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
    qsizetype end = i + 1;
    if (c.isSpace()) {
        while (end < sql.size() && sql[end].isSpace())
            ++end;
        return {end, Kind::Space};
    }
    if (c == u'-' && next == u'-') {
        while (end < sql.size() && sql[end] != u'\n')
            ++end;
        return {end, Kind::Comment};
    }
    if (c == u'/' && next == u'*')
        return {blockCommentEnd(sql, i), Kind::Comment};
    if (c == u'\'')
        return {quotedEnd(sql, i, u'\'', false), Kind::String};
    if ((c == u'E' || c == u'e') && next == u'\'')
        return {quotedEnd(sql, i + 1, u'\'', true), Kind::String};
    if (c == u'$') {
        const qsizetype e = dollarQuotedEnd(sql, i);
        return e < 0 ? std::pair{end, Kind::Punct} : std::pair{e, Kind::String};
    }
    if (c == u'"')
        return {quotedEnd(sql, i, u'"', false), Kind::QuotedIdent};
    if (c == u'[') {
        const qsizetype close = sql.indexOf(u']', i + 1);
        return {close < 0 ? sql.size() : close + 1, Kind::BracketIdent};
    }
    if (isWordStart(c)) {
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        return {end, Kind::Word};
    }
    if (c.isDigit()) {
        while (end < sql.size() && (isWordChar(sql[end]) || sql[end] == u'.'))
            ++end;
        return {end, Kind::Number};
    }
    if (c == u'?')
        return {end, Kind::Placeholder};
    return {end, Kind::Punct};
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

bool isPunct(const Token& t, QChar c) { return t.kind == Kind::Punct && t.text[0] == c; }
bool isSignificant(const Token& t) { return t.kind != Kind::Space && t.kind != Kind::Comment; }
bool isWord(const Token& t, QStringView word)
{
    return t.kind == Kind::Word && t.text.compare(word, Qt::CaseInsensitive) == 0;
}

// The name inside a quoted identifier, without its quotes and escapes.
QString identifierName(const Token& t)
{
    if (t.kind == Kind::Word)
        return t.text.toString();
    QStringView inner = t.text.mid(1);
    if (inner.endsWith(t.kind == Kind::QuotedIdent ? u'"' : u']'))
        inner.chop(1);
    QString name = inner.toString();
    if (t.kind == Kind::QuotedIdent)
        name.replace(QLatin1String("\"\""), QLatin1String("\""));
    return name;
}

bool isSystemColumn(const QString& folded)
{
    for (const char* c : {"xmin", "xmax", "cmin", "cmax", "ctid", "tableoid"})
        if (folded == QLatin1String(c))
            return true;
    return false;
}

QString quotedFolded(const QString& name)
{
    QString n = serverIdentifier(name);
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return u'"' + n + u'"';
}

// The server function for a CONVERT target type written as a word or a string.
QString convertFunction(const Token& t)
{
    QString type;
    if (t.kind == Kind::Word) {
        type = t.text.toString();
    } else if (t.kind == Kind::String && t.text.size() >= 2 && t.text.startsWith(u'\'') && t.text.endsWith(u'\'')) {
        type = t.text.mid(1, t.text.size() - 2).toString();
    }
    type = type.toUpper();
    if (type == u"SQL_CHAR" || type == u"SQL_VARCHAR")
        return QStringLiteral("convert_sql_char");
    if (type == u"SQL_INTEGER")
        return QStringLiteral("convert_sql_integer");
    if (type == u"SQL_DOUBLE" || type == u"SQL_NUMERIC")
        return QStringLiteral("convert_sql_double");
    if (type == u"SQL_DATE")
        return QStringLiteral("convert_sql_date");
    if (type == u"SQL_TIMESTAMP")
        return QStringLiteral("convert_sql_timestamp");
    return {};
}

// The parenthesis of CONVERT( ... ) while its arguments are written out.
struct Paren {
    bool isConvert = false;
    qsizetype nameStart = 0;       // where CONVERT begins in the output
    qsizetype nameEnd = 0;         // where it ends
    qsizetype lastComma = -1;      // the output offset of the last comma of this level
    const Token* afterComma = nullptr; // the one significant token after that comma
    int tokensAfterComma = 0;
};

// An ORDER BY clause while its items are written out. Nulls sort first in
// ascending order in SQLite and last on the server: every item without a
// NULLS clause gets the one that gives SQLite's order. The row key is never
// null and stays as it is, so that its index serves the order.
struct OrderBy {
    std::size_t depth = 0;      // the parenthesis level of the clause
    qsizetype itemEnd = -1;     // the output offset after the item's last token
    int itemTokens = 0;
    bool itemHasNulls = false;
    bool itemDescending = false;
    bool itemStartsWithRowKey = false;
};

bool endsOrderBy(const Token& t)
{
    for (QStringView w : {u"LIMIT", u"OFFSET", u"FETCH", u"FOR", u"UNION", u"INTERSECT", u"EXCEPT", u"WINDOW",
                          u"RETURNING"}) {
        if (isWord(t, w))
            return true;
    }
    return isPunct(t, u';');
}

void finishOrderItem(OrderBy& o, QString& out)
{
    const bool onlyRowKey = o.itemStartsWithRowKey && o.itemTokens == 1;
    if (o.itemEnd >= 0 && !o.itemHasNulls && !onlyRowKey)
        out.insert(o.itemEnd, o.itemDescending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    o.itemEnd = -1;
    o.itemTokens = 0;
    o.itemHasNulls = false;
    o.itemDescending = false;
    o.itemStartsWithRowKey = false;
}

void noteOrderToken(OrderBy& o, const Token& t, qsizetype end)
{
    if (o.itemTokens == 0)
        o.itemStartsWithRowKey = (t.kind == Kind::Word || t.kind == Kind::QuotedIdent)
                                 && foldIdentifier(identifierName(t)) == QLatin1String(kPgRowKey);
    const bool direction = isWord(t, u"ASC") || isWord(t, u"DESC");
    if (!direction)
        ++o.itemTokens; // ASC and DESC do not count: "_rowkey DESC" is the row key alone
    o.itemEnd = end;
    o.itemHasNulls = o.itemHasNulls || isWord(t, u"NULLS");
    if (direction)
        o.itemDescending = isWord(t, u"DESC");
    else if (!isWord(t, u"NULLS") && !isWord(t, u"FIRST") && !isWord(t, u"LAST"))
        o.itemDescending = false;
}

void noteInsertTarget(const std::vector<const Token*>& significant, PgSql& out)
{
    if (significant.size() < 3 || !isWord(*significant[0], u"INSERT"))
        return;
    std::size_t i = 1;
    if (isWord(*significant[i], u"OR"))
        i += 2; // INSERT OR <conflict> INTO
    if (i >= significant.size() || !isWord(*significant[i], u"INTO"))
        return;
    ++i;
    QString name;
    while (i < significant.size()) {
        const Token& t = *significant[i];
        if (t.kind != Kind::Word && t.kind != Kind::QuotedIdent && t.kind != Kind::BracketIdent)
            break;
        name = identifierName(t);
        if (i + 1 < significant.size() && isPunct(*significant[i + 1], u'.'))
            i += 2;
        else
            break;
    }
    out.insertTable = serverIdentifier(name);
}

} // namespace

QString serverIdentifier(const QString& name)
{
    const QString folded = foldIdentifier(name);
    return isSystemColumn(folded) ? folded + u'$' : folded;
}

QString foldIdentifier(const QString& name)
{
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}

PgSql translateForPostgres(const QString& sql, bool parameters)
{
    const std::vector<Token> tokens = tokenize(sql);
    PgSql result;
    QString& out = result.sql;
    out.reserve(sql.size() + 16);
    std::vector<Paren> parens;
    std::vector<OrderBy> orders;
    std::vector<const Token*> significant;
    const Token* previous = nullptr;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        const bool keywordPosition = !previous || !(isPunct(*previous, u':') || isPunct(*previous, u'.'));
        // The end of an ORDER BY item, or of the clause, comes before this token.
        bool orderToken = false;
        if (isSignificant(t) && !orders.empty() && orders.back().depth == parens.size()) {
            if (isPunct(t, u',')) {
                finishOrderItem(orders.back(), out);
            } else if (isPunct(t, u')') || (keywordPosition && endsOrderBy(t))) {
                finishOrderItem(orders.back(), out);
                orders.pop_back();
            } else {
                orderToken = true;
            }
        } else if (isPunct(t, u')') && !orders.empty() && !parens.empty() && orders.back().depth == parens.size() - 1) {
            orderToken = true; // the end of a parenthesis within the item
        }
        if (isSignificant(t) && !parens.empty() && parens.back().lastComma >= 0 && !isPunct(t, u')')) {
            parens.back().afterComma = &t;
            ++parens.back().tokensAfterComma;
        }
        if (t.kind == Kind::Word || t.kind == Kind::QuotedIdent || t.kind == Kind::BracketIdent) {
            const QString name = identifierName(t);
            const QString folded = serverIdentifier(name);
            if (!result.spellings.contains(folded))
                result.spellings.insert(folded, name);
            if (folded == QLatin1String(kPgRowKey))
                result.mentionsRowKey = true;
        }
        if (isPunct(t, u'(')) {
            Paren p;
            if (previous && previous->kind == Kind::Word && isWord(*previous, u"CONVERT")) {
                p.isConvert = true;
                // Spaces and comments between the name and '(' belong to neither.
                qsizetype back = out.size();
                for (std::size_t j = k; j-- > 0 && &tokens[j] != previous;)
                    back -= tokens[j].text.size();
                p.nameEnd = back;
                p.nameStart = back - previous->text.size();
            }
            parens.push_back(p);
            out += t.text;
        } else if (isPunct(t, u')')) {
            if (!parens.empty()) {
                const Paren p = parens.back();
                parens.pop_back();
                const QString function =
                    p.isConvert && p.tokensAfterComma == 1 ? convertFunction(*p.afterComma) : QString();
                if (!function.isEmpty()) {
                    out.truncate(p.lastComma);
                    out.replace(p.nameStart, p.nameEnd - p.nameStart, function);
                }
            }
            out += t.text;
        } else if (isPunct(t, u',')) {
            if (!parens.empty()) {
                parens.back().lastComma = out.size();
                parens.back().afterComma = nullptr;
                parens.back().tokensAfterComma = 0;
            }
            out += t.text;
        } else if (t.kind == Kind::Placeholder && parameters) {
            out += u'$' + QString::number(++result.parameterCount);
        } else if (keywordPosition && isWord(t, u"TRUE")) {
            out += u'1';
        } else if (keywordPosition && isWord(t, u"FALSE")) {
            out += u'0';
        } else if (keywordPosition && isWord(t, u"LIKE")) {
            out += QLatin1String("ILIKE");
        } else if (t.kind == Kind::QuotedIdent || t.kind == Kind::BracketIdent) {
            out += quotedFolded(identifierName(t));
        } else if (t.kind == Kind::Word && !(previous && isPunct(*previous, u':'))
                   && isSystemColumn(foldIdentifier(t.text.toString()))) {
            out += quotedFolded(t.text.toString());
        } else {
            out += t.text;
        }
        if (orderToken)
            noteOrderToken(orders.back(), t, out.size());
        if (keywordPosition && isWord(t, u"BY") && previous && isWord(*previous, u"ORDER"))
            orders.push_back(OrderBy{parens.size()});
        if (isSignificant(t)) {
            if (parens.empty() && keywordPosition && isWord(t, u"RETURNING"))
                result.hasReturning = true;
            significant.push_back(&t);
            previous = &t;
        }
    }
    while (!orders.empty()) {
        finishOrderItem(orders.back(), out);
        orders.pop_back();
    }
    noteInsertTarget(significant, result);
    return result;
}

} // namespace platform::db
