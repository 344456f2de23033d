#pragma once
// The tokens of an SQL text, for the rewriting of the suite's SQL into an
// engine's dialect: quoted text and comments are recognised so that nothing
// inside them is rewritten.
#include <QStringView>
#include <vector>

namespace platform::db {

// The common dialect (SQLite) or the server's (PostgreSQL: nested block
// comments, E'...' and $tag$...$tag$ strings, '$' inside words).
enum class SqlDialect { Common, Server };

enum class SqlTokenKind {
    Space,
    Comment,      // -- to the end of the line, or /* ... */
    String,       // '...' (and the server's string forms)
    QuotedIdent,  // "..."
    BracketIdent, // [...]
    Word,         // a letter or _, then letters, digits and _
    Number,       // a digit, then letters, digits, _ and .
    Placeholder,  // ?
    Punct,        // any other single character
};

struct SqlToken {
    SqlTokenKind kind;
    QStringView text;
};

// An unterminated quote or comment runs to the end of the text.
std::vector<SqlToken> tokenizeSql(QStringView sql, SqlDialect dialect);

bool isPunct(const SqlToken& t, QChar c);
bool isSignificant(const SqlToken& t); // neither space nor comment
bool isWord(const SqlToken& t, QStringView word); // without regard to case

} // namespace platform::db
