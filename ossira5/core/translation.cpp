/*
 * Holds the text ids and the texts of one language in a single static state and answers lookups
 * from it. GetText turns an id into its position in the list, and LoadLanguageString turns the
 * position into the text. InitLanguage runs at start: it loads the ids, picks the language, copies
 * the language tables when needed, records the choice and then loads the texts. Ids and texts are
 * loaded and released independently, and a lookup by id needs both.
 */
#include "translation.h"

#include "languagefiles.h"
#include "languagelocale.h"
#include "languagetables.h"
#include "settings.h"

#include "db/connection.h"
#include "shell/paths.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QList>
#include <stdexcept>

namespace ossira5 {

namespace {

// A text is read into a buffer of 255 characters.
constexpr qsizetype kMaxTextLength = 254;

struct LanguageState {
    // The index is the resource number, so the order of the file matters and repeated ids keep
    // their places.
    QList<int> ids;
    QHash<int, int> positionOf; // id -> its first position in the list
    bool libraryLoaded = false;
    // Keyed by id and holds whatever the file contains, including texts whose id is not listed.
    QHash<int, QString> texts;
};

LanguageState& state() {
    static LanguageState s;
    return s;
}

QString cut(const QString& text) {
    if (text.size() <= kMaxTextLength)
        return text;
    qsizetype n = kMaxTextLength;
    // Sizes count UTF-16 units. If the last kept unit is the first half of a surrogate pair, it is
    // dropped too, giving 253 units rather than half a character.
    if (text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

// Copies the language tables; false (reported in the log) when the copy failed.
bool copyTables(LanguageStartup& startup, const QString& language) {
    // Catching here lets the start go on after a failed copy; the caller only has to leave the
    // settings alone.
    try {
        CopyLanguageTables(startup.DataConnection(), language,
                           [&](platform::db::Connection& c, const QString& t) { startup.GiveTablePassword(c, t); });
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("initialise the language %1: %2").arg(language, QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace

void LanguageStartup::GiveTablePassword(platform::db::Connection&, const QString&) {}

QString LanguageFilesFolder() { return platform::shell::programFolder() + QStringLiteral("/lang"); }

void LoadLanguageIds() {
    // Emptied first, so a list that cannot be read or parsed leaves no ids rather than the old
    // ones.
    FreeLanguageIds();
    const QString path = LanguageFilesFolder() + u'/' + QLatin1String(kTextIdListFile);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("read the text-id list %1: %2").arg(path, f.errorString()).toStdString());
    const QList<int> ids = ParseTextIdList(QString::fromUtf8(f.readAll()), path);
    auto& s = state();
    s.ids = ids;
    // For 10, 20, 30, 50, 10 the id 10 maps to position 0, not 4.
    for (int i = 0; i < ids.size(); ++i)
        if (!s.positionOf.contains(ids[i]))
            s.positionOf.insert(ids[i], i);
}

void FreeLanguageIds() {
    state().ids.clear();
    state().positionOf.clear();
}

bool LoadLanguageLibrary(const QString& abbreviation) {
    auto& s = state();
    // Reset before any check, so every early return leaves no texts. An empty abbreviation
    // therefore serves to unload them.
    s.libraryLoaded = false;
    s.texts.clear();
    if (!IsLanguageAbbreviation(abbreviation))
        return false;
    const QString path = LanguageFilesFolder() + u'/' + LanguageTextFileName(abbreviation);
    QFile f(path);
    // A language without a file is an ordinary case and is not logged, unlike a file that exists
    // but cannot be opened.
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("load the texts %1: %2").arg(path, f.errorString());
        return false;
    }
    LanguageTexts loaded = ParseLanguageTexts(QString::fromUtf8(f.readAll()), path);
    for (const auto& p : loaded.problems)
        qWarning().noquote() << QStringLiteral("load the texts: %1").arg(p);
    s.texts = std::move(loaded.texts);
    s.libraryLoaded = true;
    return true;
}

bool LanguageLibraryLoaded() { return state().libraryLoaded; }

bool LoadLanguageString(int resourceNumber, QString& text) {
    // GetText ignores the return value and relies on the text being empty after a failure.
    text.clear();
    const auto& s = state();
    if (!s.libraryLoaded || resourceNumber < 0 || resourceNumber >= s.ids.size())
        return false;
    const auto it = s.texts.constFind(s.ids[resourceNumber]);
    if (it == s.texts.constEnd())
        return false;
    text = cut(*it);
    return true;
}

QString GetText(int id, const QString& defaultText) {
    if (id == 0)
        return {};
    const auto& s = state();
    QString result;
    if (const auto it = s.positionOf.constFind(id); it != s.positionOf.constEnd())
        LoadLanguageString(*it, result);
    // Must stay before the empty check: under CHT a missing text becomes three blanks and so never
    // gets the ## mark.
    if (Settings.Language.Language.compare(QLatin1String("CHT"), Qt::CaseInsensitive) == 0)
        result += QStringLiteral("   ");
    if (result.isEmpty())
        result = QStringLiteral("##") + defaultText;
    return result;
}

bool IsFarEastLanguage(const QString& abbreviation) {
    return abbreviation.compare(QLatin1String("kor"), Qt::CaseInsensitive) == 0 ||
           abbreviation.compare(QLatin1String("chn"), Qt::CaseInsensitive) == 0;
}

LanguageChoice InitLanguage(LanguageStartup& startup) { return InitLanguage(startup, SystemLanguageAbbreviation()); }

LanguageChoice InitLanguage(LanguageStartup& startup, const QString& systemAbbreviation) {
    ClearLanguageTablesCopied();
    LoadLanguageLibrary({}); // no texts until the language is chosen
    // Throws before any setting is read or table copied, so a missing id list changes nothing.
    LoadLanguageIds();

    const QString eng = QString::fromLatin1(kFallbackLanguage);
    const QString current = startup.ReadLanguageSetting();
    const QString previous = startup.ReadPreviousLanguage();
    auto& data = startup.DataConnection();
    const auto password = [&](platform::db::Connection& c, const QString& t) { startup.GiveTablePassword(c, t); };

    // The settings are written only after the tables were copied: a copy that
    // failed leaves them as they were, so the next start copies again. They
    // are written only when they change: a start in the language of the last
    // one writes nothing.
    const auto writeSetting = [&](const QString& chosen) {
        // Both entries are compared because writing sets both: with "deu" set and "eng" as the
        // previous one, a write is still due.
        if (chosen != current || chosen != previous)
            startup.WriteLanguageSetting(chosen);
    };
    QString language;
    if (current.isEmpty()) {
        language = LanguageFolderExists(data, systemAbbreviation, password) ? systemAbbreviation : eng;
        // After a failed copy the setting stays empty, so the next start takes this branch again
        // and still sets the backup directory.
        if (copyTables(startup, language)) {
            writeSetting(language);
            startup.SetBackupDirectory();
        }
    } else if (LanguageFolderExists(data, current, password)) {
        language = current;
        // The comparison comes first, so an unchanged language copies nothing.
        if (current != previous && copyTables(startup, language))
            writeSetting(language);
    } else {
        // A language is set but its folder is not there. Once the copy succeeds, "eng" replaces
        // the setting.
        language = eng;
        if (copyTables(startup, language))
            writeSetting(language);
    }

    // Follows the chosen language even when its tables could not be copied, as do the texts loaded
    // next.
    Settings.Language.FarEast = IsFarEastLanguage(language);
    LoadLanguageLibrary(language);
    return LanguageChoice{language, Settings.Language.FarEast};
}

} // namespace ossira5
