/*
 * Exercises the text lookup from the files upward: parsing the id list and the text lines, loading
 * both into the module's state, finding texts by id and by position, and naming locales by
 * three-letter codes. The fixture tests write both files into a program folder and load the ids
 * first, since a lookup goes from id to list position to text. Loaded ids and texts outlive a
 * test, because they sit in one static state, so each lookup test loads what it relies on.
 */
#include "core/languagefiles.h"
#include "core/languagelocale.h"
#include "languagetestfiles.h"
#include "core/settings.h"
#include "core/translation.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ossira5;
using languagetest::ProgramFolder;

namespace {

class GetTextTest : public ::testing::Test {
protected:
    // The files must exist before the ids are loaded. The list gives positions 0 to 4 the ids 10,
    // 20, 30, 50 and again 10.
    void SetUp() override {
        // 30 is listed but has no text; 40 has a text but is not listed.
        folder.writeLangFile("textids.txt", "# ids\n10\n20\n30\n50\n10\n");
        // The text of 50 has 300 characters, more than a lookup returns, and the escaped bytes in
        // 20 are a UTF-8 umlaut, so decoding is covered too.
        folder.writeLangFile("deu.txt", "10=Ja\n20=Datensatz l\xc3\xb6schen?\n40=Unlisted\n50=" +
                                            QByteArray(300, 'x') + "\n");
        LoadLanguageIds();
        savedLanguage = Settings.Language.Language;
    }
    // Settings is global and the tests overwrite its language; without this the next test would
    // start with theirs.
    void TearDown() override { Settings.Language.Language = savedLanguage; }

    ProgramFolder folder;
    QString savedLanguage;
};

TEST_F(GetTextTest, LooksUpTextsAndMarksMissingOnes) {
    ASSERT_TRUE(LoadLanguageLibrary("DEU"));
    struct Case {
        const char* language; // Settings.Language.Language
        int id;
        const char* expected;
    };
    // The CHT rows still expect the German texts: the appended blanks depend on the setting alone,
    // not on which language is loaded.
    const Case cases[] = {
        {"DEU", 10, "Ja"},
        {"DEU", 20, "Datensatz l\xc3\xb6schen?"},
        {"DEU", 30, "##default"}, // listed, no text
        {"DEU", 40, "##default"}, // a text, but not listed
        {"DEU", 99, "##default"},
        {"DEU", -5, "##default"},
        {"DEU", 0, ""},
        {"CHT", 10, "Ja   "},
        {"cht", 10, "Ja   "},
        {"CHT", 30, "   "}, // the blanks come first, so the text is not empty any more
        {"CHT", 0, ""},
    };
    for (const auto& c : cases) {
        Settings.Language.Language = QString::fromLatin1(c.language);
        EXPECT_EQ(GetText(c.id, "default"), QString::fromUtf8(c.expected)) << c.language << " " << c.id;
    }
}

TEST_F(GetTextTest, WithoutTextsEveryLookupIsMarked) {
    // The failed load also drops the texts an earlier test may have left, because loading clears
    // the state before it looks for the file.
    EXPECT_FALSE(LoadLanguageLibrary("FRA")); // no fra.txt: not an error
    EXPECT_FALSE(LanguageLibraryLoaded());
    EXPECT_EQ(GetText(10, "Yes"), "##Yes");
    EXPECT_EQ(GetText(0, "Yes"), "");
    Settings.Language.Language = "CHT";
    EXPECT_EQ(GetText(10, "Yes"), "   ");
}

TEST_F(GetTextTest, ALongTextIsCutTo254Characters) {
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    EXPECT_EQ(GetText(50, "d"), QString(254, 'x'));
}

TEST_F(GetTextTest, TextNumbersFollowTheIdList) {
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    QString text;
    EXPECT_TRUE(LoadLanguageString(0, text));
    EXPECT_EQ(text, "Ja");
    // Position 4 is the second 10. GetText would go through position 0, but both positions lead to
    // the same id and text.
    EXPECT_TRUE(LoadLanguageString(4, text)); // the repeated 10
    EXPECT_EQ(text, "Ja");
    // Position 2 is id 30, which has no text. The variable still holds "Ja" here, so the next
    // check proves that a failed lookup empties it.
    EXPECT_FALSE(LoadLanguageString(2, text));
    EXPECT_TRUE(text.isEmpty());
    // With five ids, 5 is the first position past the end.
    EXPECT_FALSE(LoadLanguageString(5, text));
    EXPECT_FALSE(LoadLanguageString(-1, text));
}

TEST_F(GetTextTest, FreedIdsMarkEveryText) {
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    // Only the ids go; the German texts stay loaded but can no longer be reached by id.
    FreeLanguageIds();
    EXPECT_EQ(GetText(10, "Yes"), "##Yes");
}

TEST(LanguageFiles, AreLookedUpBesideTheProgramNotInTheCurrentFolder) {
    ProgramFolder program;
    QTemporaryDir current;
    languagetest::writeFile(current.path() + "/lang/textids.txt", "10\n");
    languagetest::writeFile(current.path() + "/lang/eng.txt", "10=Yes\n");
    const QString saved = QDir::currentPath();
    // Valid files now lie in the current folder and none in the program folder, so a lookup
    // relative to the current folder would succeed and fail the test.
    QDir::setCurrent(current.path());
    EXPECT_THROW(LoadLanguageIds(), std::runtime_error);
    EXPECT_FALSE(LoadLanguageLibrary("eng"));
    // The current folder belongs to the whole process, and Windows cannot remove a folder while it
    // is current, so this comes before the temporary one is destroyed.
    QDir::setCurrent(saved);
    EXPECT_EQ(LanguageFilesFolder(), program.path() + "/lang");
}

TEST(LanguageFiles, AMissingIdListNamesTheFile) {
    ProgramFolder program;
    try {
        LoadLanguageIds();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("textids.txt"), std::string::npos) << e.what();
    }
}

TEST(LanguageFiles, IdListRefusesALineThatIsNoId) {
    // One bad line refuses the whole list, even after a good 12.
    for (const char* bad : {"12\nabc\n", "12\n-4\n", "0\n", "+7\n", "1 2\n"})
        EXPECT_THROW(ParseTextIdList(bad, "t"), std::runtime_error) << bad;
    // The literal is split after the byte order mark because the hex escape would otherwise take
    // the digit 5 as part of itself.
    EXPECT_EQ(ParseTextIdList("\xef\xbb\xbf" "5\r\n\n# c\n 7 \n", "t"), QList<int>({5, 7}));
}

TEST(LanguageFiles, TextLines) {
    const LanguageTexts t = ParseLanguageTexts("\xef\xbb\xbf" "# comment\r\n"
                                               "1=Plain = with equals\r\n"
                                               "2=Two\\nlines\\tand a \\\\ backslash\n"
                                               "3=\n"
                                               "4= leading blank kept \n"
                                               "no id here\n"
                                               "5=bad \\x escape\n"
                                               "1=second text of 1\n"
                                               "=no id\n"
                                               "6=trailing backslash\\\n",
                                               "deu.txt");
    // The first text of a repeated id wins, and only the first equals sign separates.
    EXPECT_EQ(t.texts.value(1), "Plain = with equals");
    EXPECT_EQ(t.texts.value(2), "Two\nlines\tand a \\ backslash");
    // Checked apart from the value, since value() also returns an empty string for a missing id.
    EXPECT_TRUE(t.texts.contains(3));
    EXPECT_EQ(t.texts.value(3), "");
    EXPECT_EQ(t.texts.value(4), " leading blank kept ");
    EXPECT_FALSE(t.texts.contains(5));
    EXPECT_FALSE(t.texts.contains(6));
    ASSERT_EQ(t.problems.size(), 5) << t.problems.join("\n").toStdString();
    EXPECT_TRUE(t.problems[0].startsWith("deu.txt line 6:")) << t.problems[0].toStdString();
    EXPECT_EQ(LanguageTextFileName("DEU"), "deu.txt");
}

TEST(LanguageFiles, ABadLineKeepsTheOtherTexts) {
    ProgramFolder program;
    program.writeLangFile("textids.txt", "1\n2\n");
    program.writeLangFile("eng.txt", "1=One\nbroken\n2=Two\n");
    LoadLanguageIds();
    ASSERT_TRUE(LoadLanguageLibrary("eng"));
    EXPECT_EQ(GetText(1, "d"), "One");
    EXPECT_EQ(GetText(2, "d"), "Two");
}

TEST(LanguageFiles, TheShippedEnglishTextsAreComplete) {
    const QString lang = QStringLiteral(SUITE_SOURCE_DIR "/ossira5/lang");
    QFile ids(lang + "/textids.txt");
    QFile eng(lang + "/eng.txt");
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly)) << ids.fileName().toStdString();
    ASSERT_TRUE(eng.open(QIODevice::ReadOnly));
    const QList<int> list = ParseTextIdList(QString::fromUtf8(ids.readAll()), "textids.txt");
    const LanguageTexts texts = ParseLanguageTexts(QString::fromUtf8(eng.readAll()), "eng.txt");
    EXPECT_TRUE(texts.problems.isEmpty()) << texts.problems.join("\n").toStdString();
    EXPECT_EQ(QSet<int>(list.begin(), list.end()).size(), list.size()) << "an id is listed twice";
    // A text with an unlisted id could not be reached through GetText, and one over 254 characters
    // would be cut.
    for (auto it = texts.texts.begin(); it != texts.texts.end(); ++it) {
        EXPECT_TRUE(list.contains(it.key())) << it.key() << " is not in textids.txt";
        EXPECT_LE(it.value().size(), 254) << it.key();
    }
    EXPECT_EQ(texts.texts.value(5021), "yes");
    EXPECT_EQ(texts.texts.value(41501), "Cancel");
}

TEST(LanguageLocale, SystemLocalesGiveTheAbbreviatedLanguageNames) {
    struct Case {
        const char* locale;
        const char* code;
    };
    // Region and script both count: de_DE, de_CH and de_AT differ, and so do sr_RS and sr_Latn_RS.
    const Case cases[] = {
        {"de_DE", "DEU"}, {"de_CH", "DES"}, {"de_AT", "DEA"}, {"en_US", "ENU"}, {"en_GB", "ENG"},
        {"fr_FR", "FRA"}, {"fr_BE", "FRB"}, {"it_IT", "ITA"}, {"nl_NL", "NLD"}, {"nl_BE", "NLB"},
        {"es_ES", "ESN"}, {"es_MX", "ESM"}, {"pt_BR", "PTB"}, {"pt_PT", "PTG"}, {"zh_TW", "CHT"},
        {"zh_CN", "CHS"}, {"zh_Hant_HK", "ZHH"}, {"cs_CZ", "CSY"}, {"el_GR", "ELL"}, {"et_EE", "ETI"},
        {"he_IL", "HEB"}, {"hr_HR", "HRV"}, {"hu_HU", "HUN"}, {"lt_LT", "LTH"}, {"lv_LV", "LVI"},
        {"pl_PL", "PLK"}, {"ro_RO", "ROM"}, {"ru_RU", "RUS"}, {"tr_TR", "TRK"}, {"ko_KR", "KOR"},
        {"sr_RS", "SRB"}, {"sr_Latn_RS", "SRL"}, {"C", "ENU"}, {"sw_KE", "SWA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleLanguageAbbreviation(QLocale(QString::fromLatin1(c.locale))), c.code) << c.locale;
    // The result depends on the machine, so only its length can be checked.
    EXPECT_EQ(SystemLanguageAbbreviation().size(), 3);
}

TEST(LanguageLocale, AbbreviationsAreThreeLetters) {
    for (const char* ok : {"eng", "DEU", "cHt"})
        EXPECT_TRUE(IsLanguageAbbreviation(ok)) << ok;
    // The last entry is three umlauts once decoded: the right length, but not plain letters. The
    // abbreviation becomes part of a file name, so "../" must not pass.
    for (const char* bad : {"", "en", "engl", "../", "e1g", "d/u", "\xc3\xa4\xc3\xa4\xc3\xa4"})
        EXPECT_FALSE(IsLanguageAbbreviation(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(IsFarEastLanguage("KOR"));
    EXPECT_TRUE(IsFarEastLanguage("chn"));
    EXPECT_FALSE(IsFarEastLanguage("CHT"));
}

} // namespace
