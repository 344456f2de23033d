#pragma once
// A laid-out database with the main data module and configuration rows of
// every kind the settings window edits: an integer with bounds, a required
// text, a real, a plain yes/no row and the two strict yes/no rows 395 and 215,
// one row for the superuser only and one of another protocol.
#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/serverconfig.h"
#include "core/sharedfiles.h"
#include "core/tests/installeddatabase.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <memory>

namespace ossira5::test {

class SettingsDatabase : protected InstalledDatabase {
protected:
    // With `ownServer`, on a server of the test's own (installOnOwnServer).
    void installWithSettings(dbtest::OwnTestServer* ownServer = nullptr,
                             dbtest::EngineKind kind = dbtest::EngineKind::Local) {
        if (ownServer)
            installOnOwnServer(*ownServer);
        else
            install(kind);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
        addSetting(501, "Cut Off", "T21", "Cut-offs", "Trisomy 21 cut-off", 2,
                   {{"IntValue", 250}, {"DefaultIntValue", 250}, {"MinAllowed", 1.0}, {"MaxAllowed", 10000.0}});
        addSetting(502, "Report", "Footer", "Report", "Footer text", 2,
                   {{"StringValue", "Laboratory"}, {"DefaultStringValue", "Lab"}, {"Required", true}});
        addSetting(503, "Cut Off", "NTDMoMCO", "Cut-offs", "AFP MoM cut-off", 1,
                   {{"FloatValue", 2.5}, {"DefaultFloatValue", 2.5}, {"MinAllowed", 1.0}, {"MaxAllowed", 10.0}});
        addSetting(504, "Display", "Preview", "Display", "Preview reports", 2,
                   {{"BoolValue", true}, {"DefaultBoolValue", false}});
        addSetting(395, "Display", "Strict1", "Display", "Strict one", 2,
                   {{"BoolValue", false}, {"DefaultBoolValue", false}});
        addSetting(215, "Display", "Strict2", "Display", "Strict two", 2,
                   {{"BoolValue", true}, {"DefaultBoolValue", true}});
        addSetting(505, "Cut Off", "T18", "Cut-offs", "Trisomy 18 cut-off", 2,
                   {{"IntValue", 100}, {"DefaultIntValue", 100}, {"ZProtocol", 99999}});
        UserLevel = 1;
        CurrentUserName = QStringLiteral("admin");
        dm = std::make_unique<TDM>();
        Settings.Language.Yes = QStringLiteral("Y");
        Settings.Language.No = QStringLiteral("N");
    }
    void tearDownSettings() {
        dm.reset();
        UserLevel = 0;
        CurrentUserName.clear();
        uninstall();
    }
    void addSetting(int id, const char* section, const char* entry, const char* dsection, const char* dentry,
                    int userConfigurable, const Params& columns) {
        Params p{{"Config_ID", id},
                 {"Section", QLatin1String(section)},
                 {"Entry", QLatin1String(entry)},
                 {"DescriptionSection", QLatin1String(dsection)},
                 {"DescriptionEntry", QLatin1String(dentry)},
                 {"UserConfigurable", userConfigurable}};
        for (const auto& c : columns)
            p.push_back(c);
        // The sample rows replace a row of the default database by the same
        // name or the same id.
        exec("DELETE FROM OsConfig WHERE (Section = :s AND Entry = :e) OR Config_ID = :id",
             {{"s", QLatin1String(section)}, {"e", QLatin1String(entry)}, {"id", id}});
        QStringList names, holders;
        Params bound;
        for (const auto& [name, v] : p) {
            names << name;
            holders << ":v" + QString::number(bound.size());
            bound.push_back({"v" + QString::number(bound.size()), v});
        }
        exec(QStringLiteral("INSERT INTO OsConfig (%1) VALUES (%2)").arg(names.join(", "), holders.join(", ")), bound);
    }
    QVariant configValue(int id, const char* column) {
        return value(QStringLiteral("SELECT %1 FROM OsConfig WHERE Config_ID = :id").arg(QLatin1String(column)),
                     {{"id", id}});
    }
    QStringList changeLogLines() {
        if (CurrentServerSettings().isSet()) {
            // A server installation keeps the log in the database.
            return ReadChangeLogRows(*db);
        }
        QFile f(QDir(dm->OssiraConnection.folder()).filePath("changes.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    std::unique_ptr<TDM> dm;
};

} // namespace ossira5::test
