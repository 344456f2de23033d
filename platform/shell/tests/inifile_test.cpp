/*
 * Pins down how an ini file is read, changed and written back. The tests write exact bytes to a
 * temporary file, load them into an IniFile, and compare either what the lookups return or the
 * bytes after save(). Changes stay in memory until save(), which keeps untouched lines as they
 * were. Text is Windows-1252 in the file and Unicode in the interface, and names are compared
 * without regard to case. Failures are exceptions: std::invalid_argument for text that cannot be
 * stored, std::runtime_error for files that cannot be read or written.
 */
#include "shell/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using platform::shell::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // The file is closed when the local QFile goes out of scope, so the bytes are on file before
    // an IniFile opens the returned path. A second call with the same name replaces the contents.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("test.ini"))
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir_;
};

// Sections SQL and sql are one section in two parts. Keys 01 and 02 are repeated, 05 has no value,
// and the lines without a section, without an equals sign or behind a semicolon must yield no key.
const QByteArray kRepeated = "; leading comment\r\n"
                             "stray=before any section\r\n"
                             "[SQL]\r\n"
                             "01=first\r\n"
                             "  02 =  second  \r\n"
                             "01=repeated\r\n"
                             "; 04=commented out\r\n"
                             "no equals sign\r\n"
                             "05=\r\n"
                             "[Other]\r\n"
                             "x=1\r\n"
                             "[sql]\r\n"
                             "03=third\r\n"
                             "02=again\r\n";

TEST_F(IniFileTest, SectionsAndKeysInFileOrderOnceAsFirstSpelled)
{
    const IniFile ini(write(kRepeated));
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.sections(), QStringList({"SQL", "Other"}));
    // The second part of the section adds only 03 after 05, because its 02 is known already.
    EXPECT_EQ(ini.keys("sql"), QStringList({"01", "02", "05", "03"}));
    EXPECT_EQ(ini.keys("missing"), QStringList());
}

TEST_F(IniFileTest, FirstOccurrenceWinsAndRepeatedSectionMerges)
{
    const IniFile ini(write(kRepeated));
    EXPECT_EQ(ini.readString("SQL", "01"), "first");
    EXPECT_EQ(ini.readString("SQL", "02"), "second");
    EXPECT_EQ(ini.readString("SQL", "03"), "third");
    // Key 05 is listed by keys() but is left out here, since its value is empty.
    EXPECT_EQ(ini.readSectionValues("SQL"), QStringList({"01=first", "02=second", "03=third"}));
}

TEST_F(IniFileTest, SectionEntriesDropTheirFirstThreeCharacters)
{
    // Of these seven lines five come back: 03 has no value and the second 02 is a repeat.
    const IniFile ini(write("[Batch]\r\n"
                            "02=echo second written first\r\n"
                            "01 = cp %s/a %s/b \r\n"
                            "7=short key\r\n"
                            "100=long key\r\n"
                            "03=\r\n"
                            "02=repeated\r\n"
                            "04=a=b\r\n"));
    const auto entries = ini.readSectionEntries("batch");
    struct Case { const char* line; const char* text; bool twoCharacterKey; };
    // The text is the trimmed line without its first three characters, which fits keys of two
    // characters. With 7=short key the cut takes the s as well, and with 100=long key it leaves
    // the equals sign; hasTwoCharacterKey() lets a caller tell these apart.
    const Case expected[] = {
        {"02=echo second written first", "echo second written first", true}, // file order, not key order
        {"01=cp %s/a %s/b", "cp %s/a %s/b", true},                             // key and value trimmed
        {"7=short key", "hort key", false},                                    // three characters, whatever the key
        {"100=long key", "=long key", false},
        {"04=a=b", "a=b", true},                                               // "=" in the text stays
    };
    // The sizes must match before the loop, which uses the index of one list for the other.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].line, expected[i].line) << i;
        EXPECT_EQ(entries[i].text, expected[i].text) << i;
        EXPECT_EQ(entries[i].hasTwoCharacterKey(), expected[i].twoCharacterKey) << i;
    }
    EXPECT_TRUE(ini.readSectionEntries("Missing").empty());
}

TEST_F(IniFileTest, WhatIsNotAKey)
{
    const IniFile ini(write(kRepeated));
    struct Case { const char* section; const char* key; bool expected; };
    const Case cases[] = {
        {"SQL", "05", true},             // empty value is still a key
        {"SQL", "04", false},            // comment
        {"SQL", "; 04", false},
        {"SQL", "no equals sign", false},
        {"SQL", "stray", false},         // before any section
        {"Other", "01", false},          // keys belong to their own section
        {"Missing", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.hasKey(c.section, c.key), c.expected) << c.section << "/" << c.key;
    // The default stands in for a key that is missing, not for one whose value is empty.
    EXPECT_EQ(ini.readString("SQL", "05", "default"), "");
    EXPECT_EQ(ini.readString("SQL", "04", "default"), "default");
}

TEST_F(IniFileTest, NamesComparedWithoutRegardToCase)
{
    // The bytes C4, C9 and E9 are the letters Ä, É and é in Windows-1252. The last case looks them
    // up in the opposite case, so folding only ASCII letters would not find them.
    const IniFile ini(write("[Databases]\r\nOssira5=.\\Data;L\r\n[\xC4rger]\r\n\xC9t\xE9=1\r\n"));
    struct Case { QString section; QString key; QString expected; };
    const Case cases[] = {
        {"Databases", "Ossira5", ".\\Data;L"},
        {"DATABASES", "ossira5", ".\\Data;L"},
        {"dataBASES", "OSSIRA5", ".\\Data;L"},
        {"  databases ", " ossira5  ", ".\\Data;L"},
        {u"\u00E4RGER"_qs, u"\u00E9T\u00C9"_qs, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key), c.expected) << c.section.toStdString();
}

TEST_F(IniFileTest, ReadInteger)
{
    struct Case { const char* value; int expected; };
    // The whole trimmed value must be a decimal number that fits an int, otherwise the default is
    // returned: 2147483647 is the largest accepted, 2147483648 gives -1, and 12abc is not cut down
    // to 12.
    const Case cases[] = {
        {"42", 42}, {"-7", -7}, {"+3", 3}, {"  12  ", 12}, {"0", 0},
        {"2147483647", 2147483647},
        {"", -1}, {"12abc", -1}, {"0x10", -1}, {"1.5", -1}, {"abc", -1},
        {"2147483648", -1}, {"1 2", -1},
    };
    for (const Case& c : cases) {
        const IniFile ini(write(QByteArray("[S]\nk=") + c.value + "\n"));
        EXPECT_EQ(ini.readInteger("S", "k", -1), c.expected) << "value '" << c.value << "'";
    }
    const IniFile ini(write("[S]\n"));
    EXPECT_EQ(ini.readInteger("S", "missing", 5), 5);
}

TEST_F(IniFileTest, ReadBool)
{
    struct Case { const char* value; bool defaultValue; bool expected; };
    // The value is read as a number, and anything but 0 is true. Words are no numbers, so true
    // with the default false stays false, and false with the default true stays true.
    const Case cases[] = {
        {"1", false, true}, {"0", true, false}, {"2", false, true}, {"-1", false, true},
        {"true", false, false}, {"false", true, true}, {"", true, true},
    };
    for (const Case& c : cases) {
        const IniFile ini(write(QByteArray("[S]\nk=") + c.value + "\n"));
        EXPECT_EQ(ini.readBool("S", "k", c.defaultValue), c.expected) << "value '" << c.value << "'";
    }
}

TEST_F(IniFileTest, LineEnds)
{
    // The last sample mixes both line ends and has none after its final line; that line must still
    // be read.
    const QByteArray endings[] = {
        "[S]\r\na=1\r\nb=2\r\n",
        "[S]\na=1\nb=2\n",
        "[S]\r\na=1\nb=2",
    };
    for (const QByteArray& bytes : endings) {
        const IniFile ini(write(bytes));
        EXPECT_EQ(ini.readSectionValues("S"), QStringList({"a=1", "b=2"})) << bytes.toStdString();
    }
}

TEST_F(IniFileTest, Windows1252ReadAndWrittenBackByteIdentical)
{
    // The bytes 81, 8D, 8F, 90 and 9D have no character in Windows-1252. They are read as the code
    // points of the same number, U+0081 for 81, so that saving can turn them back into the same
    // bytes.
    const QByteArray bytes("[Caf\xE9]\r\nk=\x80 5, \x93quoted\x94, na\xEFve\r\nraw=\x81\x8D\x8F\x90\x9D\xFF\r\n");
    const QString path = write(bytes);
    IniFile ini(path);
    EXPECT_EQ(ini.sections(), QStringList({u"Caf\u00E9"_qs}));
    EXPECT_EQ(ini.readString(u"CAF\u00C9"_qs, "k"), u"\u20AC 5, \u201Cquoted\u201D, na\u00EFve"_qs);
    EXPECT_EQ(ini.readString(u"caf\u00E9"_qs, "raw"), u"\u0081\u008D\u008F\u0090\u009D\u00FF"_qs);
    ini.save();
    EXPECT_EQ(contents(path), bytes);

    ini.writeString(u"Caf\u00E9"_qs, "new", u"\u0160\u20AC"_qs);
    ini.save();
    // The new key goes after the last line of its section; Š is written as the byte 8A and the
    // euro sign as 80, and the bytes before them do not change.
    EXPECT_EQ(contents(path), bytes + "new=\x8A\x80\r\n");
}

TEST_F(IniFileTest, SaveKeepsCommentsOrderAndLineEnds)
{
    // The indented Alpha line shows that a semicolon after a value belongs to the value. The
    // repeated section at the end shows which of two equal keys a write changes.
    const QString path = write("; header comment\n"
                               "[First]\n"
                               "  Alpha = 1 ; not a comment\n"
                               "beta=2\n"
                               "\n"
                               "; about Second\n"
                               "[Second]\n"
                               "gamma=3\n"
                               "[first]\n"
                               "alpha=shadowed\n");
    IniFile ini(path);
    ini.writeString("FIRST", "ALPHA", "10");
    ini.writeString("first", "delta", "4");
    ini.writeString("Third", "epsilon", "5");
    ini.save();
    // Alpha keeps its first spelling but loses its indent and its old value. The key delta follows
    // beta, ahead of the blank line, so the comment about Second stays with its section. The
    // shadowed alpha is not touched, and the new section Third goes to the end of the file.
    EXPECT_EQ(contents(path), "; header comment\n"
                              "[First]\n"
                              "Alpha=10\n"
                              "beta=2\n"
                              "delta=4\n"
                              "\n"
                              "; about Second\n"
                              "[Second]\n"
                              "gamma=3\n"
                              "[first]\n"
                              "alpha=shadowed\n"
                              "[Third]\n"
                              "epsilon=5\n");
    const IniFile reread(path);
    EXPECT_EQ(reread.readSectionValues("First"), QStringList({"Alpha=10", "beta=2", "delta=4"}));
    EXPECT_EQ(reread.sections(), QStringList({"First", "Second", "Third"}));
}

TEST_F(IniFileTest, WriteIntoSectionWithoutKeysAndFileWithoutLastLineEnd)
{
    const QString path = write("[Empty]\r\n[Last]\r\nk=v");
    IniFile ini(path);
    ini.writeString("Empty", "a", "1");
    ini.writeString("Last", "b", "2");
    ini.save();
    // A key for a section without keys goes straight under its header. The last line had no line
    // end, so it gets one before b=2 is added; otherwise the two would run together.
    EXPECT_EQ(contents(path), "[Empty]\r\na=1\r\n[Last]\r\nk=v\r\nb=2\r\n");
}

TEST_F(IniFileTest, DeleteKeyRemovesEveryOccurrence)
{
    const QString path = write("[S]\r\nk=1\r\n; note\r\nother=x\r\n[s]\r\nK=2\r\n");
    IniFile ini(path);
    // If only the first k were removed, the K=2 of the repeated section would come to light as the
    // value.
    ini.deleteKey("S", "k");
    EXPECT_FALSE(ini.hasKey("S", "k"));
    ini.deleteKey("S", "missing");
    ini.deleteKey("Missing", "k");
    ini.save();
    // The comment and the header of the emptied second section stay in the file.
    EXPECT_EQ(contents(path), "[S]\r\n; note\r\nother=x\r\n[s]\r\n");
}

TEST_F(IniFileTest, WriteRejectsWhatWouldReadBackDifferently)
{
    struct Case { QString section; QString key; QString value; };
    // A bracket would end the header early, a=b would read back as key a, ;k as a comment and [k
    // as a section. Line breaks would split the line, and the last three cases hold characters
    // that Windows-1252 does not have.
    const Case cases[] = {
        {"", "k", "v"},
        {"  ", "k", "v"},
        {"S", "", "v"},
        {"S]x", "k", "v"},
        {"S\n", "k", "v"},
        {"S", "a=b", "v"},
        {"S", ";k", "v"},
        {"S", "[k", "v"},
        {"S", "k\r", "v"},
        {"S", "k", "line\nbreak"},
        {"S", "k", u"\u4E2D"_qs},
        {"S", "k", u"\U0001F600"_qs},
        {u"\u0100"_qs, "k", "v"},
    };
    const QString path = write("[S]\r\nk=old\r\n");
    IniFile ini(path);
    for (const Case& c : cases) {
        EXPECT_THROW(ini.writeString(c.section, c.key, c.value), std::invalid_argument)
            << c.section.toStdString() << "/" << c.key.toStdString() << "/" << c.value.toStdString();
    }
    // A refused write changes nothing, neither the value in memory nor the saved file.
    EXPECT_EQ(ini.readString("S", "k"), "old");
    ini.save();
    EXPECT_EQ(contents(path), "[S]\r\nk=old\r\n");
}

TEST_F(IniFileTest, MissingFileIsEmptyAndSaveCreatesIt)
{
    const QString path = dir_.filePath("new.ini");
    IniFile ini(path);
    EXPECT_FALSE(ini.exists());
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(ini.readString("S", "k", "default"), "default");
    EXPECT_TRUE(ini.readSectionValues("S").isEmpty());
    ini.writeString("S", "k", "v");
    // writeString() alone creates no file; only save() does.
    EXPECT_FALSE(QFile::exists(path));
    ini.save();
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(contents(path), "[S]\r\nk=v\r\n");
}

TEST_F(IniFileTest, FailuresNameTheFile)
{
    // A missing path is an empty ini file, so constructing it works even in a folder that does not
    // exist, and the error comes only with save().
    const QString unwritable = dir_.filePath("no-such-folder/x.ini");
    IniFile ini(unwritable);
    ini.writeString("S", "k", "v");
    try {
        ini.save();
        FAIL() << "save into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(unwritable.toStdString()), std::string::npos) << e.what();
    }

    // A folder at the path is there but cannot be read as a file; that is an error in the
    // constructor and is not treated like a missing file.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
    const QString folder = dir_.filePath("folder.ini");
    try {
        IniFile unreadable(folder);
        FAIL() << "a folder read as an ini file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(folder.toStdString()), std::string::npos) << e.what();
    }
}

TEST_F(IniFileTest, AFileOfAbsurdSizeIsRefusedBeforeItIsRead)
{
    // A settings file at the bound is read; one byte more is refused, named,
    // and left as it was.
    const QByteArray head = "[Server]\r\nHost=db.lab\r\n;";
    for (const qint64 size : {IniFile::kMaxBytes, IniFile::kMaxBytes + 1}) {
        QByteArray bytes = head;
        // The filler makes up the exact size: the head counts towards the bound.
        bytes.append(QByteArray(size - head.size(), 'x'));
        const QString path = write(bytes, QStringLiteral("big%1.ini").arg(size));
        if (size <= IniFile::kMaxBytes) {
            EXPECT_EQ(IniFile(path).readString("Server", "Host"), "db.lab");
            continue;
        }
        try {
            IniFile ini(path);
            FAIL() << "a settings file of " << size << " bytes was read";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(path.toStdString()), std::string::npos) << text;
            EXPECT_NE(text.find("damaged or no settings file"), std::string::npos) << text;
        }
        EXPECT_EQ(QFileInfo(path).size(), size);
    }
}

} // namespace
