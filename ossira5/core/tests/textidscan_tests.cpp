// Every text id the program can ask for has an English text in the shipped
// language file: the ids the sources pass to the translation and the ids
// the tables of a new installation name. A missing one shows "##" before its
// built-in text to the laboratory.
#include "installeddatabase.h"

#include "core/languagefiles.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <map>
#include <set>

namespace ossira5::test {
namespace {

// Where each id was found (the first few places).
using Found = std::map<int, QStringList>;

void note(Found& found, int id, const QString& where) {
    if (id <= 0)
        return;
    QStringList& places = found[id];
    if (places.size() < 3)
        places << where;
}

// The ids of the program's sources (their tests left out): the first
// argument of GetText and of the form's tags, and the ids in the rows of the
// tables that sources keep of them (for a window's labels, for the rows a
// catalogue upgrade gives their ids): a number of three digits or more after
// a text in a row of braces, such as {"OsPatRisks", "AgeRisk", 400136} or
// {Label1, "Label1", 400008, "Name", ...}.
Found SourceTextIds(const QString& root) {
    const QRegularExpression literalCall(
        QStringLiteral(R"((?:GetText|translated)\(\s*(\d+)\s*,|setTag\([^;()]*?,\s*(\d+)\s*\))"));
    const QRegularExpression rowEntry(QStringLiteral(R"re(\{[^{};]*?"[^"]*"\s*,\s*(\d{3,6})\s*[,}])re"));
    Found found;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/tests/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = QDir(root).relativeFilePath(path);
        for (auto m = literalCall.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            note(found, (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toInt(), where);
        }
        for (auto m = rowEntry.globalMatch(text); m.hasNext();)
            note(found, m.next().captured(1).toInt(), where);
    }
    return found;
}

class TextIdScan : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override {
        install();
        if (IsSkipped() || HasFatalFailure())
            return;
        QFile eng(QStringLiteral(SUITE_SOURCE_DIR "/ossira5/lang/eng.txt"));
        ASSERT_TRUE(eng.open(QIODevice::ReadOnly)) << eng.fileName().toStdString();
        texts = ParseLanguageTexts(QString::fromUtf8(eng.readAll()), QStringLiteral("eng.txt"));
    }
    void TearDown() override { uninstall(); }

    // The ids of a column of an installed table.
    void tableIds(Found& found, const char* table, const char* column) {
        platform::db::Query q(db.get(), "ids");
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(column), QLatin1String(table)));
        q.open();
        for (q.first(); !q.eof(); q.next())
            note(found, q.fields().front()->asInteger(), QStringLiteral("%1.%2").arg(QLatin1String(table), QLatin1String(column)));
    }

    LanguageTexts texts;
};

TEST_F(TextIdScan, EveryIdOfTheSourcesAndTheShippedTablesHasAnEnglishText) {
    Found found = SourceTextIds(QStringLiteral(SUITE_SOURCE_DIR "/ossira5"));
    // The scan finds what it must: a message, a form's tag, a row of a table
    // in the code, and the ids that had no text.
    for (int known : {400012, 400559, 400008, 343049, 400015, 400028})
        EXPECT_TRUE(found.count(known)) << known << " was not found by the scan";
    ASSERT_GT(found.size(), 300u);

    const struct {
        const char* table;
        const char* column;
    } columns[] = {{"Fields", "Description_ID"},         {"Fields", "ErrString_ID"},
                   {"PatList", "Description_ID"},        {"MenuItems", "Caption_ID"},
                   {"Buttons", "Caption_ID"},            {"Interpret", "InterpretationText_ID"},
                   {"OsConfig", "DescriptionSection_ID"}, {"OsConfig", "DescriptionEntry_ID"},
                   {"OsProtocols", "ProtocolDescription_ID"}, {"OsStatParams", "Description_ID"},
                   {"OsStatParams", "DescriptionParam_ID"}, {"Masks", "MaskName_ID"}};
    for (const auto& c : columns)
        tableIds(found, c.table, c.column);
    // The labels of the report designs are translated by their tags.
    const QRegularExpression tag(QStringLiteral(R"("tag"\s*:\s*(\d+))"));
    platform::db::Query designs(db.get(), "designs");
    designs.beforeOpen = EnableQueryEncryption;
    designs.setSql(QStringLiteral("SELECT Name, Template FROM Designs"));
    designs.open();
    for (designs.first(); !designs.eof(); designs.next())
        for (auto m = tag.globalMatch(designs[QStringLiteral("Template")].asString()); m.hasNext();)
            note(found, m.next().captured(1).toInt(), QStringLiteral("design ") + designs[QStringLiteral("Name")].asString());

    QStringList missing;
    for (const auto& [id, places] : found)
        if (!texts.texts.contains(id))
            missing << QStringLiteral("%1 (%2)").arg(id).arg(places.join(QStringLiteral(", ")));
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " ids without an English text:\n"
                                   << missing.join(u'\n').toStdString();
}

} // namespace
} // namespace ossira5::test
