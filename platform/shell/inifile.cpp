/*
 * Keeps an ini file as a list of lines, each with its own line ending, and beside it an index of
 * sections and keys that points into that list. Reading goes through the index; writing and
 * deleting change the lines and then build the index anew, since line numbers may have shifted.
 * Comments, blank lines and unknown lines thus survive a save unchanged. Changes stay in memory
 * until save() or saveOwnerOnly() encodes the lines as Windows-1252 and replaces the file.
 */
#include "shell/inifile.h"

#include "shell/windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace platform::shell {

namespace {

// The line feed is missing here because splitLines() has already cut the text at it.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Lookups use this form, so " Main " and "MAIN" find the same section. The index keys in
// rebuildIndex() must be made the same way, trimmed and case-folded.
QString fold(const QString& name)
{
    return trimBlanks(name).toString().toCaseFolded();
}

struct ParsedLine {
    enum class Kind { Other, Header, Entry };
    Kind kind = Kind::Other;
    QString name;
    QString value;
};

// A line without "=", or with nothing before it, is Other: it stays in the file but is not
// indexed.
ParsedLine parseLine(QStringView raw)
{
    const QStringView line = trimBlanks(raw);
    if (line.isEmpty() || line.front() == u';')
        return {};
    if (line.front() == u'[') {
        const qsizetype close = line.indexOf(u']');
        // A header without "]" still counts: "[Main" and "[Main] text" both name the section
        // "Main".
        const QStringView name = close < 0 ? line.sliced(1) : line.sliced(1, close - 1);
        return {ParsedLine::Kind::Header, trimBlanks(name).toString(), {}};
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    const QStringView name = trimBlanks(line.first(equals));
    if (name.isEmpty())
        return {};
    // The first "=" separates, so "a = b=c" gives the name "a" and the value "b=c".
    return {ParsedLine::Kind::Entry, name.toString(), trimBlanks(line.sliced(equals + 1)).toString()};
}

QString describe(const QString& path, const QString& section, const QString& key)
{
    return QStringLiteral("[%1] %2 in %3").arg(section, key, path);
}

[[noreturn]] void throwInvalid(const QString& what, const QString& path, const QString& section,
                               const QString& key)
{
    throw std::invalid_argument(
        QStringLiteral("IniFile::writeString: %1 (%2)").arg(what, describe(path, section, key)).toStdString());
}

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
    const QFileInfo info(path_);
    if (!info.exists()) {
        // A missing file is no error: it reads as one without sections, and writing can start from
        // there.
        rebuildIndex();
        return;
    }
    QFile file(path_);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("IniFile: cannot read %1: %2")
                .arg(path_, info.isFile() ? file.errorString() : QStringLiteral("not a file"))
                .toStdString());
    }
    const auto tooLarge = [this](qint64 size) {
        return std::runtime_error(
            QStringLiteral("IniFile: the settings file %1 is refused: it holds %2 bytes, more than a settings file "
                           "may (%3 bytes), so it is damaged or no settings file. Replace it by its backup copy or "
                           "remove what does not belong in it.")
                .arg(path_)
                .arg(size)
                .arg(kMaxBytes)
                .toStdString());
    };
    if (info.size() > kMaxBytes)
        throw tooLarge(info.size());
    // Read up to one byte beyond the bound: a file that grew since it was looked at is refused too.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        throw tooLarge(bytes.size());
    // A failed read may still have returned some bytes; taking them as the whole file would lose
    // the rest at the next save.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(
            QStringLiteral("IniFile: cannot read %1: %2").arg(path_, file.errorString()).toStdString());
    }
    exists_ = true;
    splitLines(decodeWindows1252(bytes));
    rebuildIndex();
}

// "a=1\r\nb=2" becomes the line "a=1" with ending "\r\n" and the line "b=2" with an empty ending.
// The first ending found is the one that lines added later get.
void IniFile::splitLines(const QString& text)
{
    bool newlineSeen = false;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lf = text.indexOf(u'\n', start);
        if (lf < 0) {
            lines_.push_back({text.sliced(start), {}});
            break;
        }
        const bool crlf = lf > start && text[lf - 1] == u'\r';
        const qsizetype end = crlf ? lf - 1 : lf;
        lines_.push_back({text.sliced(start, end - start),
                          crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")});
        if (!newlineSeen) {
            newline_ = lines_.back().ending;
            newlineSeen = true;
        }
        start = lf + 1;
    }
}

// A section whose header appears again is merged into the first one. Its first block, from the
// first header to the last entry before the next header, is remembered as the place for new keys.
// With [A] x=1, [B], [A] y=2, section A holds x and y, but a new key goes after x=1.
void IniFile::rebuildIndex()
{
    sections_.clear();
    sectionIndex_.clear();
    Section* current = nullptr;
    bool inFirstBlock = false;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        ParsedLine parsed = parseLine(lines_[std::size_t(i)].text);
        if (parsed.kind == ParsedLine::Kind::Header) {
            const QString folded = parsed.name.toCaseFolded();
            const auto found = sectionIndex_.constFind(folded);
            inFirstBlock = found == sectionIndex_.constEnd();
            if (inFirstBlock) {
                sectionIndex_.insert(folded, qsizetype(sections_.size()));
                sections_.push_back({parsed.name, i, {}, {}});
                // The pointer is taken after the push, which may move the sections in memory.
                current = &sections_.back();
            } else {
                current = &sections_[std::size_t(*found)];
            }
        } else if (parsed.kind == ParsedLine::Kind::Entry && current) {
            if (inFirstBlock)
                current->lastLineOfFirstBlock = i;
            const QString folded = parsed.name.toCaseFolded();
            const auto found = current->keyIndex.constFind(folded);
            if (found == current->keyIndex.constEnd()) {
                current->keyIndex.insert(folded, qsizetype(current->keys.size()));
                current->keys.push_back({std::move(parsed.name), std::move(parsed.value), {i}});
            } else {
                // For a repeated key the first value counts; the further lines are noted so that
                // deleteKey() can remove them too.
                current->keys[std::size_t(*found)].lines.push_back(i);
            }
        }
    }
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const auto found = sectionIndex_.constFind(fold(name));
    return found == sectionIndex_.constEnd() ? nullptr : &sections_[std::size_t(*found)];
}

const IniFile::Key* IniFile::findKey(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    const auto found = s->keyIndex.constFind(fold(key));
    return found == s->keyIndex.constEnd() ? nullptr : &s->keys[std::size_t(*found)];
}

QStringList IniFile::sections() const
{
    QStringList names;
    names.reserve(qsizetype(sections_.size()));
    for (const Section& s : sections_)
        names.append(s.name);
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = findSection(section)) {
        names.reserve(qsizetype(s->keys.size()));
        for (const Key& k : s->keys)
            names.append(k.name);
    }
    return names;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return findKey(section, key) != nullptr;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    const Key* k = findKey(section, key);
    return k ? k->value : defaultValue;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Key* k = findKey(section, key);
    if (!k)
        return defaultValue;
    bool ok = false;
    // The whole value must be a decimal number that fits an int: "12" is read, while "12x", "0x10"
    // and an empty value give the default.
    const int value = k->value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // Values are read as numbers, so "0" is false and "2" is true, while a word such as "yes"
    // gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    QStringList lines;
    if (const Section* s = findSection(section)) {
        for (const Key& k : s->keys) {
            // A key with an empty value is left out here, though keys() lists it and hasKey()
            // finds it.
            if (!k.value.isEmpty())
                lines.append(k.name + u'=' + k.value);
        }
    }
    return lines;
}

std::vector<SectionEntry> IniFile::readSectionEntries(const QString& section) const
{
    std::vector<SectionEntry> entries;
    for (const QString& line : readSectionValues(section))
        entries.push_back(SectionEntry{line, line.mid(3)});
    return entries;
}

// Refuses what would read back differently or could not be encoded, before any line is changed.
void IniFile::validateWrite(const QString& section, const QString& key, const QString& value) const
{
    const QStringView sectionName = trimBlanks(section);
    const QStringView keyName = trimBlanks(key);
    if (sectionName.isEmpty())
        throwInvalid(QStringLiteral("empty section name"), path_, section, key);
    if (keyName.isEmpty())
        throwInvalid(QStringLiteral("empty key name"), path_, section, key);
    // parseLine() ends a section name at the first "]", so a name holding one would come back
    // shortened.
    if (hasLineBreak(section) || sectionName.contains(u']'))
        throwInvalid(QStringLiteral("section name cannot be stored"), path_, section, key);
    // An "=" would end the key name early, and a leading "[" or ";" would make the line a header
    // or a comment.
    if (hasLineBreak(key) || keyName.contains(u'=') || keyName.front() == u'['
        || keyName.front() == u';')
        throwInvalid(QStringLiteral("key name cannot be stored"), path_, section, key);
    if (hasLineBreak(value))
        throwInvalid(QStringLiteral("value holds a line break"), path_, section, key);
    if (!encodeWindows1252(section) || !encodeWindows1252(key) || !encodeWindows1252(value))
        throwInvalid(QStringLiteral("text has a character outside Windows-1252"), path_, section, key);
}

void IniFile::insertLine(qsizetype position, QString text)
{
    // A last line without an ending would run together with the new one: "a=1" and "b=2" would
    // become "a=1b=2".
    if (position > 0 && lines_[std::size_t(position - 1)].ending.isEmpty())
        lines_[std::size_t(position - 1)].ending = newline_;
    lines_.insert(lines_.begin() + position, Line{std::move(text), newline_});
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    validateWrite(section, key, value);
    const QString keyName = trimBlanks(key).toString();
    if (const Key* k = findKey(section, key)) {
        // Only the first occurrence is rewritten, since its value is the one read. The key keeps
        // the spelling it has in the file.
        lines_[std::size_t(k->lines.front())].text = k->name + u'=' + value;
    } else if (const Section* s = findSection(section)) {
        // The new line goes right after the block's last entry, or after the header when the block
        // has none, so blank lines and comments that follow stay below it.
        insertLine(s->lastLineOfFirstBlock + 1, keyName + u'=' + value);
    } else {
        insertLine(qsizetype(lines_.size()), u'[' + trimBlanks(section).toString() + u']');
        insertLine(qsizetype(lines_.size()), keyName + u'=' + value);
    }
    // Indexed values and line numbers are out of date now; pointers from findKey() and
    // findSection() do not outlive this call.
    rebuildIndex();
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    const Key* k = findKey(section, key);
    if (!k)
        return;
    const std::vector<qsizetype> occurrences = k->lines;
    for (auto it = occurrences.rbegin(); it != occurrences.rend(); ++it)
        lines_.erase(lines_.begin() + *it);
    rebuildIndex();
}

void IniFile::save() { write(false); }

void IniFile::saveOwnerOnly() { write(true); }

void IniFile::write(bool ownerOnly)
{
    QString text;
    for (const Line& line : lines_)
        text += line.text + line.ending;
    // Encoding comes before the file is opened, so text that does not fit leaves the file on disk
    // as it was.
    const std::optional<QByteArray> bytes = encodeWindows1252(text);
    if (!bytes) {
        throw std::runtime_error(
            QStringLiteral("IniFile::save: %1 holds text outside Windows-1252").arg(path_).toStdString());
    }
    // The bytes go to a temporary file that takes the place of the old one at commit(); on a
    // failure before that the old settings remain.
    QSaveFile file(path_);
    const bool opened = file.open(QIODevice::WriteOnly);
    // The new file takes its rights before it holds anything.
    if (opened && ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw std::runtime_error(
            QStringLiteral("IniFile::save: cannot make %1 private: %2").arg(path_, file.errorString()).toStdString());
    }
    // A short write counts as a failure, so a cut-off file is never committed.
    if (!opened || file.write(*bytes) != bytes->size() || !file.commit()) {
        throw std::runtime_error(
            QStringLiteral("IniFile::save: cannot write %1: %2").arg(path_, file.errorString()).toStdString());
    }
    exists_ = true;
}

} // namespace platform::shell
