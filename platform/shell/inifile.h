#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform::shell {

// One entry of a section whose keys are written with two characters ("01=...").
struct SectionEntry {
    QString line; // "key=value", as readSectionValues() lists it
    QString text; // the line without its first three characters (key and "=")
    // The key has the two characters the format asks for (the text is then the value).
    bool hasTwoCharacterKey() const { return line.indexOf(u'=') == 2; }
};

// An initialisation file read and written the way the Windows profile API
// treats it:
// - the file is Windows-1252; a file saved without changes is byte-identical;
// - section and key names are compared without regard to case;
// - sections and keys are listed in file order, each once, as first spelled;
//   a repeated section adds its keys to the first one, and a repeated key
//   reads as its first occurrence;
// - names and values are trimmed of blanks (quotes around a value stay);
// - a line whose first non-blank character is ';' is a comment; lines before
//   the first section and lines without "=" are not keys (they are kept when
//   the file is saved); line ends may be CRLF or LF.
//
// Reading never changes the file. Writes change the file's lines in memory
// (comments, order and line ends of other lines are kept) and reach the disk
// with save().
class IniFile {
public:
    // Reads the file. A missing file is an empty ini file (see exists()).
    // Throws std::runtime_error naming the file when it exists but cannot be
    // read, or when it is larger than kMaxBytes (no settings file of the
    // suite comes near it: such a file is damaged or not a settings file, and
    // is refused before it is read into memory).
    explicit IniFile(QString path);
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    const QString& path() const { return path_; }
    // The file existed when it was read, or has been saved since.
    bool exists() const { return exists_; }

    QStringList sections() const;
    QStringList keys(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;

    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = {}) const;
    // The value when the whole of it is a decimal integer (optionally signed)
    // in the range of int; otherwise (missing key, empty value, "12abc",
    // "0x10", out of range) the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // readInteger() with the default as 1 or 0, true when not 0. A value that
    // is not an integer ("true", "yes") gives the default.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    // "key=value" for every key of the section in file order, one line per
    // distinct key with its first value; keys with an empty value are left
    // out. An unknown section gives an empty list.
    QStringList readSectionValues(const QString& section) const;
    // The lines of readSectionValues(), each with its text: the line without
    // its first three characters, whatever the key's length.
    std::vector<SectionEntry> readSectionEntries(const QString& section) const;

    // Sets the value of the key's first occurrence, keeping its spelling; a
    // new key goes after the last key of the section's first block, a new
    // section at the end of the file. Throws std::invalid_argument naming the
    // file when a name is empty or would read back differently (line breaks,
    // "]" in a section, "=" in a key, a key beginning with "[" or ";"), when
    // the value holds a line break, or when a text has a character that
    // Windows-1252 cannot store.
    void writeString(const QString& section, const QString& key, const QString& value);
    // Removes every occurrence of the key from the section; nothing happens
    // when it is not there.
    void deleteKey(const QString& section, const QString& key);

    // Writes the file atomically (a temporary file renamed over it). Throws
    // std::runtime_error naming the file when that fails; the old file is then
    // left as it was.
    void save();
    // The same, for a file of secrets: readable and writable by its owner only,
    // also while it is being written.
    void saveOwnerOnly();

private:
    struct Line {
        QString text;   // without its line end
        QString ending; // "\r\n", "\n", or empty for a last line without one
    };
    struct Key {
        QString name;                  // as first spelled
        QString value;                 // of the first occurrence
        std::vector<qsizetype> lines;  // every occurrence
    };
    struct Section {
        QString name;                  // as first spelled
        qsizetype lastLineOfFirstBlock = 0; // header or last key of the first block
        std::vector<Key> keys;
        QHash<QString, qsizetype> keyIndex; // folded name -> index into keys
    };

    void write(bool ownerOnly);
    void splitLines(const QString& text);
    void rebuildIndex();
    const Section* findSection(const QString& name) const;
    const Key* findKey(const QString& section, const QString& key) const;
    void insertLine(qsizetype position, QString text);
    void validateWrite(const QString& section, const QString& key, const QString& value) const;

    QString path_;
    bool exists_ = false;
    QString newline_ = QStringLiteral("\r\n");
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_; // folded name -> index into sections_
};

} // namespace platform::shell
