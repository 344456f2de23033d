#pragma once
// Database files as earlier versions of the local engine wrote them:
// enciphered in SQLCipher 3's default pages of 1024 bytes.
#include <QString>

namespace dbtest {

// Writes the enciphered database file at `path` (opened with `password`)
// anew in pages of SqliteEngine::kOlderPageSize, as an earlier version wrote
// it, and puts it in its place. No connection may have the file open. A
// failure is a test failure (check HasFatalFailure()).
void writeInOlderPages(const QString& path, const QString& password);

} // namespace dbtest
