/*
 * Turns the bytes of a PDF into a table of objects by number, built in the constructor and only
 * looked up afterwards. A scan for object headers fills the table and sets certain streams aside,
 * a second pass unpacks the object streams among them into the same table, and a last one picks
 * the reference to the catalogue. Lexer does the parsing for these passes, and resolve and get
 * then follow references through the table. The byte array is held by reference and read during
 * construction, while pointers into the table hold as long as the PdfFile lives.
 */
#include "helppdfreader.h"

#include <QtGlobal>

#include <algorithm>
#include <map>

namespace ossira5::pdf {

namespace {

// The first buffer of the inflater; it grows as the data needs.
constexpr qsizetype kMaxInflateHint = 256 * 1024 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
// These bytes make up names, numbers and words; "/Type/Page" splits into two names because the
// second slash is not regular.
bool isRegular(char c) { return !isSpace(c) && !isDelimiter(c); }
// Gives -1 for a byte that is no hex digit, so callers test the sign before they use the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the objects of a PDF text from a position on.
class Lexer {
public:
    Lexer(const QByteArray& data, qsizetype pos) : m_data(data), m_pos(pos) {}
    qsizetype pos() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }

    void skipSpace() {
        while (!atEnd()) {
            const char c = m_data[m_pos];
            if (isSpace(c)) {
                ++m_pos;
            } else if (c == '%') {
                // Stops at the line break without taking it; the next round of the outer loop
                // skips it as space.
                while (!atEnd() && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
                    ++m_pos;
            } else {
                return;
            }
        }
    }

    // One object; a reference "n g R" counts as one. Null at the end or on
    // anything unreadable (ok is then false).
    PdfObject parse(bool& ok, int depth = 0) {
        PdfObject o;
        skipSpace();
        // The outermost object has depth 0, so an object at depth 65 is refused. Each container
        // returns as soon as ok is false, which makes the whole outer object unreadable too.
        if (atEnd() || depth > kMaxDepth) {
            ok = false;
            return o;
        }
        const char c = m_data[m_pos];
        if (c == '/') {
            o.type = PdfObject::Type::Name;
            o.text = name();
        } else if (c == '(') {
            o.type = PdfObject::Type::String;
            o.text = literalString(ok);
        } else if (c == '<' && peek(1) == '<') {
            // The double sign is tested before the single one, which would otherwise take a
            // dictionary for a hex string.
            m_pos += 2;
            o.type = PdfObject::Type::Dict;
            for (;;) {
                skipSpace();
                if (atEnd()) {
                    ok = false;
                    return o;
                }
                if (m_data[m_pos] == '>' && peek(1) == '>') {
                    m_pos += 2;
                    break;
                }
                if (m_data[m_pos] != '/') {
                    ok = false;
                    return o;
                }
                // Keys and values grow in step, so keys[i] belongs to items[i], as PdfObject::get
                // expects. A repeated key is stored twice and get finds the first.
                o.keys.push_back(name());
                o.items.push_back(parse(ok, depth + 1));
                if (!ok)
                    return o;
            }
        } else if (c == '<') {
            o.type = PdfObject::Type::String;
            o.text = hexString(ok);
        } else if (c == '[') {
            ++m_pos;
            o.type = PdfObject::Type::Array;
            for (;;) {
                skipSpace();
                if (atEnd()) {
                    ok = false;
                    return o;
                }
                if (m_data[m_pos] == ']') {
                    ++m_pos;
                    break;
                }
                // A reference fills one place: "[3 0 R 7]" gives two items, not four.
                o.items.push_back(parse(ok, depth + 1));
                if (!ok)
                    return o;
            }
        } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            o = number(ok);
            // A negative or fractional number cannot begin a reference, so the look ahead is
            // spared for it.
            if (ok && o.isInteger() && o.number >= 0)
                referenceAfter(o);
        } else if (isRegular(c)) {
            const QByteArray word = regularRun();
            // The word null matches neither branch and leaves the default Null object with ok
            // untouched, which tells it apart from something unreadable.
            if (word == "true" || word == "false") {
                o.type = PdfObject::Type::Boolean;
                o.number = word == "true" ? 1 : 0;
            } else if (word != "null") {
                o.type = PdfObject::Type::Keyword;
                o.text = word;
            }
        } else {
            ok = false; // a stray delimiter
        }
        return o;
    }

private:
    // Past the end this gives a NUL, which equals none of the brackets the callers compare it
    // with.
    char peek(qsizetype ahead) const { return m_pos + ahead < m_data.size() ? m_data[m_pos + ahead] : '\0'; }

    QByteArray regularRun() {
        const qsizetype start = m_pos;
        while (!atEnd() && isRegular(m_data[m_pos]))
            ++m_pos;
        return m_data.mid(start, m_pos - start);
    }

    QByteArray name() {
        ++m_pos; // the slash
        const QByteArray raw = regularRun();
        QByteArray out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // "#" and two hex digits stand for one byte, so "A#20B" becomes "A B". A "#" without
            // two such digits stays as it is.
            if (raw[i] == '#' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
                out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
                i += 2;
            } else {
                out += raw[i];
            }
        }
        return out;
    }

    QByteArray literalString(bool& ok) {
        ++m_pos;
        QByteArray out;
        int nesting = 1;
        while (!atEnd()) {
            char c = m_data[m_pos++];
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                // Balanced brackets inside the text need no backslash: "(a(b)c)" yields "a(b)c",
                // since the inner pair takes nesting to 2 and back to 1.
                if (--nesting == 0)
                    return out;
            } else if (c == '\\' && !atEnd()) {
                c = m_data[m_pos++];
                switch (c) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                // A backslash before a line break joins the two lines. CR LF counts as one break,
                // and continue goes on with the outer loop, so nothing is appended.
                case '\r':
                    if (!atEnd() && m_data[m_pos] == '\n')
                        ++m_pos;
                    continue;
                case '\n': continue;
                // Other escaped characters stand for themselves. An escaped bracket or backslash
                // gets here without passing the nesting count.
                default:
                    if (c >= '0' && c <= '7') {
                        int v = c - '0';
                        // Up to three octal digits form one byte: "\101" is 1*64 + 0*8 + 1 = 65,
                        // an "A". A fourth digit is ordinary text.
                        for (int k = 0; k < 2 && !atEnd() && m_data[m_pos] >= '0' && m_data[m_pos] <= '7'; ++k)
                            v = v * 8 + (m_data[m_pos++] - '0');
                        c = static_cast<char>(v & 0xff);
                    }
                }
            }
            out += c;
        }
        ok = false;
        return out;
    }

    QByteArray hexString(bool& ok) {
        ++m_pos;
        QByteArray out;
        // Holds the first digit of a pair until the second comes; -1 means that none is waiting.
        int high = -1;
        while (!atEnd()) {
            const char c = m_data[m_pos++];
            if (c == '>') {
                // An odd last digit counts as if a 0 followed it: "<901FA>" gives the bytes 90, 1F
                // and A0.
                if (high >= 0)
                    out += static_cast<char>(high * 16);
                return out;
            }
            const int v = hexValue(c);
            if (v < 0) {
                if (isSpace(c))
                    continue;
                break;
            }
            if (high < 0) {
                high = v;
            } else {
                out += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        ok = false;
        return out;
    }

    PdfObject number(bool& ok) {
        const QByteArray word = regularRun();
        PdfObject o;
        o.type = PdfObject::Type::Number;
        o.number = word.toDouble(&ok);
        return o;
    }

    // "n g R" after the number n: the number becomes a reference.
    void referenceAfter(PdfObject& o) {
        // The look ahead may fail, and the position then has to return here: in "[1 2 3]" the 2 is
        // first tried as a generation and must still be read as the next item.
        const qsizetype back = m_pos;
        skipSpace();
        const qsizetype genStart = m_pos;
        while (!atEnd() && m_data[m_pos] >= '0' && m_data[m_pos] <= '9')
            ++m_pos;
        if (m_pos > genStart && (atEnd() || !isRegular(m_data[m_pos]))) {
            skipSpace();
            // The R must stand alone; in "1 0 RG" it is the start of another word and the 1 stays
            // a number.
            if (!atEnd() && m_data[m_pos] == 'R' && (m_pos + 1 >= m_data.size() || !isRegular(m_data[m_pos + 1]))) {
                ++m_pos;
                o.type = PdfObject::Type::Ref;
                // The generation is checked for its form but not kept, because the table is keyed
                // by the object number alone.
                o.ref = static_cast<int>(o.number);
                return;
            }
        }
        m_pos = back;
    }

    const QByteArray& m_data;
    qsizetype m_pos;
};

} // namespace

class PdfFile::Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {
        // Must come first: it fills m_streams, which both following passes read.
        scanObjects();
        readObjectStreams();
        findRoot();
    }

    const PdfObject* resolve(const PdfObject* o, int depth = 0) const {
        while (o && o->is(PdfObject::Type::Ref)) {
            // Ends a circle of references: an object that refers to itself gives null after 64
            // steps.
            if (++depth > kMaxDepth)
                return nullptr;
            const auto it = m_objects.find(o->ref);
            o = it == m_objects.end() ? nullptr : &it->second.object;
        }
        return o;
    }
    // Resolves the dictionary and the value alike, so callers need not know which is stored
    // directly. A missing key, or something that is no dictionary, gives null.
    const PdfObject* get(const PdfObject* dict, const char* key) const {
        const PdfObject* d = resolve(dict);
        return d && d->is(PdfObject::Type::Dict) ? resolve(d->get(key)) : nullptr;
    }
    // When no Root was found this points to an object of type Null rather than being a null
    // pointer; get on it still gives null.
    const PdfObject* root() const { return resolve(&m_root); }

private:
    struct Entry {
        qsizetype position; // where it is defined; decides between definitions
        PdfObject object;
    };
    struct Stream {
        // Where the header of the stream object starts, on the same scale as Entry::position, so
        // the two can be compared.
        qsizetype position;
        PdfObject dict;
        QByteArray data;
    };

    void define(int number, qsizetype position, PdfObject object) {
        auto it = m_objects.find(number);
        // The place in the file decides, not the order of the calls: an object from a stream at
        // 500, read after the scan, does not displace a definition at 900. At equal positions the
        // later call wins, as for a number listed twice in one stream.
        if (it == m_objects.end() || it->second.position <= position)
            m_objects[number] = Entry{position, std::move(object)};
    }

    // The number before `end` (its last digit at end - 1) and where it starts.
    bool numberBefore(qsizetype end, qsizetype& start, int& value) const {
        start = end;
        while (start > 0 && m_data[start - 1] >= '0' && m_data[start - 1] <= '9')
            --start;
        // Fails when no digit stands before `end`, or when the run is longer than ten digits.
        if (start == end || end - start > 10)
            return false;
        value = m_data.mid(start, end - start).toInt();
        return true;
    }

    void scanObjects() {
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = m_data.indexOf("obj", from);
            if (at < 0)
                return;
            // Moved on before the checks, so each continue below still makes progress.
            from = at + 3;
            // Passes over longer words such as "object"; the test for space before the keyword
            // does the same for "endobj".
            if (from < m_data.size() && isRegular(m_data[from]))
                continue;
            // "n g obj": the generation and the number before the keyword.
            qsizetype p = at;
            if (p == 0 || !isSpace(m_data[p - 1]))
                continue;
            while (p > 0 && isSpace(m_data[p - 1]))
                --p;
            qsizetype genStart = 0;
            int generation = 0;
            // The header is read backwards from the keyword: for "12 0 obj" this finds the
            // generation 0, and the next step the number 12.
            if (!numberBefore(p, genStart, generation) || genStart == 0 || !isSpace(m_data[genStart - 1]))
                continue;
            p = genStart;
            while (p > 0 && isSpace(m_data[p - 1]))
                --p;
            qsizetype numStart = 0;
            int number = 0;
            if (!numberBefore(p, numStart, number) || (numStart > 0 && isRegular(m_data[numStart - 1])))
                continue;
            Lexer lex(m_data, from);
            bool ok = true;
            PdfObject object = lex.parse(ok);
            // After a failed parse the search resumes just behind the keyword, so headers inside
            // the damaged stretch are still found.
            if (!ok)
                continue;
            lex.skipSpace();
            // Continuing behind the object keeps an "obj" inside its strings from being taken for
            // a header.
            from = lex.pos();
            if (m_data.mid(from, 6) == "stream" && object.is(PdfObject::Type::Dict)) {
                from = skipStream(object, from + 6, numStart);
            }
            define(number, numStart, std::move(object));
        }
    }

    // Skips the data of a stream that begins after the keyword at `pos`;
    // keeps the data of object streams and of cross-reference streams.
    qsizetype skipStream(const PdfObject& dict, qsizetype pos, qsizetype position) {
        // The line end after the keyword, CR LF or a single one, does not belong to the data.
        if (pos < m_data.size() && m_data[pos] == '\r')
            ++pos;
        if (pos < m_data.size() && m_data[pos] == '\n')
            ++pos;
        qsizetype end = -1;
        const PdfObject* length = dict.get("Length");
        // Length counts only when "endstream" really follows the data it measures. A Length given
        // as a reference is not followed, since its object may come later in the scan; the search
        // below finds the end instead.
        if (length && length->isInteger() && length->number >= 0 && pos + qsizetype(length->number) <= m_data.size()) {
            qsizetype after = pos + qsizetype(length->number);
            qsizetype q = after;
            while (q < m_data.size() && isSpace(m_data[q]))
                ++q;
            if (m_data.mid(q, 9) == "endstream")
                end = after;
        }
        if (end < 0) {
            end = m_data.indexOf("endstream", pos);
            // Without an end mark the rest of the file counts as stream data, which ends the scan,
            // and the stream is not kept.
            if (end < 0)
                return m_data.size();
        }
        const PdfObject* type = dict.get("Type");
        if (type && type->is(PdfObject::Type::Name) && (type->text == "ObjStm" || type->text == "XRef"))
            m_streams.push_back(Stream{position, dict, m_data.mid(pos, end - pos)});
        return end + 9;
    }

    static bool inflate(const PdfObject& dict, const QByteArray& raw, QByteArray& out) {
        const PdfObject* filter = dict.get("Filter");
        // An array with a single filter means the same as the filter's bare name.
        if (filter && filter->is(PdfObject::Type::Array) && filter->items.size() == 1)
            filter = &filter->items.front();
        if (!filter) {
            out = raw;
            return true;
        }
        // Other filters, and data that needs decode parameters, are refused; the caller then
        // passes over the stream and its objects stay undefined.
        if (!filter->is(PdfObject::Type::Name) || filter->text != "FlateDecode" || dict.get("DecodeParms"))
            return false;
        // The platform's inflater takes the expected size first.
        const qsizetype hint = std::min<qsizetype>(std::max<qsizetype>(raw.size() * 4, 1024), kMaxInflateHint);
        QByteArray framed(4, '\0');
        // qUncompress wants the size as four bytes, highest first. For 300 bytes of raw data the
        // hint is 1200, written as 00 00 04 B0; below 256 bytes the minimum of 1024 applies.
        framed[0] = static_cast<char>((hint >> 24) & 0xff);
        framed[1] = static_cast<char>((hint >> 16) & 0xff);
        framed[2] = static_cast<char>((hint >> 8) & 0xff);
        framed[3] = static_cast<char>(hint & 0xff);
        framed += raw;
        out = qUncompress(framed);
        // qUncompress reports failure by an empty array, so an empty result counts as one.
        return !out.isEmpty();
    }

    void readObjectStreams() {
        for (const Stream& s : m_streams) {
            const PdfObject* type = s.dict.get("Type");
            const PdfObject* count = s.dict.get("N");
            const PdfObject* first = s.dict.get("First");
            // The type needs no null test, because skipStream keeps only streams whose Type is a
            // name.
            if (type->text != "ObjStm" || !count || !count->isInteger() || !first || !first->isInteger())
                continue;
            QByteArray data;
            if (!inflate(s.dict, s.data, data))
                continue;
            Lexer header(data, 0);
            std::vector<std::pair<int, qsizetype>> members;
            for (int i = 0; i < int(count->number) && i < kMaxTreeNodes; ++i) {
                bool ok = true;
                const PdfObject n = header.parse(ok);
                const PdfObject off = header.parse(ok);
                if (!ok || !n.isInteger() || !off.isInteger())
                    break;
                // Offsets count from First: with First 20, the header "11 0 12 35" puts object 11
                // at 20 and object 12 at 55.
                members.emplace_back(int(n.number), qsizetype(first->number + off.number));
            }
            for (const auto& [number, offset] : members) {
                if (offset < 0 || offset >= data.size())
                    continue;
                Lexer lex(data, offset);
                bool ok = true;
                PdfObject object = lex.parse(ok);
                // Members take the position of their stream and so compete with direct definitions
                // by it. One unreadable member does not affect the others.
                if (ok)
                    define(number, s.position, std::move(object));
            }
        }
    }

    // The catalogue: the Root of the last trailer or cross-reference stream.
    void findRoot() {
        qsizetype best = -1;
        for (qsizetype at = m_data.indexOf("trailer"); at >= 0; at = m_data.indexOf("trailer", at + 7)) {
            Lexer lex(m_data, at + 7);
            bool ok = true;
            const PdfObject trailer = lex.parse(ok);
            // A trailer that cannot be read, or whose Root is no reference, leaves an earlier find
            // in place.
            if (const PdfObject* r = trailer.get("Root"); ok && r && r->is(PdfObject::Type::Ref) && at > best) {
                m_root = *r;
                best = at;
            }
        }
        // Continues with the best position of the trailers: a stream at 12000 wins over a trailer
        // at 9000, but not the other way round.
        for (const Stream& s : m_streams)
            if (const PdfObject* r = s.dict.get("Root"); r && r->is(PdfObject::Type::Ref) && s.position > best) {
                m_root = *r;
                best = s.position;
            }
    }

    const QByteArray& m_data;
    std::map<int, Entry> m_objects;
    std::vector<Stream> m_streams;
    // Keeps the reference rather than the object; root() looks it up at each call.
    PdfObject m_root;
};

PdfFile::PdfFile(const QByteArray& data) : m_reader(std::make_unique<Reader>(data)) {}
// Defined here because unique_ptr can delete a Reader only where its class is complete, which it
// is not in the header.
PdfFile::~PdfFile() = default;
const PdfObject* PdfFile::resolve(const PdfObject* o) const { return m_reader->resolve(o); }
const PdfObject* PdfFile::get(const PdfObject* dict, const char* key) const { return m_reader->get(dict, key); }
const PdfObject* PdfFile::root() const { return m_reader->root(); }

} // namespace ossira5::pdf
