// The settings the suite reads by name: every one is named by the catalogue
// or the settings record, and a new installation (the real first start) ships
// the row of every catalogue entry with what the settings window needs.
#include "installeddatabase.h"

#include "db/table.h"

#include "core/settings_rows.h"
#include "core/settingscatalog.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

using test::InstalledDatabase;
using test::Params;

class SettingsCatalogTest : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override { install(); }
    void TearDown() override { uninstall(); }
};

const char* valueColumnOf(SettingType t) {
    switch (t) {
    case SettingType::Bool: return "BoolValue";
    case SettingType::Int: return "IntValue";
    case SettingType::Float: return "FloatValue";
    case SettingType::Text: return "StringValue";
    }
    return "";
}

QString keyOf(const QString& section, const QString& entry) { return section.toLower() + "/" + entry.toLower(); }

// The value text of a column as the catalogue writes defaults.
QString asText(const QVariant& v, SettingType t) {
    if (v.isNull())
        return QString();
    switch (t) {
    case SettingType::Bool: return v.toBool() ? "true" : "false";
    case SettingType::Int: return QString::number(v.toInt());
    case SettingType::Float: return QString::number(v.toDouble(), 'g', 17);
    case SettingType::Text: return v.toString();
    }
    return {};
}

TEST_F(SettingsCatalogTest, ANewInstallationShipsEveryCatalogueSettingWithItsCaptionTypeDefaultAndLevel) {
    int checked = 0;
    for (const SettingSpec* s : SettingsCatalog()) {
        SCOPED_TRACE(std::string(s->section) + "/" + s->entry);
        const Params key{{"s", SettingSection(*s)}, {"e", SettingEntry(*s)}};
        const int rows = count("SELECT COUNT(*) FROM OsConfig WHERE Section = :s AND Entry = :e AND ZProtocol IS NULL",
                               key);
        if (s->store != SettingStore::Database) {
            // The program writes it, or it lives in the installation's file.
            EXPECT_EQ(rows, 0);
            continue;
        }
        ASSERT_EQ(rows, 1);
        ++checked;
        const auto column = [&](const QString& name) {
            return value(QStringLiteral("SELECT %1 FROM OsConfig WHERE Section = :s AND Entry = :e").arg(name), key);
        };
        EXPECT_EQ(column("UserConfigurable").toInt(), s->userLevel);
        if (s->userLevel == 0 && !*s->sectionCaption)
            continue; // a hidden row the program keeps: it need not say more
        EXPECT_EQ(column("DescriptionSection").toString(), QString::fromUtf8(s->sectionCaption));
        EXPECT_EQ(column("DescriptionEntry").toString(), QString::fromUtf8(s->entryCaption));
        const QString shipped = QString::fromUtf8(s->shippedText ? s->shippedText : s->defaultValue);
        const QString valueColumn = QLatin1String(valueColumnOf(s->type));
        // The settings window offers the editor of the type of the default column.
        if (s->userLevel > 0 || !shipped.isEmpty()) {
            for (const QString& c : {valueColumn, "Default" + valueColumn}) {
                if (s->type == SettingType::Float)
                    EXPECT_DOUBLE_EQ(column(c).toDouble(), shipped.toDouble()) << c.toStdString();
                else
                    EXPECT_EQ(asText(column(c), s->type), shipped) << c.toStdString();
            }
        }
        for (const char* other : {"BoolValue", "IntValue", "FloatValue", "StringValue"})
            if (valueColumn != QLatin1String(other)) {
                EXPECT_TRUE(column(QStringLiteral("Default") + other).isNull() ||
                            column(QStringLiteral("Default") + other).toString().isEmpty())
                    << "default of another type: " << other;
            }
        if (s->hasRange) {
            EXPECT_DOUBLE_EQ(column("MinAllowed").toDouble(), s->minAllowed);
            EXPECT_DOUBLE_EQ(column("MaxAllowed").toDouble(), s->maxAllowed);
        } else {
            EXPECT_TRUE(column("MinAllowed").isNull());
        }
    }
    EXPECT_GT(checked, 40);
}

TEST_F(SettingsCatalogTest, TheReadersGiveTheShippedPlaceholdersAndTheDefaultsWithoutARow) {
    platform::db::Table config(db.get(), QStringLiteral("config"), QStringLiteral("OsConfig.adt"));
    config.afterOpen = TableAfterOpenEncryption;
    config.open();
    EXPECT_EQ(ReadSettingText(config, cfg::LetterheadLines[0]), "EXAMPLE LABORATORY OF PRENATAL SCREENING");
    EXPECT_EQ(SupportAddressText(config), "support@example.invalid");
    EXPECT_TRUE(ReadSettingBool(config, cfg::UseSamplingDate));
    EXPECT_EQ(ReadSettingInt(config, cfg::ScreenWidth), 720);
    config.close();
    exec("DELETE FROM OsConfig WHERE Section = 'General' OR Entry LIKE 'Letterhead%'");
    exec("UPDATE OsConfig SET StringValue = NULL, DefaultStringValue = NULL WHERE Entry = 'StatTitle'");
    config.open();
    // A database without the rows prints no placeholder and names no address.
    EXPECT_EQ(ReadLetterheadLines(config), (std::array<QString, 3>{}));
    EXPECT_EQ(ReadStatisticsLetterhead(config)[0], "");
    EXPECT_EQ(ReadStatisticsLetterhead(config)[1], "Laboratory of Prenatal Screening");
    EXPECT_EQ(SupportAddressText(config), "the support (no support address is set in the settings)");
    EXPECT_THROW(ReadSettingInt(config, cfg::UseLabId), std::logic_error);
}

// Every setting the sources read or write by name. A call whose names are
// literals must name a setting of the catalogue or of the settings record;
// one whose names are computed is allowed only where the names come from a
// list or from data (each with its reason below).
TEST(SettingsReadByName, EveryLiteralSettingOfTheSourcesIsListed) {
    QSet<QString> listed;
    for (const SettingSpec* s : SettingsCatalog())
        listed.insert(keyOf(SettingSection(*s), SettingEntry(*s)));
    for (auto group : {SettingsBeforeGAWindow(), SettingsTruncation(), SettingsAfterMarkerLimits(),
                       SettingsAfterMinRecords(), MarkerUnitSettings()})
        for (const SettingRow& r : group)
            listed.insert(keyOf(QString::fromUtf8(r.section), QString::fromUtf8(r.entry)));

    const QMap<QString, QString> computedAllowed{
        {"ossira5/core/config.cpp", "the accessors themselves"},
        {"ossira5/core/settings_rows.cpp", "the settings record's own list"},
        {"ossira5/core/settingscatalog.cpp", "the catalogue's readers"},
        {"ossira5/core/settings.cpp", "MinRecord<week> and the marker limits of the settings record"},
        {"ossira5/reports/interpret.cpp", "the section and entry an interpretation rule names"},
        {"ossira5/workflow/mainform_checks.cpp", "the range rows the field table names"},
        {"ossira5/workflow/mainform_controls.cpp", "the cut-off rows of the risk table"},
        {"ossira5/settings/windows/settingswindow.cpp", "the design names of the settings record"},
        {"ossira5/reports/reportlabels.cpp", "the units of the settings record"},
        {"ossira5/medians/medianapply.cpp", "the active median and weight-regression rows"},
        {"ossira5/workflow/mainform_userbuttons.cpp", "the row a user button's parameter names"},
    };
    const QRegularExpression call(
        QStringLiteral(R"re((ReadConfig(?:Bool|Int|String|Float)|WriteConfig(?:Int|String|Float)|LocateConfigRow|locateConfig)\s*\()re"));
    const QRegularExpression literal(QStringLiteral(R"re(^(?:QStringLiteral|QLatin1String|QString)?\(?\s*"([^"]*)"\s*\)?$)re"));
    const QRegularExpression fromCatalogue(QStringLiteral(R"re(^Setting(?:Section|Entry)\()re"));
    const QRegularExpression sqlPair(
        QStringLiteral(R"re(Section\s*=\s*'([^']*)'\s*AND\s*\\?"?Entry\\?"?\s*=\s*'([^']*)')re"));
    const QRegularExpression sqlEntry(QStringLiteral(R"re(OsConfig\s+WHERE\s+\\?"?Entry\\?"?\s*=\s*'([^']*)')re"));

    QStringList unlisted, computed;
    int calls = 0;
    const QDir root(QStringLiteral(OSSIRA5_SOURCE_DIR));
    for (const char* top : {"ossira5", "Utils", "ravelin"}) {
        QDirIterator it(root.filePath(QLatin1String(top)), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = root.relativeFilePath(path);
            if (rel.contains("/tests/") || rel.endsWith("core/config.h"))
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                // The arguments up to the closing parenthesis.
                int depth = 1;
                qsizetype i = hit.capturedEnd();
                QStringList args{QString()};
                bool inString = false;
                for (; i < text.size() && depth > 0; ++i) {
                    const QChar c = text[i];
                    if (c == '"' && text[i - 1] != '\\')
                        inString = !inString;
                    if (!inString && (c == '(' || c == '['))
                        ++depth;
                    if (!inString && (c == ')' || c == ']') && --depth == 0)
                        break;
                    if (!inString && c == ',' && depth == 1)
                        args << QString();
                    else
                        args.back() += c;
                }
                if (args.size() < 3)
                    continue; // a declaration or a call of another shape
                const QString section = args[1].simplified(), entry = args[2].simplified();
                if (section.startsWith("const QString&") || section.startsWith("QString "))
                    continue; // the declaration or definition of an accessor
                ++calls;
                const auto s = literal.match(section), e = literal.match(entry);
                if (s.hasMatch() && e.hasMatch()) {
                    if (!listed.contains(keyOf(s.captured(1), e.captured(1))))
                        unlisted << rel + ": " + s.captured(1) + "/" + e.captured(1);
                } else if (!(fromCatalogue.match(section).hasMatch() && fromCatalogue.match(entry).hasMatch()) &&
                           !computedAllowed.contains(rel)) {
                    computed << rel + ": " + section + " / " + entry;
                }
            }
            for (auto m = sqlPair.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                ++calls;
                if (!listed.contains(keyOf(hit.captured(1), hit.captured(2))))
                    unlisted << rel + ": " + hit.captured(1) + "/" + hit.captured(2) + " (SQL)";
            }
            for (auto m = sqlEntry.globalMatch(text); m.hasNext();)
                unlisted << rel + ": entry " + m.next().captured(1) + " in SQL without the catalogue";
        }
    }
    EXPECT_GT(calls, 40);
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.join("\n").toStdString();
    EXPECT_TRUE(computed.isEmpty()) << computed.join("\n").toStdString();
}

} // namespace
} // namespace ossira5
