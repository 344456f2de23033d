#pragma once
// Ravelin.INI, the maintenance of an installation:
//   [General]       Caption (window caption, "OSSIRA"), DBAlias (the alias of
//                   ads.ini, "Ossira5"), SQL2Path (folder of a second database)
//   [Batch]         the lines of Run.sh
//   [SQL]           the lines of the script run on the database
//   [SQL2]          the lines of the script run on SQL2Path
//   [FinalMessage]  the lines of the message shown at the end
// Every line of the four entry sections is written with a key of two
// characters, "=" and its text ("01=..."); the lines count in file order.
#include <QString>
#include <QStringList>

namespace ravelin {

struct RavelinIni {
    QString path;
    QString dbAlias;
    QString sql2Path;
    QStringList batch;        // the entries' texts, in file order
    QStringList sql;
    QStringList sql2;
    QStringList finalMessage;
};

// "Ravelin.INI" in `folder`.
QString RavelinIniPath(const QString& folder);

// [General] Caption of the file at `path`; "OSSIRA" when the file or the key is missing.
QString ReadCaption(const QString& path);

// Reads the file. Throws std::runtime_error naming the file when it is
// missing, unreadable or may be changed by others than its owner, and naming
// the line of an entry whose key is not two characters long (its text would
// lose or keep characters it should not).
RavelinIni ReadRavelinIni(const QString& path);

} // namespace ravelin
