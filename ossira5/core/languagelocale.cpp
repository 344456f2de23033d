/*
 * Maps a QLocale to a three-letter language abbreviation. LocaleLanguageAbbreviation settles the C
 * locale, Chinese and Serbian first, then takes the first fitting row of kCodes, and falls back on
 * the ISO code of the language when no row fits. Chinese and Serbian have functions of their own
 * because their result can depend on the script, which the table does not hold. No state is kept
 * between calls, and IsLanguageAbbreviation checks only the form of a text, without asking the
 * table.
 */
#include "languagelocale.h"

namespace ossira5 {

namespace {

// One row of the lookup table. The search stops at the first fit, so a row placed below the
// AnyTerritory row of its language would never be reached.
struct LocaleCode {
    QLocale::Language language;
    QLocale::Territory territory; // AnyTerritory: every territory without a row of its own
    const char* code;
};

// Rows for one language with a territory come before its AnyTerritory row.
constexpr LocaleCode kCodes[] = {
    {QLocale::English, QLocale::UnitedKingdom, "ENG"},
    {QLocale::English, QLocale::Australia, "ENA"},
    {QLocale::English, QLocale::Canada, "ENC"},
    {QLocale::English, QLocale::NewZealand, "ENZ"},
    {QLocale::English, QLocale::Ireland, "ENI"},
    {QLocale::English, QLocale::SouthAfrica, "ENS"},
    {QLocale::English, QLocale::India, "ENN"},
    {QLocale::English, QLocale::Singapore, "ENE"},
    {QLocale::English, QLocale::AnyTerritory, "ENU"},
    {QLocale::German, QLocale::Switzerland, "DES"},
    {QLocale::German, QLocale::Austria, "DEA"},
    {QLocale::German, QLocale::Luxembourg, "DEL"},
    {QLocale::German, QLocale::Liechtenstein, "DEC"},
    {QLocale::German, QLocale::AnyTerritory, "DEU"},
    {QLocale::French, QLocale::Belgium, "FRB"},
    {QLocale::French, QLocale::Canada, "FRC"},
    {QLocale::French, QLocale::Switzerland, "FRS"},
    {QLocale::French, QLocale::Luxembourg, "FRL"},
    {QLocale::French, QLocale::Monaco, "FRM"},
    {QLocale::French, QLocale::AnyTerritory, "FRA"},
    {QLocale::Italian, QLocale::Switzerland, "ITS"},
    {QLocale::Italian, QLocale::AnyTerritory, "ITA"},
    {QLocale::Dutch, QLocale::Belgium, "NLB"},
    {QLocale::Dutch, QLocale::AnyTerritory, "NLD"},
    {QLocale::Spanish, QLocale::Mexico, "ESM"},
    {QLocale::Spanish, QLocale::Argentina, "ESS"},
    {QLocale::Spanish, QLocale::Chile, "ESL"},
    {QLocale::Spanish, QLocale::Colombia, "ESO"},
    {QLocale::Spanish, QLocale::Peru, "ESR"},
    {QLocale::Spanish, QLocale::Venezuela, "ESV"},
    {QLocale::Spanish, QLocale::UnitedStates, "EST"},
    {QLocale::Spanish, QLocale::AnyTerritory, "ESN"},
    {QLocale::Portuguese, QLocale::Brazil, "PTB"},
    {QLocale::Portuguese, QLocale::AnyTerritory, "PTG"},
    {QLocale::Swedish, QLocale::Finland, "SVF"},
    {QLocale::Swedish, QLocale::AnyTerritory, "SVE"},
    {QLocale::Romanian, QLocale::Moldova, "ROD"},
    {QLocale::Romanian, QLocale::AnyTerritory, "ROM"},
    {QLocale::Russian, QLocale::Moldova, "RUM"},
    {QLocale::Russian, QLocale::AnyTerritory, "RUS"},
    {QLocale::Croatian, QLocale::BosniaAndHerzegovina, "HRB"},
    {QLocale::Croatian, QLocale::AnyTerritory, "HRV"},
    {QLocale::Arabic, QLocale::Egypt, "ARE"},
    {QLocale::Arabic, QLocale::Iraq, "ARI"},
    {QLocale::Arabic, QLocale::Morocco, "ARM"},
    {QLocale::Arabic, QLocale::AnyTerritory, "ARA"},
    {QLocale::Czech, QLocale::AnyTerritory, "CSY"},
    {QLocale::Greek, QLocale::AnyTerritory, "ELL"},
    {QLocale::Estonian, QLocale::AnyTerritory, "ETI"},
    {QLocale::Hebrew, QLocale::AnyTerritory, "HEB"},
    {QLocale::Hungarian, QLocale::AnyTerritory, "HUN"},
    {QLocale::Lithuanian, QLocale::AnyTerritory, "LTH"},
    {QLocale::Latvian, QLocale::AnyTerritory, "LVI"},
    {QLocale::Polish, QLocale::AnyTerritory, "PLK"},
    {QLocale::Turkish, QLocale::AnyTerritory, "TRK"},
    {QLocale::Korean, QLocale::AnyTerritory, "KOR"},
    {QLocale::Japanese, QLocale::AnyTerritory, "JPN"},
    {QLocale::Danish, QLocale::AnyTerritory, "DAN"},
    {QLocale::NorwegianBokmal, QLocale::AnyTerritory, "NOR"},
    {QLocale::NorwegianNynorsk, QLocale::AnyTerritory, "NON"},
    {QLocale::Finnish, QLocale::AnyTerritory, "FIN"},
    {QLocale::Icelandic, QLocale::AnyTerritory, "ISL"},
    {QLocale::Slovak, QLocale::AnyTerritory, "SKY"},
    {QLocale::Slovenian, QLocale::AnyTerritory, "SLV"},
    {QLocale::Bulgarian, QLocale::AnyTerritory, "BGR"},
    {QLocale::Ukrainian, QLocale::AnyTerritory, "UKR"},
    {QLocale::Belarusian, QLocale::AnyTerritory, "BEL"},
    {QLocale::Macedonian, QLocale::AnyTerritory, "MKI"},
    {QLocale::Albanian, QLocale::AnyTerritory, "SQI"},
    {QLocale::Catalan, QLocale::AnyTerritory, "CAT"},
    {QLocale::Basque, QLocale::AnyTerritory, "EUQ"},
    {QLocale::Galician, QLocale::AnyTerritory, "GLC"},
    {QLocale::Afrikaans, QLocale::AnyTerritory, "AFK"},
    {QLocale::Persian, QLocale::AnyTerritory, "FAR"},
    {QLocale::Hindi, QLocale::AnyTerritory, "HIN"},
    {QLocale::Thai, QLocale::AnyTerritory, "THA"},
    {QLocale::Vietnamese, QLocale::AnyTerritory, "VIT"},
    {QLocale::Indonesian, QLocale::AnyTerritory, "IND"},
    {QLocale::Malay, QLocale::AnyTerritory, "MSL"},
};

// The territory decides before the script: a Taiwan locale gives "CHT" even when its script is
// simplified, and Singapore gives "ZHI" for either script.
QString chineseCode(const QLocale& locale) {
    const bool traditional = locale.script() == QLocale::TraditionalChineseScript;
    switch (locale.territory()) {
    case QLocale::Taiwan: return QStringLiteral("CHT");
    case QLocale::HongKong: return QStringLiteral("ZHH");
    case QLocale::Macao: return QStringLiteral("ZHM");
    case QLocale::Singapore: return QStringLiteral("ZHI");
    // Only here does the script count: mainland China in simplified script gives "CHS", a
    // territory without a case of its own in traditional script "CHT".
    default: return traditional ? QStringLiteral("CHT") : QStringLiteral("CHS");
    }
}

// Looks at the script alone, so the territory makes no difference; every script other than
// Cyrillic counts as Latin.
QString serbianCode(const QLocale& locale) {
    return locale.script() == QLocale::CyrillicScript ? QStringLiteral("SRB") : QStringLiteral("SRL");
}

} // namespace

// Accepts either case, and also codes that no locale yields: "xyz" passes, while "de", "DEUT" and
// "D1U" fail.
bool IsLanguageAbbreviation(const QString& text) {
    if (text.size() != 3)
        return false;
    // Compares with the ASCII ranges because QChar::isLetter would also let letters such as 'Ä'
    // through.
    for (QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

// The result is in upper case on every path: the literals and the table are written so, and the
// ISO code is converted. That last path gives an empty string when Qt has no ISO 639-2 code for
// the language.
QString LocaleLanguageAbbreviation(const QLocale& locale) {
    const QLocale::Language language = locale.language();
    // The C locale names no real language, so it is treated as US English before any lookup; Qt's
    // code for it would be just "C".
    if (language == QLocale::C)
        return QStringLiteral("ENU");
    // Must come before the table search: kCodes has no Chinese or Serbian rows, so these locales
    // would otherwise end at the ISO code and lose the distinction of script.
    if (language == QLocale::Chinese)
        return chineseCode(locale);
    if (language == QLocale::Serbian)
        return serbianCode(locale);
    // German in Austria passes over the Swiss row and stops at "DEA"; German in Belgium matches
    // none of the four territory rows and stops at the AnyTerritory row, "DEU". Irish has no row
    // at all and leaves the loop for its ISO code, "GLE".
    for (const auto& c : kCodes)
        if (c.language == language && (c.territory == locale.territory() || c.territory == QLocale::AnyTerritory))
            return QString::fromLatin1(c.code);
    // Languages without a name of their own: the ISO 639-2 code.
    return QLocale::languageToCode(language, QLocale::ISO639Part2).toUpper().left(3);
}

// Asks for the system's locale rather than a default-constructed QLocale, which would follow
// QLocale::setDefault.
QString SystemLanguageAbbreviation() { return LocaleLanguageAbbreviation(QLocale::system()); }

} // namespace ossira5
