/*
 * Joins entries into a script, passes it through a file, and runs it in a transaction.
 */
#include "sqlscript.h"
#include "ownerfiles.h"

#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/query.h"

namespace ravelin {

QString ScriptText(const QStringList& entries) { return entries.join(QLatin1Char('\n')); }

QString SaveAndReadBack(const QString& path, const QString& script) {
    WriteOwnerOnlyFile(path, (script + QLatin1Char('\n')).toUtf8());
    RequireWritableByOwnerOnly(path, QStringLiteral("The script file"));
    QString back = QString::fromUtf8(ReadWholeFile(path));
    // Takes off just the one newline added on writing: a script "a\n" is stored as "a\n\n" and
    // comes back as "a\n".
    if (back.endsWith(QLatin1Char('\n')))
        back.chop(1);
    return back;
}

void RunScriptInOneTransaction(platform::db::Query& query, const QString& script) {
    query.setSql(script);
    query.beforeOpen = nullptr;
    // The destructor sets the hook again even when a statement throws; it sets
    // EnableQueryEncryption, whatever hook was there before.
    struct Reattach {
        platform::db::Query& q;
        ~Reattach() { q.beforeOpen = ossira5::EnableQueryEncryption; }
    } reattach{query};
    ossira5::SetStatementPasswords(query);
    query.connection()->inTransaction([&] { query.execScript(); });
}

} // namespace ravelin
