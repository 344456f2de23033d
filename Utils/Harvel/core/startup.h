#pragma once
// The start of the main window without the window: ads.ini, the connection,
// the language, the export settings and the name of this run's export file.
#include <QDate>
#include <QString>
#include <stdexcept>

namespace ossira5 {
struct SettingSpec;
}

namespace harvel {

class TDM;

// The text of an OsConfig setting: its value, its default column when the
// value is empty, the setting's own default when there is no row.
QString ConfigText(TDM& dm, const ossira5::SettingSpec& setting);

// A start that cannot go on; its text is shown and the program ends.
class StartError : public std::runtime_error {
public:
    explicit StartError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The parameter table's SharedDB_ID as a part of a file name: its letters,
// digits, "_" and "-" only (others are left out).
QString FileNamePartOfSharedDbId(const QString& sharedDbId);
// "IN" + id + "_" + the date as YYYYMMDD + ".oxp", or with "Param_" for an
// empty id (NoSharedDbId).
QString ExportFileNameFor(const QString& sharedDbId, const QDate& day, bool& noSharedDbId);

// The reduced translation: the text-id list and the texts of `code` (the
// fallback language when empty). A language without texts is no error: every
// text is then its default. Throws std::runtime_error "Error int InitLang
// (number 3):\r\n" + the message when the text-id list cannot be loaded.
void InitHarvelLanguage(const QString& code);

// Steps 4 to 10 of the window's start: ads.ini beside the program, the
// connection, the language of OsConfig Language/Language, ExportAllFlag and
// ExportCodesFlag, the SharedDB_ID of the parameter table (read under its
// second password; the table stays encrypted) and ExportFileName. Returns the
// information text of the export (text 400564). Throws StartError with the
// text to show: "Ads.ini not found!", or "Can't connect shared database.\r\n"
// and the reason.
QString StartHarvelSession(TDM& dm, const QDate& today = QDate::currentDate());

} // namespace harvel
