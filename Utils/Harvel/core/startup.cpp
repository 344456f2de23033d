/*
 * Starts a Harvel session: connects the shared database, loads the language, reads the export
 * switches and forms the name of the export file. StartHarvelSession leads through this in a fixed
 * order, since the language code comes from the database and the text it returns needs the
 * language to be loaded. The other results are left in ExportAllFlag, ExportCodesFlag,
 * ExportFileName and NoSharedDbId. Standard exceptions from the connection onwards reach the
 * caller as StartError.
 */
#include "startup.h"

#include "datamain.h"
#include "harvelglobals.h"

#include "sdbexport.h"

#include "core/settingscatalog.h"
#include "core/translation.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/adsini.h"

#include <QFileInfo>
#include <memory>

namespace harvel {

using namespace platform::db;

namespace {

// The OsConfig row of a setting with the given columns, open.
std::unique_ptr<Query> configRow(TDM& dm, const ossira5::SettingSpec& setting, const QString& columns) {
    auto q = dm.NewQuery();
    // The column list becomes part of the SQL text, so it must come from the code itself; section
    // and entry are bound as parameters.
    q->setSql(QStringLiteral("SELECT %1 FROM OsConfig WHERE Section = :s AND Entry = :e").arg(columns));
    q->setParam(QStringLiteral("s"), ossira5::SettingSection(setting));
    q->setParam(QStringLiteral("e"), ossira5::SettingEntry(setting));
    TDM::AttachQueryHook(*q);
    q->open();
    return q;
}

// The BoolValue of an OsConfig row; false when the row is missing.
bool configBool(TDM& dm, const ossira5::SettingSpec& setting) {
    const auto q = configRow(dm, setting, QStringLiteral("BoolValue"));
    return !q->isEmpty() && q->field(QStringLiteral("BoolValue")).asBoolean();
}

// The SharedDB_ID of the parameter table's first row; empty when the table,
// the column or the value is missing or cannot be read.
QString readSharedDbId(TDM& dm) {
    // The dataset is borrowed from the data module: whatever it had open is closed, and it stays
    // closed and set to this table afterwards.
    Table& table = dm.AdsTable1;
    try {
        if (!dm.AdsConnection.tableExists(QStringLiteral("OsParam")))
            return {};
        table.close();
        table.setTableName(QStringLiteral("OSParam.ADT"));
        table.open();
        QString id;
        // A missing column gives a null pointer and an empty table has no value to read; both
        // leave the id empty.
        if (const Field* f = table.findField(QStringLiteral("SharedDB_ID")); f && !table.isEmpty())
            id = f->asString().trimmed();
        table.close();
        return id;
    } catch (const std::exception&) {
        // A failed read must not stop the start, so it counts as no id, and the borrowed dataset
        // is not left open.
        if (table.active())
            table.close();
        return {};
    }
}

} // namespace

// Without a row the built-in default applies, and with a NULL StringValue the row's own default. A
// StringValue that is empty but not NULL is returned as it is.
QString ConfigText(TDM& dm, const ossira5::SettingSpec& setting) {
    const auto q = configRow(dm, setting, QStringLiteral("StringValue, DefaultStringValue"));
    if (q->isEmpty())
        return QString::fromUtf8(setting.defaultValue);
    const Field& value = q->field(QStringLiteral("StringValue"));
    return value.isNull() ? q->field(QStringLiteral("DefaultStringValue")).asString() : value.asString();
}

QString FileNamePartOfSharedDbId(const QString& sharedDbId) {
    QString part;
    // Only ASCII letters, digits, underscore and hyphen remain, so "Lab 12/Ä-b" becomes "Lab12-b".
    for (const QChar c : sharedDbId)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')
            part += c;
    return part;
}

QString ExportFileNameFor(const QString& sharedDbId, const QDate& day, bool& noSharedDbId) {
    const QString id = FileNamePartOfSharedDbId(sharedDbId);
    // Judged after the filtering, so an id made up only of dropped characters also counts as
    // missing.
    noSharedDbId = id.isEmpty();
    return ExportFileNameFor(id, day); // the export's naming
}

void InitHarvelLanguage(const QString& code) {
    try {
        ossira5::LoadLanguageIds();
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("Error int InitLang (number 3):\r\n%1")
                                     .arg(QString::fromLocal8Bit(e.what()))
                                     .toStdString());
    }
    // A language without texts is no error: every text is then its default.
    const QString language = code.trimmed().isEmpty() ? QString::fromLatin1(ossira5::kFallbackLanguage) : code.trimmed();
    ossira5::LoadLanguageLibrary(language);
}

QString StartHarvelSession(TDM& dm, const QDate& today) {
    // Checked outside the try block, so this message reaches the user without the connection text
    // in front of it.
    if (!QFileInfo(platform::shell::defaultAdsIniPath()).isFile())
        throw StartError(QStringLiteral("Ads.ini not found!"));
    try {
        // An error the data module already holds is thrown here, so that it gets the same wording
        // as a failure to connect.
        if (!dm.ConnectError().isEmpty())
            throw std::runtime_error(dm.ConnectError().toStdString());
        if (!dm.AdsConnection.isConnected())
            dm.AdsConnection.connect();
        auto language = dm.NewQuery();
        language->setSql(QStringLiteral("SELECT StringValue FROM OsConfig WHERE Section = :s AND Entry = :e"));
        language->setParam(QStringLiteral("s"), QStringLiteral("Language"));
        language->setParam(QStringLiteral("e"), QStringLiteral("Language"));
        TDM::AttachQueryHook(*language);
        language->open();
        // A missing row gives an empty code, for which InitHarvelLanguage takes the fallback
        // language.
        const QString code = language->isEmpty() ? QString() : language->fields().front()->asString();
        language->close();
        InitHarvelLanguage(code);
        ExportAllFlag = configBool(dm, ossira5::cfg::HarvelExportAll);
        ExportCodesFlag = configBool(dm, ossira5::cfg::HarvelExportCodes);
        const QString info = ossira5::GetText(400564, QString());
        // Sets NoSharedDbId as well, through the reference parameter.
        ExportFileName = ExportFileNameFor(readSharedDbId(dm), today, NoSharedDbId);
        return info;
    } catch (const std::exception& e) {
        throw StartError(QStringLiteral("Can't connect shared database.\r\n") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace harvel
