/*
 * Turns statements written for SQLite into text the PostgreSQL server accepts, and recognises a
 * few simple statement shapes in already translated text. The translation is one pass over the
 * tokens that appends to the output and keeps two stacks, one of open parentheses and one of open
 * ORDER BY clauses. Both stacks hold offsets into the output, so insertions and cuts have to
 * happen at the token that closes an item or a call. The recognisers work with regular expressions
 * on quoted names and $n parameters, and return an empty result for a shape they do not match.
 */
#include "db/pgsqltext.h"
#include "db/sqltokens.h"

#include <QRegularExpression>
#include <QStringView>

#include <vector>

namespace platform::db {

namespace {

using Token = SqlToken;
using Kind = SqlTokenKind;

std::vector<Token> tokenize(QStringView sql) { return tokenizeSql(sql, SqlDialect::Server); }


// The name inside a quoted identifier, without its quotes and escapes.
QString identifierName(const Token& t)
{
    // An unquoted name is returned in its own case; folding is left to the callers.
    if (t.kind == Kind::Word)
        return t.text.toString();
    // The closing mark is removed only when it is there. Doubled quotes collapse for the
    // double-quoted form alone, so "a""b" yields a"b, while a bracketed name keeps its inner text
    // unchanged.
    QStringView inner = t.text.mid(1);
    if (inner.endsWith(t.kind == Kind::QuotedIdent ? u'"' : u']'))
        inner.chop(1);
    QString name = inner.toString();
    if (t.kind == Kind::QuotedIdent)
        name.replace(QLatin1String("\"\""), QLatin1String("\""));
    return name;
}

// PostgreSQL reserves these names in every table, so a user column cannot have them. The
// comparison is exact, so the argument must already be folded to lower case.
bool isSystemColumn(const QString& folded)
{
    for (const char* c : {"xmin", "xmax", "cmin", "cmax", "ctid", "tableoid"})
        if (folded == QLatin1String(c))
            return true;
    return false;
}

// Folding comes before quoting because the server takes a quoted name literally: Title becomes
// "title" and CTID becomes "ctid$". Inner quotes are doubled again, which undoes what
// identifierName did.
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
        // The size test keeps a lone quote character from counting as both the opening and the
        // closing quote.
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
    // An empty name tells the caller to leave the CONVERT call as it was written.
    return {};
}

// The parenthesis of CONVERT( ... ) while its arguments are written out.
struct Paren {
    bool isConvert = false;
    qsizetype nameStart = 0;       // where CONVERT begins in the output
    qsizetype nameEnd = 0;         // where it ends
    qsizetype lastComma = -1;      // the output offset of the last comma of this level
    const Token* afterComma = nullptr; // the one significant token after that comma
    // Must be exactly 1 for a rewrite. In CONVERT(x, f(y)) both f and its parenthesis count at
    // this level, giving 2, so that call is left alone.
    int tokensAfterComma = 0;
};

// An ORDER BY clause while its items are written out. Nulls sort first in
// ascending order in SQLite and last on the server: every item without a
// NULLS clause gets the one that gives SQLite's order. The row key is never
// null and stays as it is, so that its index serves the order.
struct OrderBy {
    std::size_t depth = 0;      // the parenthesis level of the clause
    // Stays -1 until the item has a token, and then nothing is inserted for it.
    qsizetype itemEnd = -1;     // the output offset after the item's last token
    int itemTokens = 0;
    bool itemHasNulls = false;
    bool itemDescending = false;
    bool itemIsName = true;        // names and dots only so far ("t._rowkey")
    bool itemEndsWithRowKey = false;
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

// The clause is inserted at the end of the item's last token instead of being appended, so spaces
// and comments after the item stay behind it: "a , b" becomes "a NULLS FIRST , b". The fields are
// then reset for the next item of the same clause.
void finishOrderItem(OrderBy& o, QString& out)
{
    const bool onlyRowKey = o.itemIsName && o.itemEndsWithRowKey;
    if (o.itemEnd >= 0 && !o.itemHasNulls && !onlyRowKey)
        out.insert(o.itemEnd, o.itemDescending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    o.itemEnd = -1;
    o.itemTokens = 0;
    o.itemHasNulls = false;
    o.itemDescending = false;
    o.itemIsName = true;
    o.itemEndsWithRowKey = false;
}

void noteOrderToken(OrderBy& o, const Token& t, qsizetype end)
{
    const bool direction = isWord(t, u"ASC") || isWord(t, u"DESC");
    if (!direction) {
        // ASC and DESC do not count: "_rowkey DESC" is the row key alone, as
        // is "t._rowkey" (a name, a dot and the row key).
        const bool name = t.kind == Kind::Word || t.kind == Kind::QuotedIdent || t.kind == Kind::BracketIdent;
        const bool dot = isPunct(t, u'.');
        // Names must stand at even positions and dots at odd ones. For t._rowkey the positions 0,
        // 1 and 2 hold name, dot, name, so it passes; an operator or a parenthesis clears the flag
        // for the rest of the item.
        o.itemIsName = o.itemIsName && (name || dot) && (name == (o.itemTokens % 2 == 0));
        o.itemEndsWithRowKey = name && foldIdentifier(identifierName(t)) == QLatin1String(kPgRowKey);
        ++o.itemTokens;
    }
    o.itemEnd = end;
    o.itemHasNulls = o.itemHasNulls || isWord(t, u"NULLS");
    // DESC counts only when nothing but NULLS, FIRST or LAST follows it; another token after it
    // sets the item back to ascending.
    if (direction)
        o.itemDescending = isWord(t, u"DESC");
    else if (!isWord(t, u"NULLS") && !isWord(t, u"FIRST") && !isWord(t, u"LAST"))
        o.itemDescending = false;
}

// Leaves insertTable untouched unless the statement begins with INSERT INTO or INSERT OR with one
// word before INTO.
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
        // Each dot moves on to the next part, so the last name wins: main.Notes gives notes.
        name = identifierName(t);
        if (i + 1 < significant.size() && isPunct(*significant[i + 1], u'.'))
            i += 2;
        else
            break;
    }
    out.insertTable = serverIdentifier(name);
}

} // namespace

// The suffix keeps a user column such as ctid apart from the server's own: it becomes ctid$.
// Lookups by server name must go through this function to find such a column.
QString serverIdentifier(const QString& name)
{
    const QString folded = foldIdentifier(name);
    return isSystemColumn(folded) ? folded + u'$' : folded;
}

// Only A to Z change, and other letters keep their case: "ÄB" becomes "Äb". A Unicode lower-casing
// would give different names for such letters.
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
    // These pointers, like previous and afterComma, point into tokens, which is const and so never
    // reallocates during the pass.
    std::vector<const Token*> significant;
    const Token* previous = nullptr;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // After a dot or a colon a word is a name and not a keyword, so t.like and :true are not
        // rewritten.
        const bool keywordPosition = !previous || !(isPunct(*previous, u':') || isPunct(*previous, u'.'));
        // The end of an ORDER BY item, or of the clause, comes before this token.
        bool orderToken = false;
        // The depth is compared before this token opens or closes a parenthesis. Commas inside a
        // function call within the item are therefore at a deeper level and do not end it.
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
        // A further comma is counted here too, but its own branch below resets the count, so only
        // what follows the last comma remains.
        if (isSignificant(t) && !parens.empty() && parens.back().lastComma >= 0 && !isPunct(t, u')')) {
            parens.back().afterComma = &t;
            ++parens.back().tokensAfterComma;
        }
        if (t.kind == Kind::Word || t.kind == Kind::QuotedIdent || t.kind == Kind::BracketIdent) {
            const QString name = identifierName(t);
            const QString folded = serverIdentifier(name);
            // The first spelling in the statement is kept when the same name appears again in
            // another case.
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
                // The tokens skipped here are copied to the output unchanged, so their source
                // lengths can be subtracted from its size to find where the name ends.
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
                    // For CONVERT(x, SQL_CHAR) the name spans 0 to 7 and the comma is at 9.
                    // Cutting at 9 leaves "CONVERT(x", and replacing the name gives
                    // "convert_sql_char(x", to which the parenthesis is added. The cut must come
                    // first, because the replacement changes the length and would shift the
                    // comma's offset.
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
            // Numbers follow the order of appearance, so the values must be bound in that same
            // order, and parameterCount ends as the highest number used.
            out += u'$' + QString::number(++result.parameterCount);
        } else if (keywordPosition && isWord(t, u"TRUE")) {
            out += u'1';
        } else if (keywordPosition && isWord(t, u"FALSE")) {
            out += u'0';
        } else if (keywordPosition && isWord(t, u"LIKE")) {
            // LIKE ignores the case of ASCII letters in SQLite by default but is case-sensitive in
            // PostgreSQL; ILIKE is the form that ignores case.
            out += QLatin1String("ILIKE");
        } else if (t.kind == Kind::QuotedIdent || t.kind == Kind::BracketIdent) {
            out += quotedFolded(identifierName(t));
        } else if (t.kind == Kind::Word && !(previous && isPunct(*previous, u':'))
                   && isSystemColumn(foldIdentifier(t.text.toString()))) {
            out += quotedFolded(t.text.toString());
        } else {
            out += t.text;
        }
        // Runs after the token is written, so that the item's end also reflects a CONVERT call
        // that was just shortened.
        if (orderToken)
            noteOrderToken(orders.back(), t, out.size());
        // The clause is opened after BY has been handled, so BY is not taken as the first token of
        // the first item.
        if (keywordPosition && isWord(t, u"BY") && previous && isWord(*previous, u"ORDER"))
            orders.push_back(OrderBy{parens.size()});
        if (isSignificant(t)) {
            // Only a RETURNING outside all parentheses belongs to the statement itself.
            if (parens.empty() && keywordPosition && isWord(t, u"RETURNING"))
                result.hasReturning = true;
            significant.push_back(&t);
            previous = &t;
        }
    }
    // A clause that runs to the end of the text has no token to close it, so its last item is
    // finished here.
    while (!orders.empty()) {
        finishOrderItem(orders.back(), out);
        orders.pop_back();
    }
    noteInsertTarget(significant, result);
    return result;
}

namespace {

// What a statement (in the server's dialect) is, for the reads that can be
// answered without an exchange with the server.
bool isSingleTableRead(const QString& sql) {
    static const QRegularExpression select(QStringLiteral("\\bSELECT\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression from(QStringLiteral("\\bFROM\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression other(
        QStringLiteral("\\b(?:JOIN|UNION|INTERSECT|EXCEPT|FOR\\s+(?:UPDATE|SHARE|NO\\s+KEY|KEY)|INTO|WITH|now|random|"
                       "nextval|setval|currval|lastval|clock_timestamp|statement_timestamp|transaction_timestamp|"
                       "timeofday|current_date|current_time|current_timestamp|current_user|session_user|localtime|"
                       "localtimestamp|gen_random_uuid|pg_\\w+)\\b|[;']"),
        QRegularExpression::CaseInsensitiveOption);
    int selects = 0, froms = 0;
    for (auto it = select.globalMatch(sql); it.hasNext(); it.next())
        ++selects;
    for (auto it = from.globalMatch(sql); it.hasNext(); it.next())
        ++froms;
    return selects == 1 && froms == 1 && !other.match(sql).hasMatch();
}

// The table `re` captures in `sql`, a read of one table only; else empty.
// A name the statement does not quote (the second capture, when `re` has
// one) is folded as the server folds it.
QString tableOfSingleTableRead(const QString& sql, const QRegularExpression& re) {
    if (!isSingleTableRead(sql))
        return {};
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    // The quoted name is returned as it stands because the server does not fold it. An expression
    // without a second group can only reach the first branch.
    return m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2).toLower();
}

} // namespace

// Looks at the first word only, after optional white space.
bool isDdl(const QString& sql) {
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(sql).hasMatch();
}

// Removes spaces and semicolons in any mixture, so "x ; ;" becomes "x", and text made of nothing
// else becomes empty.
QString withoutTrailingSemicolons(QString sql) {
    while (!sql.isEmpty() && (sql.back().isSpace() || sql.back() == u';'))
        sql.chop(1);
    return sql;
}

// Only WHERE, ORDER BY or LIMIT may directly follow the table name, so an alias or a second table
// after a comma gives no match. FROM Notes LIMIT 5 yields notes.
QString plainReadTable(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s.+\\sFROM\\s+(?:\"([^\"]+)\"|([A-Za-z_][A-Za-z0-9_]*))"
                       "(?:\\s+(?:WHERE|ORDER\\s+BY|LIMIT)\\s.*)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return tableOfSingleTableRead(sql, re);
}

// The text must end right after $1, so a further condition, an ORDER BY or a LIMIT is refused. The
// table name has to be quoted.
QString byKeyReadTable(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s.+\\sFROM\\s+\"([^\"]+)\"\\s+WHERE\\s+_rowkey\\s*=\\s*\\$1\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return tableOfSingleTableRead(sql, re);
}

QString byKeyUpdateTable(const QString& sql, int parameters) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*UPDATE\\s+\"([^\"]+)\"\\s+SET\\s.+\\sWHERE\\s+_rowkey\\s*=\\s*\\$(\\d+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression returning(QStringLiteral("\\bRETURNING\\b|;"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    // The key must be the last parameter: with SET "a" = $1, "b" = $2 WHERE _rowkey = $3 the count
    // has to be 3. A semicolon anywhere refuses the statement, even inside a literal.
    if (!m.hasMatch() || m.captured(2).toInt() != parameters || returning.match(sql).hasMatch())
        return {};
    return m.captured(1);
}

// Returns the columns, still in their quotes, so that entry i is the one set from parameter i + 1.
// One assignment of another form empties the whole list, so a caller never gets a partial one.
QStringList byKeyUpdateColumns(const QString& sql, int parameters) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*UPDATE\\s+\"[^\"]+\"\\s+SET\\s+(.+)\\sWHERE\\s+_rowkey\\s*=\\s*\\$(\\d+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression assignment(QStringLiteral("^\\s*(\"[^\",]+\")\\s*=\\s*\\$(\\d+)\\s*$"));
    if (byKeyUpdateTable(sql, parameters).isEmpty())
        return {};
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    const QStringList sets = m.captured(1).split(u',');
    // One parameter is the key, so each other one must have its own assignment. An expression
    // containing a comma is split into pieces, which then fail this count or the pattern below.
    if (sets.size() != parameters - 1)
        return {};
    QStringList columns;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const auto a = assignment.match(sets[i]);
        if (!a.hasMatch() || a.captured(2).toInt() != i + 1)
            return {};
        columns << a.captured(1);
    }
    return columns;
}

// Returns the insert without its trailing semicolons and without a RETURNING of the row key alone,
// or empty when it does not end in the expected list. For two parameters that ending is " VALUES
// ($1, $2)", compared exactly, so other spacing, lower case or a literal among the values is
// refused.
QString oneRowValuesInsertText(QString sql, int parameters) {
    sql = withoutTrailingSemicolons(sql);
    const QString returning = QStringLiteral(" RETURNING ") + QLatin1String(kPgRowKey);
    if (sql.endsWith(returning))
        sql.chop(returning.size());
    QString values = QStringLiteral(" VALUES (");
    for (int c = 1; c <= parameters; ++c)
        values += (c > 1 ? QStringLiteral(", $") : QStringLiteral("$")) + QString::number(c);
    values += u')';
    return sql.endsWith(values) ? sql : QString();
}

} // namespace platform::db
