#pragma once
// The language files beside the program, in the folder "lang":
//
//   textids.txt   the list of every text id, one decimal id a line; the
//                 position of an id (from 0, counting id lines only) is the
//                 number of its text
//   <code>.txt    the texts of one language (code in lower case, "eng.txt",
//                 "deu.txt"): UTF-8 lines "<id>=<text>"; the text is the rest
//                 of the line; a backslash escapes: "\n" a line break, "\t"
//                 a tab, two backslashes one backslash
//
// In both files blank lines and lines beginning with '#' are left out.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace ossira5 {

inline constexpr const char* kTextIdListFile = "textids.txt";

// Throws std::runtime_error naming `source` and the line of a fault.
QList<int> ParseTextIdList(const QString& text, const QString& source);

struct LanguageTexts {
    QHash<int, QString> texts;
    QStringList problems; // lines left out, each naming `source` and its line
};
// A line that cannot be read is left out and named in `problems`; of two
// lines for one id the first counts.
LanguageTexts ParseLanguageTexts(const QString& text, const QString& source);

// The file name of a language's texts: "deu.txt" for "DEU".
QString LanguageTextFileName(const QString& abbreviation);

} // namespace ossira5
