#pragma once
// Language abbreviations: the three-letter codes of the language folders and
// files, as the system's abbreviated language names spell them ("DEU" German,
// "DES" Swiss German, "ENU" US English, "ENG" British English, "CHT"
// traditional Chinese).
#include <QLocale>
#include <QString>

namespace ossira5 {

// Three ASCII letters.
bool IsLanguageAbbreviation(const QString& text);

// The abbreviated language name of a locale, in upper case.
QString LocaleLanguageAbbreviation(const QLocale& locale);

// The abbreviation of the system's default locale.
QString SystemLanguageAbbreviation();

} // namespace ossira5
