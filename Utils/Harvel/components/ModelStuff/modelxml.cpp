/*
 * Writes models as XML text and reads such text back into models or into a tree of elements.
 * Writing walks the props recursively and appends bytes to one growing buffer. Reading takes one
 * tag at a time from a stream, and the header has to be read before the first element. Elements
 * then either collect under a document's root or are applied to the model child by child and
 * freed. Escapes and hexadecimal digits stand between attribute bytes and prop values in both
 * directions.
 */
#include "modelxml.h"

#include "arrayprop.h"
#include "dataprops.h"
#include "model.h"
#include "modelutils.h"

#include "shell/windows1252.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace modelstuff {

using platform::shell::decodeWindows1252;
using platform::shell::encodeWindows1252;

namespace {

// The reader asks only that the first tag begins with ?xml; the encoding named here does not steer
// how text is decoded.
constexpr QByteArrayView kHeader = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>";
constexpr QByteArrayView kLineEnd = "\r\n";

// ---- writing

QByteArray encodeText(const QString& text, const TModel& model, const QString& propName)
{
    std::optional<QByteArray> bytes = encodeWindows1252(text);
    if (!bytes)
        throw ModelError(QStringLiteral("Cannot write [%1.%2] as XML: the text holds a character "
                                        "that Windows-1252 cannot store")
                             .arg(model.GetClassName(), propName));
    return *bytes;
}

void appendIndent(QByteArray& out, int level)
{
    out.append(QByteArray(2 * level, ' '));
}

// Tells writeModelElement whether to write children and a closing tag. The conditions have to
// match that method's second loop: a sub-model counts even when it has no values, an array prop
// only when it has items.
bool hasChildElements(const TModel& model)
{
    const TPropList& props = model.PropList();
    for (int i = 0; i < props.Count(); ++i) {
        const TProp* prop = props.Items(i);
        if (prop->IsCalculated())
            continue;
        if (dynamic_cast<const TModel*>(prop))
            return true;
        if (auto* array = dynamic_cast<const TArrayProp*>(prop); array && array->Count() > 0)
            return true;
    }
    return false;
}

// Goes over the props twice, because attributes must stand in the opening tag, before any child.
// The name is neither encoded nor escaped here.
void writeModelElement(QByteArray& out, TModel& model, const QByteArray& name, int level)
{
    appendIndent(out, level);
    out.append('<').append(name);
    const TPropList& props = model.PropList();
    for (int i = 0; i < props.Count(); ++i) {
        // Sub-models and array props fail this cast and wait for the second pass; a null value
        // leaves no attribute.
        auto* data = dynamic_cast<TDataProp*>(props.Items(i));
        if (!data || data->IsCalculated() || data->IsNull())
            continue;
        out.append(' ').append(encodeText(data->GetName(), model, data->GetName())).append("=\"");
        // Hexadecimal digits need no escaping. Other values are encoded first, so the escapes work
        // on the bytes that are stored.
        if (auto* binary = dynamic_cast<TBinaryProp*>(data))
            out.append(BinStrToHex(binary->GetValue()).toLatin1());
        else
            out.append(XmlEscape(encodeText(data->GetAsText(), model, data->GetName())));
        out.append('"');
    }
    if (!hasChildElements(model)) {
        out.append("/>").append(kLineEnd);
        return;
    }
    out.append('>').append(kLineEnd);
    for (int i = 0; i < props.Count(); ++i) {
        TProp* prop = props.Items(i);
        if (prop->IsCalculated())
            continue;
        const auto childName = [&] { return encodeText(prop->GetName(), model, prop->GetName()); };
        if (auto* sub = dynamic_cast<TModel*>(prop)) {
            writeModelElement(out, *sub, childName(), level + 1);
        } else if (auto* array = dynamic_cast<TArrayProp*>(prop)) {
            for (int k = 0; k < array->Count(); ++k) {
                auto* item = dynamic_cast<TModel*>(array->Items(k));
                Check(item != nullptr, array->Items(k)->GetClassName() + QStringLiteral(" is not a model"));
                writeModelElement(out, *item, childName(), level + 1);
            }
        }
    }
    appendIndent(out, level);
    out.append("</").append(name).append('>').append(kLineEnd);
}

// ---- reading

class TNativeXmlReader {
public:
    explicit TNativeXmlReader(QIODevice& stream) : m_stream(stream), m_start(stream.pos()) {}
    // Also runs when an exception ends the reading, so a failed read sets the stream back too.
    ~TNativeXmlReader() { restorePosition(); }

    // The next tag's name and attribute text; an empty name at the end of
    // the stream.
    void ReadTag(QByteArray& name, QByteArray& attributes);
    void ReadHeader();
    // An element with all its children; true for a closing tag or the end
    // of the stream instead.
    bool ReadElement(TNativeXmlItem& item, int depth);
    // The opening tag of an element into `item` (its name and attributes).
    enum class Opened { End, Empty, WithChildren };
    Opened ReadOpeningTag(TNativeXmlItem& item, int depth);
    // The children of the element opened as `item`, each with its subtree,
    // handed to `take` one after the other, and the closing tag.
    void ReadChildren(const TNativeXmlItem& item, int depth,
                      const std::function<void(std::unique_ptr<TNativeXmlItem>)>& take);

private:
    static constexpr qsizetype kBlockSize = 8192;
    // Far above any tag of the suite's files (a table row); a longer one is
    // refused rather than read into memory without end.
    static constexpr qsizetype kMaxTagSize = 64 * 1024 * 1024;
    // Far below what the stack holds; deeper nesting is refused.
    static constexpr int kMaxDepth = 512;

    bool nextChar(char& c)
    {
        if (m_pos >= m_buffer.size() && !fillBuffer())
            return false;
        c = m_buffer[m_pos++];
        ++m_consumed;
        return true;
    }
    // Overwrites the buffer, so it may be called only when m_pos has reached its end. A read
    // giving 0 or -1 leaves it empty, which callers take as the end.
    bool fillBuffer()
    {
        m_buffer.resize(kBlockSize);
        const qint64 read = m_stream.read(m_buffer.data(), kBlockSize);
        m_buffer.resize(read > 0 ? qsizetype(read) : 0);
        m_pos = 0;
        return !m_buffer.isEmpty();
    }
    // The buffer reads ahead of the parser. With 8192 bytes fetched from position 0 and 300 used,
    // the stream is set back to 300; a sequential device cannot seek.
    void restorePosition()
    {
        if (!m_stream.isSequential())
            m_stream.seek(m_start + m_consumed);
    }

    QIODevice& m_stream;
    qint64 m_start;
    qint64 m_consumed = 0;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // The tag read last, with the slash of a closing tag; ReadChildren checks it against its
    // element.
    QString m_lastTag;
    QByteArray m_tag; // the text of the tag being read, its memory kept for the next
};

// Gathers the bytes between two angle brackets and splits them at the first blank. From Fields
// Name="a" / come the name Fields and the attributes Name="a" /, the slash being left to
// ReadOpeningTag. At the end of the stream both stay empty.
void TNativeXmlReader::ReadTag(QByteArray& name, QByteArray& attributes)
{
    name.clear();
    attributes.clear();
    // The buffer is searched a run of bytes at a time, the tag's text taken
    // a run at a time: a row of a table file is one long tag.
    QByteArray& tag = m_tag;
    char c = 0;
    for (;;) {
        bool opened = false;
        while (!opened) {
            if (m_pos >= m_buffer.size() && !fillBuffer())
                return;
            const char* from = m_buffer.constData() + m_pos;
            const auto* found = static_cast<const char*>(std::memchr(from, '<', size_t(m_buffer.size() - m_pos)));
            // Includes the bracket when one is found; otherwise the rest of the buffer is dropped
            // and the search goes on in the next block.
            const qsizetype skipped = found ? found - from + 1 : m_buffer.size() - m_pos;
            m_pos += skipped;
            m_consumed += skipped;
            opened = found != nullptr;
        }
        tag.resize(0);
        bool comment = false;
        bool dash = false;
        bool armed = false;
        bool closed = false;
        // The first three bytes one at a time: they tell a comment.
        while (!comment && tag.size() < 3 && nextChar(c)) {
            if (c == '>') {
                closed = true;
                break;
            }
            if (c == '<')
                throw InvalidFileFormat();
            tag.append(c);
            comment = tag.size() == 3 && tag == "!--";
        }
        if (comment) {
            while (nextChar(c)) {
                // Two dashes in a row set armed, which then stays set, so the next closing bracket
                // ends the comment. Earlier brackets belong to its text.
                if (c == '>' && armed) {
                    closed = true;
                    break;
                }
                armed = armed || (dash && c == '-');
                dash = c == '-';
            }
            if (!closed)
                throw InvalidFileFormat();
            continue;
        }
        while (!closed) {
            if (m_pos >= m_buffer.size() && !fillBuffer())
                break;
            const char* from = m_buffer.constData() + m_pos;
            const char* end = m_buffer.constData() + m_buffer.size();
            const char* at = from;
            while (at < end && *at != '>' && *at != '<')
                ++at;
            if (tag.size() + (at - from) > kMaxTagSize)
                throw InvalidFileFormat();
            tag.append(from, at - from);
            const qsizetype taken = at - from + (at < end ? 1 : 0);
            m_pos += taken;
            m_consumed += taken;
            if (at < end) {
                if (*at == '<')
                    throw InvalidFileFormat();
                closed = true;
            }
        }
        if (!closed)
            throw InvalidFileFormat();
        break;
    }
    qsizetype end = tag.size();
    while (end > 0 && tag[end - 1] == ' ')
        --end;
    const qsizetype blank = QByteArrayView(tag.constData(), end).indexOf(' ');
    if (blank < 0) {
        name = tag.left(end);
    } else {
        name = tag.left(blank);
        attributes = tag.mid(blank + 1, end - blank - 1);
    }
}

void TNativeXmlReader::ReadHeader()
{
    QByteArray name;
    QByteArray attributes;
    ReadTag(name, attributes);
    if (!name.startsWith("?xml"))
        throw InvalidFileFormat();
}

// Tells from the slash what follows the tag. It ends the name when there are no attributes, as in
// Fields/, and the attribute text otherwise, so both places are tested and the slash is cut off.
TNativeXmlReader::Opened TNativeXmlReader::ReadOpeningTag(TNativeXmlItem& item, int depth)
{
    // The root has depth 0. ReadElement and ReadChildren call each other once a level, so this
    // also bounds the recursion.
    if (depth > kMaxDepth)
        throw InvalidFileFormat();
    QByteArray name;
    ReadTag(name, item.Attributes);
    item.Name = decodeWindows1252(name);
    m_lastTag = item.Name;
    if (name.isEmpty() || name.startsWith('/'))
        return Opened::End;
    if (name.endsWith('/')) {
        item.Name.chop(1);
        return Opened::Empty;
    }
    if (item.Attributes.endsWith('/')) {
        item.Attributes.chop(1);
        return Opened::Empty;
    }
    return Opened::WithChildren;
}

// Each child is handed over, with its ownership, once its subtree is complete. When ReadElement
// answers true, m_lastTag still holds the tag that ended the list.
void TNativeXmlReader::ReadChildren(const TNativeXmlItem& item, int depth,
                                    const std::function<void(std::unique_ptr<TNativeXmlItem>)>& take)
{
    for (;;) {
        auto child = std::make_unique<TNativeXmlItem>();
        if (ReadElement(*child, depth + 1))
            break;
        take(std::move(child));
    }
    // Tables has to be closed by /Tables, in any letter case. An empty m_lastTag means that the
    // stream ended, which is accepted.
    if (!m_lastTag.isEmpty() && m_lastTag.compare(u'/' + item.Name, Qt::CaseInsensitive) != 0)
        throw InvalidFileFormat();
}

bool TNativeXmlReader::ReadElement(TNativeXmlItem& item, int depth)
{
    const Opened opened = ReadOpeningTag(item, depth);
    if (opened == Opened::End)
        return true;
    if (opened == Opened::WithChildren)
        ReadChildren(item, depth, [&](std::unique_ptr<TNativeXmlItem> child) { item.Add(child.release()); });
    return false;
}

bool isAttributeBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == 8 || c == '\t';
}

void readAttributes(const QByteArray& text, TModel& model)
{
    ReadXmlAttributes(text, [&](QByteArrayView name) { return model.FindDataProp(decodeWindows1252(name)); });
}

void parse(QIODevice& stream, TNativeXmlItem& root)
{
    root.Clear();
    TNativeXmlReader reader(stream);
    reader.ReadHeader();
    reader.ReadElement(root, 0);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// ---- the element tree

TNativeXmlItem::~TNativeXmlItem()
{
    Clear();
    if (m_parent)
        m_parent->Remove(this);
}

// An item has one owner at a time, so it leaves the former parent first. Adding it to its present
// parent moves it to the end.
void TNativeXmlItem::Add(TNativeXmlItem* child)
{
    if (child->m_parent)
        child->m_parent->Remove(child);
    m_children.push_back(child);
    child->m_parent = this;
}

void TNativeXmlItem::Remove(TNativeXmlItem* child)
{
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
    child->m_parent = nullptr;
}

// The list is moved aside, so this item is already empty while its children are destroyed.
// Resetting each child's parent keeps its destructor from calling back into Remove.
void TNativeXmlItem::Clear()
{
    std::vector<TNativeXmlItem*> children = std::move(m_children);
    m_children.clear();
    for (TNativeXmlItem* child : children) {
        child->m_parent = nullptr;
        delete child;
    }
}

void TNativeXmlDocument::LoadFromStream(QIODevice& stream)
{
    parse(stream, m_root);
}

// Children are never added to root, so their Parent() is null in onChild. Each is freed when
// onChild returns; a callback that needs its data later has to copy it.
void ReadXmlChildren(QIODevice& stream, const std::function<void(const TNativeXmlItem&)>& onRoot,
                     const std::function<void(const TNativeXmlItem&)>& onChild)
{
    TNativeXmlReader reader(stream);
    reader.ReadHeader();
    TNativeXmlItem root;
    const auto opened = reader.ReadOpeningTag(root, 0);
    if (opened == TNativeXmlReader::Opened::End)
        return;
    onRoot(root);
    if (opened == TNativeXmlReader::Opened::WithChildren)
        reader.ReadChildren(root, 0, [&](std::unique_ptr<TNativeXmlItem> child) { onChild(*child); });
}

void TNativeXmlDocument::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("Cannot open file [%1]: %2").arg(fileName, file.errorString()));
    LoadFromStream(file);
}

// ---- models and files

namespace {

// One child element of a model's element: into its sub-model or as a new
// item of its array prop.
void readChildIntoModel(TModel& model, const TNativeXmlItem& child)
{
    TProp* prop = model.FindProp(child.Name);
    if (!prop || prop->IsCalculated())
        return;
    if (auto* array = dynamic_cast<TArrayProp*>(prop)) {
        // Each element adds an item, so reading into a model that was not cleared appends. A
        // repeated sub-model element is instead applied again to the same object.
        TProp* newItem = array->AddNew();
        auto* itemModel = dynamic_cast<TModel*>(newItem);
        Check(itemModel != nullptr, newItem->GetClassName() + QStringLiteral(" is not a model"));
        ReadModelFromXmlItem(*itemModel, child);
    } else if (auto* sub = dynamic_cast<TModel*>(prop)) {
        ReadModelFromXmlItem(*sub, child);
    } else {
        // A data prop met as a child element is accepted and left unchanged; any other kind of
        // prop raises ContractFailure.
        Check(dynamic_cast<TDataProp*>(prop) != nullptr,
              prop->GetClassName() + QStringLiteral(": not a prop that XML can read"));
    }
}

// The text into the model as it is read: the root's attributes, then each
// child of the root with its subtree, whose elements are freed once they are
// in the model. The memory is the model's and one child's, not a whole tree
// of the text beside the model.
void readModelStreaming(QIODevice& stream, TModel& model)
{
    // Attributes and children are applied while later text is still unread, so an error leaves the
    // model partly filled and the callers decide about clearing it.
    ReadXmlChildren(
        stream, [&](const TNativeXmlItem& root) { readAttributes(root.Attributes, model); },
        [&](const TNativeXmlItem& child) { readChildIntoModel(model, child); });
}

} // namespace


QByteArray XmlHeaderLine()
{
    return kHeader.toByteArray() + kLineEnd.toByteArray();
}

// The element is complete in itself: tags around several of them are the caller's to write. The
// name must already be Windows-1252 bytes.
void AppendModelElement(QByteArray& out, TModel& model, const QByteArray& name, int level)
{
    writeModelElement(out, model, name, level);
}

QByteArray ModelToXml(TModel& model)
{
    QByteArray out;
    out.reserve(8192);
    out.append(kHeader).append(kLineEnd);
    const QString className = model.GetClassName();
    writeModelElement(out, model, encodeText(className.mid(1), model, className), 0);
    out.squeeze();
    return out;
}

void SaveModelToXmlFile(const QString& fileName, TModel& model)
{
    // Made before the file is touched, so a value that cannot be encoded leaves an existing file
    // as it was.
    const QByteArray text = ModelToXml(model);
    // The files of an export hold patient data: their owner's only.
    QSaveFile file(fileName);
    // The order matters: permissions are narrowed before data is written, and commit replaces the
    // old file only after a full write. On failure QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit())
        throw ModelError(QStringLiteral("Cannot write file [%1]: %2").arg(fileName, file.errorString()));
}

bool TryLoadModelFromXmlFile(const QString& fileName, TModel& model, QString& errorText)
{
    errorText.clear();
    try {
        model.Clear();
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw ModelError(QStringLiteral("Cannot open file [%1]: %2").arg(fileName, file.errorString()));
        readModelStreaming(file, model);
        return true;
    } catch (const ModelError& error) {
        // ModelError must be caught before its base std::exception; its QString message needs no
        // conversion, unlike what().
        errorText = error.message();
    } catch (const std::exception& error) {
        errorText = QString::fromLocal8Bit(error.what());
    }
    // Part of the text may already be in the model. A failing Clear must not replace the message.
    try {
        model.Clear();
    } catch (const std::exception&) {
        // The first error is the one reported.
    }
    return false;
}

// Raises a plain ModelError whatever the cause, so callers cannot catch InvalidFileFormat or
// ConversionError from here.
void LoadModelFromXmlFile(const QString& fileName, TModel& model, bool raiseOnError)
{
    QString errorText;
    if (!TryLoadModelFromXmlFile(fileName, model, errorText) && raiseOnError)
        throw ModelError(errorText);
}

void LoadModelFromXmlText(const QByteArray& text, TModel& model, bool raiseOnError)
{
    model.Clear();
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    try {
        readModelStreaming(buffer, model);
    } catch (const InvalidFileFormat&) {
        // Only InvalidFileFormat can be held back; ConversionError and ContractFailure pass in
        // either case. The model keeps what was applied before.
        if (raiseOnError)
            throw;
    }
}

// In Name="a" Size="4" the equals sign is at 4 and the quotes at 5 and 7, so the name is Name, the
// value a, and pos goes on at 8. An equals sign inside a value is thus never taken for a
// separator.
void ReadXmlAttributes(QByteArrayView text, const std::function<TDataProp*(QByteArrayView name)>& find)
{
    qsizetype pos = 0;
    for (;;) {
        while (pos < text.size() && isAttributeBlank(text[pos]))
            ++pos;
        const qsizetype equals = text.indexOf('=', pos);
        // A missing name, equals sign or quote ends the reading without an error; props already
        // set keep their values.
        if (equals < 0 || equals == pos)
            return;
        const qsizetype open = text.indexOf('"', equals + 1);
        const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
        if (close < 0)
            return;
        const QByteArrayView name = text.sliced(pos, equals - pos);
        const QByteArrayView raw = text.sliced(open + 1, close - open - 1);
        pos = close + 1;
        TDataProp* prop = find(name);
        if (!prop || prop->IsCalculated())
            continue;
        // Only a value with a reference needs a copy without it.
        const QByteArray unescaped = raw.contains('&') ? XmlUnescape(raw.toByteArray()) : QByteArray();
        // The view may point into unescaped, which therefore has to live until the value is set.
        const QByteArrayView value = raw.contains('&') ? QByteArrayView(unescaped) : raw;
        if (prop->IsBinary())
            prop->SetAsText(QString::fromLatin1(HexToBinStr(QString::fromLatin1(value))));
        else
            prop->SetAsText(decodeWindows1252(value));
    }
}

void ReadModelFromXmlItem(TModel& model, const TNativeXmlItem& item)
{
    readAttributes(item.Attributes, model);
    for (int i = 0; i < item.Count(); ++i)
        readChildIntoModel(model, *item.Items(i));
}

// ---- escapes and hexadecimal

namespace {

// Replaces every occurrence, searching on after each inserted replacement.
void replaceAll(QByteArray& text, QByteArrayView sought, QByteArrayView replacement)
{
    // Positions are 1-based. In a&b the & is at 2; once it is &#38; the search goes on at 7, the
    // b. Searching from 2 again would find the new & without end.
    qsizetype pos = PosFrom(sought, text, 1);
    while (pos > 0) {
        text.replace(pos - 1, sought.size(), replacement);
        const qsizetype next = pos + replacement.size();
        pos = next > text.size() ? 0 : PosFrom(sought, text, next);
    }
}

} // namespace

// The & has to come first, because the other replacements insert it: a<b becomes a&#60;b, but with
// & last it would end as a&#38;#60;b.
QByteArray XmlEscape(const QByteArray& text)
{
    QByteArray result = text;
    replaceAll(result, "&", "&#38;");
    replaceAll(result, "\"", "&#34;");
    replaceAll(result, "<", "&#60;");
    replaceAll(result, ">", "&#62;");
    replaceAll(result, "\r", "&#13;");
    replaceAll(result, "\n", "&#10;");
    return result;
}

QByteArray XmlUnescape(const QByteArray& text)
{
    QByteArray result;
    result.reserve(text.size());
    qsizetype pos = 0;
    for (;;) {
        const qsizetype amp = text.indexOf('&', pos);
        if (amp < 0) {
            result.append(text.mid(pos));
            return result;
        }
        result.append(text.mid(pos, amp - pos));
        const qsizetype semicolon = text.indexOf(';', amp);
        if (semicolon < 0)
            throw InvalidFileFormat();
        const QByteArray entity = text.mid(amp, semicolon - amp + 1);
        pos = semicolon + 1;
        if (entity == "&gt;") {
            result.append('>');
        } else if (entity == "&lt;") {
            result.append('<');
        } else {
            // In &#62; the entity has 5 bytes, and the 2 from position 2 are the digits 62, the
            // byte for >.
            const QByteArray digits = entity.startsWith("&#") ? entity.mid(2, entity.size() - 3) : QByteArray();
            bool ok = !digits.isEmpty()
                      && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            // The digit test keeps out signs and blanks, which toInt accepts; toInt clears ok on
            // overflow. &#300; fails because 300 exceeds a byte.
            const int code = ok ? digits.toInt(&ok) : 0;
            if (!ok || code > 255)
                throw ConversionError(QStringLiteral("'%1' is not a valid character reference")
                                          .arg(QString::fromLatin1(entity)));
            result.append(char(code));
        }
    }
}

// A byte of 10 becomes 0A: the leading zero stays, since HexToBinStr takes digits in pairs.
QString BinStrToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray HexToBinStr(const QString& hex)
{
    const QByteArray text = hex.toLatin1().toLower();
    // Sized up front and filled with zeros: 4A6 gives one byte, 4 * 16 + 10 = 74, and 4AZZ10 gives
    // three, the last two 0.
    QByteArray bytes(text.size() / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes[i] = char(high * 16 + low);
    }
    return bytes;
}

} // namespace modelstuff
