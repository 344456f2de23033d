/*
 * Cuts SQL text into consecutive tokens that together cover it without gaps, so that joining their
 * texts gives the input back. tokenizeSql calls scanToken at each position; that picks the kind
 * from the first one or two characters and leaves the end of quotes, block comments and dollar
 * strings to the helpers. The token texts are views into the given text, which must outlive them.
 */
#include "sqltokens.h"

namespace platform::db {

namespace {

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c, SqlDialect d) {
    return c.isLetterOrNumber() || c == u'_' || (d == SqlDialect::Server && c == u'$');
}

// The end of a run quoted with `quote` that starts at `begin` (on the opening
// quote); a doubled quote is an escape, and with `backslash` so is \x.
qsizetype quotedEnd(QStringView sql, qsizetype begin, QChar quote, bool backslash) {
    qsizetype i = begin + 1;
    while (i < sql.size()) {
        if (backslash && sql[i] == u'\\') {
            // The step over an escaped character may pass the end of the text; the loop then stops
            // and the size is returned, not i.
            i += 2;
            continue;
        }
        if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                // A doubled quote stays inside the run: 'it''s' is one token of seven characters.
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

qsizetype blockCommentEnd(QStringView sql, qsizetype begin, bool nested) {
    if (!nested) {
        const qsizetype close = sql.indexOf(u"*/", begin + 2);
        return close < 0 ? sql.size() : close + 2;
    }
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
qsizetype dollarQuotedEnd(QStringView sql, qsizetype begin) {
    qsizetype i = begin + 1;
    if (i < sql.size() && sql[i] != u'$') {
        if (!isWordStart(sql[i]))
            return -1;
        // isWordChar is not used here because for the server it accepts '$', which would run over
        // the dollar that closes the tag.
        while (i < sql.size() && (sql[i].isLetterOrNumber() || sql[i] == u'_'))
            ++i;
        if (i >= sql.size() || sql[i] != u'$')
            return -1;
    }
    // The tag includes both dollars: for $fn$ the search is for the whole of "$fn$", so a lone '$'
    // or another tag in the body does not end the string.
    const QStringView tag = sql.mid(begin, i + 1 - begin);
    const qsizetype close = sql.indexOf(tag, i + 1);
    return close < 0 ? sql.size() : close + tag.size();
}

std::pair<qsizetype, SqlTokenKind> scanToken(QStringView sql, qsizetype i, SqlDialect d) {
    const bool server = d == SqlDialect::Server;
    const QChar c = sql[i];
    const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
    qsizetype end = i + 1;
    if (c.isSpace()) {
        while (end < sql.size() && sql[end].isSpace())
            ++end;
        return {end, SqlTokenKind::Space};
    }
    if (c == u'-' && next == u'-') {
        while (end < sql.size() && sql[end] != u'\n')
            ++end;
        return {end, SqlTokenKind::Comment};
    }
    if (c == u'/' && next == u'*')
        return {blockCommentEnd(sql, i, server), SqlTokenKind::Comment};
    if (c == u'\'')
        return {quotedEnd(sql, i, u'\'', false), SqlTokenKind::String};
    // This stands before the word rule, which would otherwise take the E as a word and leave the
    // string to be read without backslash escapes.
    if (server && (c == u'E' || c == u'e') && next == u'\'')
        return {quotedEnd(sql, i + 1, u'\'', true), SqlTokenKind::String};
    if (server && c == u'$') {
        const qsizetype e = dollarQuotedEnd(sql, i);
        return e < 0 ? std::pair{end, SqlTokenKind::Punct} : std::pair{e, SqlTokenKind::String};
    }
    if (c == u'"')
        return {quotedEnd(sql, i, u'"', false), SqlTokenKind::QuotedIdent};
    if (c == u'[') {
        const qsizetype close = sql.indexOf(u']', i + 1);
        return {close < 0 ? sql.size() : close + 1, SqlTokenKind::BracketIdent};
    }
    if (isWordStart(c)) {
        while (end < sql.size() && isWordChar(sql[end], d))
            ++end;
        return {end, SqlTokenKind::Word};
    }
    if (c.isDigit()) {
        while (end < sql.size() && (isWordChar(sql[end], d) || sql[end] == u'.'))
            ++end;
        return {end, SqlTokenKind::Number};
    }
    if (c == u'?')
        return {end, SqlTokenKind::Placeholder};
    return {end, SqlTokenKind::Punct};
}

} // namespace

std::vector<SqlToken> tokenizeSql(QStringView sql, SqlDialect dialect) {
    std::vector<SqlToken> tokens;
    qsizetype i = 0;
    while (i < sql.size()) {
        // The end returned lies at least one character beyond i, so the loop moves on for any
        // input.
        const auto [end, kind] = scanToken(sql, i, dialect);
        tokens.push_back({kind, sql.mid(i, end - i)});
        i = end;
    }
    return tokens;
}

bool isPunct(const SqlToken& t, QChar c) { return t.kind == SqlTokenKind::Punct && t.text[0] == c; }
bool isSignificant(const SqlToken& t) { return t.kind != SqlTokenKind::Space && t.kind != SqlTokenKind::Comment; }
bool isWord(const SqlToken& t, QStringView word) {
    return t.kind == SqlTokenKind::Word && t.text.compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace platform::db
