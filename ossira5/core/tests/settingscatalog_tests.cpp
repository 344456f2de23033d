// The settings the suite reads by name: every one is named by the catalogue
// or the settings record, and a new installation (the real first start) ships
// the row of every one with what the settings window needs.
#include "installeddatabase.h"

#include "db/table.h"

#include "core/settings_rows.h"
#include "core/settingscatalog.h"

#include <QDirIterator>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

using test::InstalledDatabase;
using test::Params;

// Compares a newly installed database with two lists, the settings catalogue and the settings
// record, and then compares the program's sources with the same lists. The fixture installs before
// each test and uninstalls after it, so a test may delete or change rows. The database tests find
// a row by section and entry, check the column of the setting's type and read values back through
// the program's own readers. The source scan needs no database, so it is a plain test that
// searches the source text for setting names and looks them up by the same folded key as the
// lists.
class SettingsCatalogTest : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override { install(); }
    void TearDown() override { uninstall(); }
};

// The tests also put "Default" before the result to reach the column of the default, so Int stands
// for both IntValue and DefaultIntValue. A new type needs its column here, otherwise the empty
// name ends up in the SQL.
const char* valueColumnOf(SettingType t) {
    switch (t) {
    case SettingType::Bool: return "BoolValue";
    case SettingType::Int: return "IntValue";
    case SettingType::Float: return "FloatValue";
    case SettingType::Text: return "StringValue";
    }
    return "";
}

// Both parts are lowered, so names that differ only in case count as the same setting: "General"
// and "UseLabId" give "general/uselabid". Every insertion and lookup must go through here to
// match.
QString keyOf(const QString& section, const QString& entry) { return section.toLower() + "/" + entry.toLower(); }

// The value text of a column as the catalogue writes defaults.
QString asText(const QVariant& v, SettingType t) {
    // NULL becomes a null string, not "false" or "0", so a missing value cannot pass for a real
    // one. A null QString equals an empty one, so a text setting with an empty default passes with
    // NULL as well as with "".
    if (v.isNull())
        return QString();
    switch (t) {
    case SettingType::Bool: return v.toBool() ? "true" : "false";
    case SettingType::Int: return QString::number(v.toInt());
    // Seventeen significant digits keep a double exact, but 0.1 comes out as 0.10000000000000001.
    // The catalogue test therefore compares floats as numbers and not through this text.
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
        // Only the row that belongs to no protocol is counted here.
        const int rows = count("SELECT COUNT(*) FROM OsConfig WHERE Section = :s AND Entry = :e AND ZProtocol IS NULL",
                               key);
        if (s->store != SettingStore::Database) {
            // The program writes it, or it lives in the installation's file.
            EXPECT_EQ(rows, 0);
            continue;
        }
        // The reads below need a row to exist. A failure here is fatal and ends the whole test, so
        // settings later in the catalogue are then not checked.
        ASSERT_EQ(rows, 1);
        ++checked;
        // A column name cannot be a bound parameter, so it is put into the SQL text, while section
        // and entry stay bound. The callers pass only names fixed in this test.
        const auto column = [&](const QString& name) {
            return value(QStringLiteral("SELECT %1 FROM OsConfig WHERE Section = :s AND Entry = :e").arg(name), key);
        };
        EXPECT_EQ(column("UserConfigurable").toInt(), s->userLevel);
        // Such a row has already passed the row count and the user level, and it counts in
        // checked; captions, values and range are skipped.
        if (s->userLevel == 0 && !*s->sectionCaption)
            continue; // a hidden row the program keeps: it need not say more
        EXPECT_EQ(column("DescriptionSection").toString(), QString::fromUtf8(s->sectionCaption));
        EXPECT_EQ(column("DescriptionEntry").toString(), QString::fromUtf8(s->entryCaption));
        // A null shippedText means the row ships the default. A shippedText that is empty but not
        // null still wins over the default, so the row is then expected to ship empty.
        const QString shipped = QString::fromUtf8(s->shippedText ? s->shippedText : s->defaultValue);
        const QString valueColumn = QLatin1String(valueColumnOf(s->type));
        // The settings window offers the editor of the type of the default column.
        if (s->userLevel > 0 || !shipped.isEmpty()) {
            // A new row holds the shipped value twice, as the current value and as the default.
            // For an Int setting both IntValue and DefaultIntValue must match. A hidden setting
            // with nothing to ship skips this.
            for (const QString& c : {valueColumn, "Default" + valueColumn}) {
                if (s->type == SettingType::Float)
                    EXPECT_DOUBLE_EQ(column(c).toDouble(), shipped.toDouble()) << c.toStdString();
                else
                    EXPECT_EQ(asText(column(c), s->type), shipped) << c.toStdString();
            }
        }
        // Only the default columns of the other types are looked at. For an Int setting these are
        // DefaultBoolValue, DefaultFloatValue and DefaultStringValue, and each must be NULL or
        // empty.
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
    // Without a lower bound, an empty catalogue or one with hardly any database settings would
    // pass, because the loop would have nothing to compare.
    EXPECT_GT(checked, 40);
}

TEST_F(SettingsCatalogTest, TheReadersGiveTheShippedPlaceholdersAndTheDefaultsWithoutARow) {
    // The hook is set before open because it runs as part of opening. The same table object is
    // closed and opened again below, so the readers meet the changed rows with the hook still
    // attached.
    platform::db::Table config(db.get(), QStringLiteral("config"), QStringLiteral("OsConfig.adt"));
    config.afterOpen = TableAfterOpenEncryption;
    config.open();
    EXPECT_EQ(ReadSettingText(config, cfg::LetterheadLines[0]), "EXAMPLE LABORATORY OF PRENATAL SCREENING");
    EXPECT_EQ(SupportAddressText(config), "support@example.invalid");
    EXPECT_TRUE(ReadSettingBool(config, cfg::UseSamplingDate));
    EXPECT_EQ(ReadSettingInt(config, cfg::ScreenWidth), 720);
    config.close();
    exec("DELETE FROM OsConfig WHERE Section = 'General' OR Entry LIKE 'Letterhead%'");
    // Both the value and its default are cleared, so a reader that falls back from one column to
    // the other finds nothing either.
    exec("UPDATE OsConfig SET StringValue = NULL, DefaultStringValue = NULL WHERE Entry = 'StatTitle'");
    config.open();
    // A database without the rows prints no placeholder and names no address.
    EXPECT_EQ(ReadLetterheadLines(config), (std::array<QString, 3>{}));
    // The two lines differ without their rows: the first stays empty, while the second still has a
    // built-in text.
    EXPECT_EQ(ReadStatisticsLetterhead(config)[0], "");
    EXPECT_EQ(ReadStatisticsLetterhead(config)[1], "Laboratory of Prenatal Screening");
    EXPECT_EQ(SupportAddressText(config), "the support (no support address is set in the settings)");
    EXPECT_THROW(ReadSettingInt(config, cfg::UseLabId), std::logic_error);
}

// The settings record's own fields: each ships as a row of a new installation
// in the column of its type, and the program's reader, with the table
// filtered to the shipped protocol as at start, gives the field's default or
// the value the row says it ships; so does each week's fewest median records.
TEST_F(SettingsCatalogTest, ANewInstallationShipsEveryFieldOfTheSettingsRecordWithItsTypeAndDefault) {
    // The protocol number is read from the installed data and not fixed here. A missing row or a
    // NULL gives 0, which the assertion below refuses before the number gets into the filter.
    const int protocol = value("SELECT IntValue FROM OsConfig WHERE Section = 'Used Markers' AND Entry = 'Protocol'").toInt();
    ASSERT_GT(protocol, 0);
    platform::db::Table config(db.get(), QStringLiteral("config"), QStringLiteral("OsConfig.adt"));
    config.afterOpen = TableAfterOpenEncryption;
    // The filter lets through the rows without a protocol and those of the shipped one, the same
    // choice as the SQL condition used below. The reader and the direct queries thus look at the
    // same rows.
    config.setFilter("ZProtocol=NULL OR ZProtocol=" + QString::number(protocol));
    config.setFiltered(true);
    config.open();

    // The default is kept as text so that it can stand in for the row's shipped text, which has
    // the same form.
    struct Shape {
        const char* column;
        QString defaultText;
    };
    // The kind of field picks the column at compile time. Int and byte fields share IntValue,
    // double and single fields share FloatValue, and whatever is left is taken as text, so a new
    // kind of field needs its own branch unless it is text.
    const auto shapeOf = [](const SettingRow& r) {
        return std::visit(
            [](const auto& t) -> Shape {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, BoolSetting>)
                    return {"BoolValue", t.defaultValue ? "true" : "false"};
                else if constexpr (std::is_same_v<T, IntSetting> || std::is_same_v<T, ByteSetting>)
                    return {"IntValue", QString::number(t.defaultValue)};
                else if constexpr (std::is_same_v<T, DoubleSetting> || std::is_same_v<T, SingleSetting>)
                    return {"FloatValue", QString::number(t.defaultValue, 'g', 17)};
                else
                    return {"StringValue", QString::fromUtf8(t.defaultValue)};
            },
            r.target);
    };
    // The addresses of the rows are kept after the loop, so each group must be a view of a list
    // that lives on, not a container with its own copies. All columns are gathered before any row
    // is checked, because a later field may share the row of an earlier one.
    std::vector<const SettingRow*> all;
    QMultiHash<QString, QString> columnsOfKey; // one row may hold two fields of different types
    for (auto group : {SettingsBeforeGAWindow(), SettingsTruncation(), SettingsAfterMarkerLimits(),
                       SettingsAfterMinRecords(), MarkerUnitSettings()})
        for (const SettingRow& r : group) {
            all.push_back(&r);
            columnsOfKey.insert(keyOf(QString::fromUtf8(r.section), QString::fromUtf8(r.entry)), QLatin1String(shapeOf(r).column));
        }
    ASSERT_GT(all.size(), 200u);

    // One record receives all the fields in turn, and each field is compared right after its own
    // load, before another row is read.
    auto got = std::make_unique<TConfig>();
    for (const SettingRow* r : all) {
        SCOPED_TRACE(std::string(r->section) + "/" + r->entry);
        const Params key{{"s", QString::fromUtf8(r->section)}, {"e", QString::fromUtf8(r->entry)}, {"p", protocol}};
        const QString where = "FROM OsConfig WHERE Section = :s AND Entry = :e AND (ZProtocol IS NULL OR ZProtocol = :p)";
        // A shared row and a protocol row with the same name would count as 2 and fail, since it
        // would then be unclear which of them the reader takes.
        ASSERT_EQ(count("SELECT COUNT(*) " + where, key), 1);
        const Shape shape = shapeOf(*r);
        const QString shipped = r->shipped ? QString::fromUtf8(r->shipped) : shape.defaultText;
        // The row holds no value of a type its fields are not read as.
        const QStringList columns = columnsOfKey.values(keyOf(QString::fromUtf8(r->section), QString::fromUtf8(r->entry)));
        // The check covers value and default columns of the types that no field reads. If one row
        // serves a bool and an int field, only the float and string columns must be empty.
        for (const char* other : {"BoolValue", "IntValue", "FloatValue", "StringValue"}) {
            if (columns.contains(QLatin1String(other)))
                continue;
            for (const QString& c : {QString::fromLatin1(other), "Default" + QLatin1String(other)}) {
                const QVariant v = value("SELECT " + c + " " + where, key);
                EXPECT_TRUE(v.isNull() || v.toString().isEmpty()) << "a value in " << c.toStdString();
            }
        }
        // A row the window shows offers the editor of the field's type.
        if (value("SELECT UserConfigurable " + where, key).toInt() > 0) {
            // Only NULL is refused here; what the default says is not compared.
            EXPECT_FALSE(value("SELECT Default" + QLatin1String(shape.column) + " " + where, key).isNull());
        }

        // The row goes through the program's own loader, and t.field then picks the member it
        // should have filled. The expected text is converted by the field's kind; for a single it
        // is parsed as a double and then narrowed, as a float could not equal the full double.
        LoadSettingRow(config, *r, *got);
        std::visit(
            [&](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                const auto& field = t.field(*got);
                if constexpr (std::is_same_v<T, BoolSetting>)
                    EXPECT_EQ(field, shipped == "true");
                else if constexpr (std::is_same_v<T, IntSetting>)
                    EXPECT_EQ(field, shipped.toInt());
                else if constexpr (std::is_same_v<T, ByteSetting>)
                    EXPECT_EQ(field, static_cast<quint8>(shipped.toInt()));
                else if constexpr (std::is_same_v<T, DoubleSetting>)
                    EXPECT_DOUBLE_EQ(field, shipped.toDouble());
                else if constexpr (std::is_same_v<T, SingleSetting>)
                    EXPECT_FLOAT_EQ(field, static_cast<float>(shipped.toDouble()));
                else
                    EXPECT_EQ(field, shipped);
            },
            r->target);
    }
    for (int week = TWeekCounts::FirstWeek; week <= TWeekCounts::LastWeek; ++week) {
        SCOPED_TRACE(week);
        // The expected value is part of the condition, so a count of 1 proves both that the week's
        // row exists and that it holds the default. A row with another number counts as 0.
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsConfig WHERE Section = :s AND Entry = :e AND IntValue = :v",
                        {{"s", QLatin1String(MinRecordSection)}, {"e", MinRecordEntry(week)}, {"v", MinRecordDefault}}),
                  1);
    }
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

    // Only the paths are looked up; the texts give the reason to the reader. A listed file may
    // compute names, but its literal names are still checked against the lists.
    const QMap<QString, QString> computedAllowed{
        {"ossira5/core/config.cpp", "the accessors themselves"},
        {"ossira5/core/settings_rows.cpp", "the settings record's own list"},
        {"ossira5/core/settingscatalog.cpp", "the catalogue's readers"},
        {"ossira5/core/settings.cpp", "MinRecord<week> and the marker limits of the settings record"},
        {"ossira5/reports/interpret.cpp", "the section and entry an interpretation rule names"},
        {"ossira5/workflow/mainform_checks.cpp", "the range rows the field table names"},
        {"ossira5/workflow/mainform_controls.cpp", "the cut-off rows of the risk table"},
        {"ossira5/settings/configedit.cpp", "the design names of the settings record the settings window writes"},
        {"ossira5/reports/reportlabels.cpp", "the units of the settings record"},
        {"ossira5/medians/medianapply.cpp", "the active median and weight-regression rows"},
        {"ossira5/workflow/mainform_userbuttons.cpp", "the row a user button's parameter names"},
    };
    const QRegularExpression call(
        QStringLiteral(R"re((ReadConfig(?:Bool|Int|String|Float)|WriteConfig(?:Int|String|Float)|LocateConfigRow|locateConfig)\s*\()re"));
    // The pattern must cover the whole argument, with or without one string wrapper. "General" and
    // QStringLiteral("General") match, but "Limit" + name does not and counts as computed. The re
    // delimiter is needed because the pattern itself contains a parenthesis followed by a quote.
    const QRegularExpression literal(QStringLiteral(R"re(^(?:QStringLiteral|QLatin1String|QString)?\(?\s*"([^"]*)"\s*\)?$)re"));
    const QRegularExpression fromCatalogue(QStringLiteral(R"re(^Setting(?:Section|Entry)\()re"));
    // The optional backslash and quotes let Entry match bare, quoted, or quoted with escapes as it
    // stands inside a C++ string.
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
            // A file that cannot be read must stop the test, or its settings would go unchecked.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                // The arguments up to the closing parenthesis.
                int depth = 1;
                // The match ends just after the opening parenthesis, which is why the depth starts
                // at 1.
                qsizetype i = hit.capturedEnd();
                QStringList args{QString()};
                bool inString = false;
                // A comma splits only at depth 1 and outside a string. In f(config, "A", g(x, y))
                // the last comma is at depth 2, so three arguments result and the third stays
                // whole. The closing parenthesis of the call ends the loop before it is added.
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
                // The first argument is skipped; the next two are the section and the entry. Line
                // breaks and runs of spaces are collapsed, so a call spread over several lines
                // still fits the anchored patterns.
                const QString section = args[1].simplified(), entry = args[2].simplified();
                if (section.startsWith("const QString&") || section.startsWith("QString "))
                    continue; // the declaration or definition of an accessor
                ++calls;
                const auto s = literal.match(section), e = literal.match(entry);
                if (s.hasMatch() && e.hasMatch()) {
                    // Findings are collected and reported together at the end, so one run shows
                    // every place to correct.
                    if (!listed.contains(keyOf(s.captured(1), e.captured(1))))
                        unlisted << rel + ": " + s.captured(1) + "/" + e.captured(1);
                } else if (!(fromCatalogue.match(section).hasMatch() && fromCatalogue.match(entry).hasMatch()) &&
                           !computedAllowed.contains(rel)) {
                    // Reached also when only one of the two names is a literal, since the pair can
                    // then not be looked up.
                    computed << rel + ": " + section + " / " + entry;
                }
            }
            for (auto m = sqlPair.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                ++calls;
                if (!listed.contains(keyOf(hit.captured(1), hit.captured(2))))
                    unlisted << rel + ": " + hit.captured(1) + "/" + hit.captured(2) + " (SQL)";
            }
            // A condition that starts with Entry names no section before it, so it is reported
            // whatever the entry is, even a listed one.
            for (auto m = sqlEntry.globalMatch(text); m.hasNext();)
                unlisted << rel + ": entry " + m.next().captured(1) + " in SQL without the catalogue";
        }
    }
    // If the accessors were renamed, the patterns would find nothing and both lists would stay
    // empty; this bound makes that fail.
    EXPECT_GT(calls, 40);
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.join("\n").toStdString();
    EXPECT_TRUE(computed.isEmpty()) << computed.join("\n").toStdString();
}

} // namespace
} // namespace ossira5
