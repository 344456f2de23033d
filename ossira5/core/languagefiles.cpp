/*
 * Turns the content of the language files, handed in as a string, into a list of ids or a hash of
 * texts. Both parsers share the helpers for lines and ids but treat faults differently:
 * ParseTextIdList throws at the first, ParseLanguageTexts records it and reads on. `source` serves
 * only in the messages.
 */
#include "languagefiles.h"

#include <optional>
#include <stdexcept>

namespace ossira5 {

namespace {

// The '#' must be the very first character: " # note" is not skipped and fails later as a bad id.
bool skipped(const QString& line) { return line.trimmed().isEmpty() || line.startsWith(u'#'); }

QStringList linesOf(const QString& text) {
    QString t = text;
    // A byte order mark left in place would hide a leading '#' or spoil the first id.
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    QStringList lines = t.split(u'\n');
    for (auto& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return lines;
}

std::optional<int> textId(const QString& s) {
    bool ok = false;
    const int id = s.toInt(&ok);
    // toInt alone would take "+5"; the digit test refuses it. "007" gives 7, and a number too
    // large for int clears ok.
    if (!ok || id <= 0 || s.isEmpty() || !s.front().isDigit())
        return std::nullopt;
    return id;
}

// Undoes the escapes of a text; nullopt for an unknown escape.
std::optional<QString> unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash ending the text has none.
        if (++i == s.size())
            return std::nullopt;
        switch (s[i].unicode()) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case '\\': out += u'\\'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace

QList<int> ParseTextIdList(const QString& text, const QString& source) {
    QList<int> ids;
    const QStringList lines = linesOf(text);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (skipped(lines[n]))
            continue;
        const auto id = textId(lines[n].trimmed());
        if (!id)
            throw std::runtime_error(QStringLiteral("read the text-id list %1: line %2 is not a text id: %3")
                                         .arg(source)
                                         .arg(n + 1)
                                         .arg(lines[n])
                                         .toStdString());
        // A repeated id is kept, as dropping it would shift the positions after it.
        ids.append(*id);
    }
    return ids;
}

LanguageTexts ParseLanguageTexts(const QString& text, const QString& source) {
    LanguageTexts result;
    const QStringList lines = linesOf(text);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        if (skipped(line))
            continue;
        const auto problem = [&](const QString& what) {
            result.problems << QStringLiteral("%1 line %2: %3").arg(source).arg(n + 1).arg(what);
        };
        const qsizetype eq = line.indexOf(u'=');
        // Refuses a missing '=' (-1) and an empty id (0). "12 = a=b" gives id 12 and the text "
        // a=b", leading space included.
        const auto id = eq > 0 ? textId(line.left(eq).trimmed()) : std::nullopt;
        if (!id) {
            problem(QStringLiteral("not of the form <id>=<text>"));
            continue;
        }
        const auto t = unescape(line.mid(eq + 1));
        if (!t) {
            problem(QStringLiteral("unknown escape after a backslash"));
            continue;
        }
        // Checked after unescaping, so a line with a bad escape does not claim its id.
        if (result.texts.contains(*id)) {
            problem(QStringLiteral("a second text for the id %1").arg(*id));
            continue;
        }
        result.texts.insert(*id, *t);
    }
    return result;
}

QString LanguageTextFileName(const QString& abbreviation) { return abbreviation.toLower() + QStringLiteral(".txt"); }

} // namespace ossira5
