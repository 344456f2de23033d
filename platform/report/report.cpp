/*
 * Lays out a report's bands on pages and draws their elements with a QPainter, working in
 * millimetres that are scaled to the device's resolution at the last moment. A run of generate()
 * first lets callbacks change the report, then checks its measures, assigns the body bands to
 * pages so that the page count is known, and finally draws page by page through drawElement().
 * Texts come from elementText(), which reads data through pipelines registered by lower-case name.
 * Memos take a longer path: their QTextDocument is bounded in length, given break opportunities in
 * over-long words, laid out for the output device and cut with a mark where the rectangle ends.
 */
#include "report.h"
#include "pagerecording.h"
#include "reporterror.h"

#include "db/dataset.h"
#include "db/field.h"

#include <QAbstractTextDocumentLayout>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::report {

// --- pipelines ---

QString FormatNumber(const QString& format, double value) {
    // The number pattern runs from the first to the last '0' or '#', and what stands outside it is
    // literal text. For "< 0.00 mg", first is 2 and last is 5, so "0.00" goes to db::formatFloat
    // while "< " and " mg" are put around the result.
    const auto digit = [](QChar c) { return c == u'0' || c == u'#'; };
    const auto found = std::find_if(format.begin(), format.end(), digit);
    // Without a placeholder the whole format is a prefix, and the number follows it in the form
    // that an empty format gives.
    if (found == format.end())
        return format + db::formatFloat({}, value);
    const qsizetype first = found - format.begin();
    const qsizetype last = format.size() - 1 - (std::find_if(format.rbegin(), format.rend(), digit) - format.rbegin());
    return format.left(first) + db::formatFloat(format.mid(first, last - first + 1), value) + format.mid(last + 1);
}

// Reads the dataset's current record. A closed or empty dataset and an unknown field all give an
// invalid QVariant, which lookup() in turn answers with nothing when it gets it as a key.
QVariant DatasetPipeline::value(const QString& field) const {
    if (!m_dataset.active() || m_dataset.isEmpty())
        return {};
    const db::Field* f = m_dataset.findField(field);
    return f ? f->value() : QVariant();
}

// A null field prints as empty text whatever the format, so a missing result does not appear as a
// formatted zero. A format applies to numeric and date fields; the other types show their display
// text and ignore it.
QString DatasetPipeline::text(const QString& field, const QString& format) const {
    if (!m_dataset.active() || m_dataset.isEmpty())
        return {};
    const db::Field* f = m_dataset.findField(field);
    if (!f || f->isNull())
        return {};
    if (format.isEmpty())
        return f->displayText();
    switch (f->dataType()) {
    case db::FieldType::Double:
    case db::FieldType::SmallInt:
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return FormatNumber(format, f->asFloat());
    case db::FieldType::Date:
    case db::FieldType::DateTime:
        return db::formatDateTime(format, f->asDateTime());
    default:
        return f->displayText();
    }
}

// A null key and unknown field names end here with an invalid value, before the dataset is
// searched.
QVariant DatasetPipeline::lookup(const QString& keyField, const QVariant& key, const QString& resultField) const {
    if (!m_dataset.active() || key.isNull())
        return {};
    if (!m_dataset.findField(keyField) || !m_dataset.findField(resultField))
        return {};
    return m_dataset.lookup(keyField, {key}, resultField);
}

// --- elements and bands ---

Element::Element(ElementKind kind, QString name) : m_kind(kind), m_name(std::move(name)) {}
Element::~Element() = default;

// The picture is replaced once the file has been decoded. When reading fails, the exception leaves
// the element with the picture it had.
void Element::loadPicture(const QString& fileName) {
    QImageReader reader(fileName);
    QImage image = reader.read();
    if (image.isNull())
        throw ReportError(QStringLiteral("load the picture of %1").arg(m_name),
                          QStringLiteral("%1: %2").arg(fileName, reader.errorString()));
    picture = std::move(image);
}

// Creates the document on first use, with the font the element has at that moment; a font set
// afterwards is not carried over here to a document that exists. The margin is zero so that the
// text width set later is the full width of the rectangle.
QTextDocument& Element::document() {
    if (!m_document) {
        m_document = std::make_unique<QTextDocument>();
        m_document->setDocumentMargin(0);
        m_document->setDefaultFont(font);
        QTextOption option = m_document->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_document->setDefaultTextOption(option);
    }
    return *m_document;
}

namespace {
// The device the memos are measured on: 300 dots per inch.
constexpr double kMeasureDpi = 300;
// A single pixel is enough, since the layout asks the device for its resolution and nothing is
// painted on it. The image is static because a document measured on it keeps the pointer after
// documentHeightAt() has returned. 300 / 0.0254 rounds to 11811 dots per metre.
QPaintDevice& measureDevice() {
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(qRound(kMeasureDpi / 0.0254));
        i.setDotsPerMeterY(qRound(kMeasureDpi / 0.0254));
        return i;
    }();
    return image;
}
} // namespace

// The limits are checked on the raw HTML before the document is touched, so oversized input costs
// one scan rather than a layout, and the memo keeps its former text when this throws.
void Element::setRichText(const QString& html) {
    const QString operation = QStringLiteral("set the rich text of %1").arg(m_name);
    if (html.size() > kMaxRichTextCharacters)
        throw ReportError(operation, QStringLiteral("it has %1 characters; a memo holds at most %2")
                                         .arg(html.size())
                                         .arg(kMaxRichTextCharacters));
    // The tables as the HTML reader sees them: each <table> opens a level
    // that its </table> closes, each <td> or <th> is a cell.
    static const QRegularExpression tag(QStringLiteral("<\\s*(/?)\\s*(table|td|th)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    // For a table inside a cell of another table, depth goes 1, 2, 1, 0 and deepest stays at 2.
    // The \b in the pattern keeps <thead> from being counted as a <th> cell.
    int depth = 0, deepest = 0, cells = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool closing = !m.capturedView(1).isEmpty();
        if (m.capturedView(2).compare(QLatin1String("table"), Qt::CaseInsensitive) == 0) {
            // A stray </table> must not take the depth below zero, or the tables opened after it
            // would be counted as less deep than they are.
            depth = closing ? std::max(0, depth - 1) : depth + 1;
            deepest = std::max(deepest, depth);
        } else if (!closing) {
            ++cells;
        }
    }
    if (deepest > kMaxRichTextTableDepth)
        throw ReportError(operation, QStringLiteral("it nests tables %1 deep; a memo holds tables at most %2 deep")
                                         .arg(deepest)
                                         .arg(kMaxRichTextTableDepth));
    if (cells > kMaxRichTextCells)
        throw ReportError(operation, QStringLiteral("its tables have %1 cells; a memo holds at most %2")
                                         .arg(cells)
                                         .arg(kMaxRichTextCells));
    document().setHtml(html);
}

namespace {

// The mark that ends a memo cut to its rectangle.
const QString kMemoCutMark = QStringLiteral("[\u2026]");

// The most characters a memo of that size in millimetres can show: a
// character at least half a millimetre wide on a line at least one millimetre
// high. A longer text is cut there before anything of it is laid out.
int memoCharacterBound(const QRectF& rectMm) {
    // A memo of 50 x 10 mm gives 101 columns and 11 lines, a bound of 1111 characters. Negative
    // sizes count as zero, which leaves one column or one line, so the result is at least 1; the
    // cap at four million keeps the product within an int.
    const double columns = std::ceil(std::max(0.0, rectMm.width()) / 0.5) + 1;
    const double lines = std::ceil(std::max(0.0, rectMm.height()) / 1.0) + 1;
    return static_cast<int>(std::min(columns * lines, 4.0e6));
}

// A copy of the first `characters` characters of `d`, with their formats.
std::unique_ptr<QTextDocument> headOf(const QTextDocument& d, int characters) {
    auto head = std::make_unique<QTextDocument>();
    head->setDocumentMargin(d.documentMargin());
    head->setDefaultFont(d.defaultFont());
    head->setDefaultTextOption(d.defaultTextOption());
    // QTextCursor takes a non-const document, hence the cast; the cursor selects and reads but
    // does not edit `d`.
    QTextCursor from(const_cast<QTextDocument*>(&d));
    from.setPosition(0);
    // characterCount() includes the paragraph end that closes every document, so the last position
    // a cursor can take is one less.
    from.setPosition(std::min(characters, d.characterCount() - 1), QTextCursor::KeepAnchor);
    QTextCursor(head.get()).insertFragment(QTextDocumentFragment(from));
    return head;
}

// Where the lines of `d` (laid out at its width) stop fitting into `height`
// device units: the position of the first line that does not end within it
// (-1: all do) and the start of the last line that does.
struct Fit {
    // Both are character positions in the document, not in a block. They hold for the document
    // that was measured or for one with the same characters, so a Fit must not be carried over to
    // a copy that has had break opportunities inserted. If even the first line is too high,
    // lastShown stays 0 and the cut removes the whole text.
    int hidden = -1;
    int lastShown = 0;
};
// Walks the lines in document order and stops at the first one whose lower edge passes `height`.
// With a block at 40, a line at 12 within it and 12 high, the edge lies at 64: that line is hidden
// at a height of 60 and shown at 64.
Fit fitOf(QTextDocument& d, double height) {
    Fit fit;
    QAbstractTextDocumentLayout* layout = d.documentLayout();
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
        const double top = layout->blockBoundingRect(b).top();
        const QTextLayout* lines = b.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (top + line.y() + line.height() > height) {
                fit.hidden = b.position() + line.textStart();
                return fit;
            }
            fit.lastShown = b.position() + line.textStart();
        }
    }
    return fit;
}

// Whether `d` holds nothing but blanks and line ends from `position` on.
bool onlyBlanksFrom(const QTextDocument& d, int position) {
    QTextCursor c(const_cast<QTextDocument*>(&d));
    c.setPosition(std::min(position, d.characterCount() - 1));
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return c.selectedText().trimmed().isEmpty();
}

// Ends `d` with the cut mark on a line of its own, in place of the last line
// shown and all after it (after the end when all lines are shown).
void cutWithMark(QTextDocument& d, const Fit& fit) {
    QTextCursor c(&d);
    // When lines are hidden, the removal starts at the last line shown, because the mark needs the
    // room of that line. When all lines fit, the cursor is already at the end and nothing is
    // removed.
    c.setPosition(fit.hidden < 0 ? d.characterCount() - 1 : fit.lastShown);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // If the removed line began in the middle of a paragraph, the paragraph's earlier lines are
    // still in this block and the mark needs a new one. If it began the paragraph, the block is
    // now empty and takes the mark itself.
    if (!c.block().text().isEmpty())
        c.insertBlock();
    c.insertText(kMemoCutMark);
}

// The zero-width space: a break opportunity that takes no room and shows nothing.
constexpr char16_t kBreakOpportunity = 0x200B;

// `text` with a break opportunity after each of its characters (each
// grapheme: a character with its combining marks stays whole).
QString breakableAnywhere(const QString& text) {
    QString out;
    // A grapheme is at least one character and gets one break opportunity, so the text at most
    // doubles: "abc" becomes six characters.
    out.reserve(text.size() * 2);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    // toNextBoundary() returns -1 past the end, which ends the loop.
    for (qsizetype p = graphemes.toNextBoundary(); p > 0; p = graphemes.toNextBoundary()) {
        out += QStringView(text).mid(previous, p - previous);
        out += QChar(kBreakOpportunity);
        previous = p;
    }
    return out;
}

} // namespace

// Returns null when no word is too long, and the caller then goes on with the document it passed
// in. `d` itself is not changed. Positions behind an inserted break opportunity differ between `d`
// and the copy.
std::unique_ptr<QTextDocument> Element::breakableCopy(const QTextDocument& d) const {
    // The most characters a line can hold, at the widest the memo is laid
    // out (its text set smallest): a word longer than that is broken
    // anywhere by the layout whatever the line. The layout looks for the end
    // of such a word again on each line it fills, which takes a time that
    // grows with the square of the word; in the copy, the word keeps that
    // many characters whole and has a break opportunity after each of the
    // others, so that it breaks where it did and is laid out in one pass.
    const int longest = memoCharacterBound(QRectF(0, 0, rect.width() / Report::kMinMemoTextScale, 0));
    struct Run {
        int from, to; // document positions: the characters after the first `longest` of the word
    };
    std::vector<Run> runs;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        // A paragraph no longer than the limit cannot hold a word that is, so ordinary text is
        // passed over without searching for line boundaries.
        if (text.size() <= longest)
            continue;
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        qsizetype last = 0;
        for (qsizetype p = lines.toNextBoundary(); p >= 0; p = lines.toNextBoundary()) {
            // The stretch between two neighbouring line boundaries cannot be broken by ordinary
            // wrapping. With a limit of 201, a stretch from 10 to 500 in a block that starts at
            // position 1000 gives the run 1211 to 1500.
            if (p - last > longest)
                runs.push_back({b.position() + static_cast<int>(last) + longest, b.position() + static_cast<int>(p)});
            last = p;
        }
    }
    if (runs.empty())
        return nullptr;
    std::unique_ptr<QTextDocument> copy(d.clone());
    copy->setDefaultTextOption(d.defaultTextOption());
    // From the last, so that the positions found before stay where they were.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        struct Piece {
            int from, to;
            QTextCharFormat format;
        };
        // A run may cross several fragments with different formats, so it is split at their
        // borders and each piece is put back in its own format. The pieces are collected before
        // the first edit, because editing while walking the block's fragments would upset the
        // iterator.
        std::vector<Piece> pieces;
        const QTextBlock block = copy->findBlock(run->from);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int from = std::max(run->from, f.position()), to = std::min(run->to, f.position() + f.length());
            // Pictures and other objects in the text stay as they are.
            if (from < to && !f.charFormat().isImageFormat() && f.charFormat().objectType() == QTextFormat::NoObject)
                pieces.push_back({from, to, f.charFormat()});
        }
        // Backwards again for the same reason as the runs: an insertion shifts what lies behind it
        // and leaves the earlier pieces' positions valid.
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
            QTextCursor c(copy.get());
            c.setPosition(piece->from);
            c.setPosition(piece->to, QTextCursor::KeepAnchor);
            // Inserting over a selection replaces it, so the characters are exchanged for the same
            // ones with break opportunities between them.
            c.insertText(breakableAnywhere(c.selectedText()), piece->format);
        }
    }
    return copy;
}

double Element::documentHeight() { return documentHeightAt(rect.width()); }

// Gives the height in millimetres of the text laid out at `widthMm`. With a finite `atMostMm`, a
// text beyond the character bound is measured by its head alone, so the result then serves to tell
// whether the text fits and is not its full height.
double Element::documentHeightAt(double widthMm, double atMostMm) {
    QTextDocument& d = document();
    const int bound = std::isfinite(atMostMm) ? memoCharacterBound(QRectF(0, 0, widthMm, atMostMm))
                                              : std::numeric_limits<int>::max();
    const std::unique_ptr<QTextDocument> head = d.characterCount() > bound ? headOf(d, bound) : nullptr;
    const std::unique_ptr<QTextDocument> breakable = breakableCopy(head ? *head : d);
    // The copy made last wins: the breakable one was made from the head if there is a head, and
    // from the element's document otherwise. When neither copy was needed, the element's own
    // document is laid out and keeps this width and device until the next layout.
    QTextDocument& laid = breakable ? *breakable : head ? *head : d;
    laid.documentLayout()->setPaintDevice(&measureDevice());
    // A width of 50.8 mm becomes 600 units at 300 dpi, and a height of 150 units comes back as
    // 12.7 mm.
    laid.setTextWidth(widthMm * kMeasureDpi / 25.4);
    return laid.size().height() * 25.4 / kMeasureDpi;
}

// Returns the document to draw, or null when the element's own document can be drawn as it stands;
// in that case it has been laid out for `device`, and the caller must take the device off it after
// drawing. Sizes are in device units, while the character bound comes from the rectangle in
// millimetres.
std::unique_ptr<QTextDocument> Element::documentToPrint(QPaintDevice* device, double widthDevice,
                                                        double heightDevice) {
    QTextDocument& d = document();
    const int bound = memoCharacterBound(rect);
    const bool tooLong = d.characterCount() > bound;
    std::unique_ptr<QTextDocument> copy = tooLong ? headOf(d, bound) : nullptr;
    // Laid out as it was measured: its over-long words breakable.
    if (std::unique_ptr<QTextDocument> breakable = breakableCopy(copy ? *copy : d))
        copy = std::move(breakable);
    QTextDocument& laid = copy ? *copy : d;
    laid.documentLayout()->setPaintDevice(device);
    laid.setTextWidth(widthDevice);
    const Fit fit = fitOf(laid, heightDevice);
    // A text cut to its head gets the mark even if all lines of the head fit, since more text
    // follows that the head does not hold.
    if (!tooLong && (fit.hidden < 0 || onlyBlanksFrom(laid, fit.hidden)))
        return copy; // all of it fits (or what does not is blank): printed as laid out
    // The mark must not get into the element's own document, or it would still be there at the
    // next printing; so the cut is made on a clone. `d` is no longer the one to be drawn and gives
    // up the device, which it may outlive.
    if (!copy) {
        // A text longer than its rectangle says so where it is cut.
        copy.reset(d.clone());
        copy->documentLayout()->setPaintDevice(device);
        copy->setTextWidth(widthDevice);
        d.documentLayout()->setPaintDevice(nullptr);
    }
    // The positions in `fit` are valid here: `copy` is either the very document that was measured
    // or a fresh clone of it with the same characters.
    cutWithMark(*copy, fit);
    copy->documentLayout()->setPaintDevice(device);
    copy->setTextWidth(widthDevice);
    return copy;
}

// The assignment copies just the ElementProperties part. The document is held by a unique_ptr and
// is cloned apart, so edits to one element's memo do not show in the other; an element without a
// document yet gets one on first use.
std::unique_ptr<Element> Element::clone() const {
    auto e = std::make_unique<Element>(m_kind, m_name);
    static_cast<ElementProperties&>(*e) = *this;
    if (m_document)
        e->m_document.reset(m_document->clone());
    return e;
}

// The returned reference stays valid as more elements are added, because the vector holds pointers
// and not the elements themselves.
Element& Band::add(ElementKind kind, const QString& name, const QRectF& rect) {
    m_elements.push_back(std::make_unique<Element>(kind, name));
    m_elements.back()->rect = rect;
    return *m_elements.back();
}

Element& Band::addCopy(const Element& element) {
    m_elements.push_back(element.clone());
    return *m_elements.back();
}

// --- the report ---

Report::Report() = default;
Report::~Report() = default;

// Empties the layout and the names. The registered pipelines, printTime, beforePrint and onImage
// are not touched. References and pointers to bands and elements are dangling afterwards.
void Report::clear() {
    m_bands.clear();
    name.clear();
    documentName.clear();
    jobName.clear();
    page = PageSetup{};
    pageLimit = 0;
    onPrintingComplete.clear();
}

void Report::copyLayoutFrom(const Report& other) {
    // Copying onto itself has to stop here, since clear() would destroy the bands about to be
    // copied.
    if (&other == this)
        return;
    clear();
    name = other.name;
    documentName = other.documentName;
    jobName = other.jobName;
    page = other.page;
    pageLimit = other.pageLimit;
    onPrintingComplete = other.onPrintingComplete;
    for (const auto& b : other.m_bands) {
        // Bands are appended directly and not through addBand(): the source already holds them in
        // page order, and several detail bands keep their sequence.
        m_bands.push_back(std::make_unique<Band>(b->kind(), b->height));
        m_bands.back()->visible = b->visible;
        for (const auto& e : b->elements())
            m_bands.back()->addCopy(*e);
    }
}

// The vector holds pointers, so sorting moves those and not the bands, and references returned
// earlier stay valid. The new band's address is taken before the sort because afterwards it need
// not be the last: a detail band added after the footer moves in front of it. The sort must be
// stable to keep detail bands in the order they were added, and it relies on the order of the
// BandKind values.
Band& Report::addBand(BandKind kind, double height) {
    // Detail bands may follow one another (a list laid out in code, a band a line).
    if (kind != BandKind::Detail && band(kind))
        throw ReportError(QStringLiteral("add a band"), QStringLiteral("the report already has a band of that kind"));
    m_bands.push_back(std::make_unique<Band>(kind, height));
    Band* added = m_bands.back().get();
    // Kept in the order of the page: header, title, detail, summary, footer.
    std::stable_sort(m_bands.begin(), m_bands.end(), [](const auto& a, const auto& b) { return a->kind() < b->kind(); });
    return *added;
}

// For detail bands, of which there may be several, this is the first one. Returns null when there
// is none.
Band* Report::band(BandKind kind) const {
    for (const auto& b : m_bands)
        if (b->kind() == kind)
            return b.get();
    return nullptr;
}

// Ignores case and returns the first match in page order, or null; nothing here requires names to
// be unique.
Element* Report::find(const QString& n) const {
    for (const auto& b : m_bands)
        for (const auto& e : b->elements())
            if (e->name().compare(n, Qt::CaseInsensitive) == 0)
                return e.get();
    return nullptr;
}

// The pointers are borrowed from the bands and end with them, for instance at clear().
std::vector<Element*> Report::elements() const {
    std::vector<Element*> out;
    for (const auto& b : m_bands)
        for (const auto& e : b->elements())
            out.push_back(e.get());
    return out;
}

// The report keeps the bare pointer without owning the pipeline, so the pipeline must outlive its
// use or be taken out again by passing null. Names are stored in lower case, and pipeline() looks
// them up the same way.
void Report::setPipeline(const QString& n, const DataPipeline* p) {
    if (p)
        m_pipelines[n.toLower()] = p;
    else
        m_pipelines.erase(n.toLower());
}

const DataPipeline* Report::pipeline(const QString& n) const {
    const auto it = m_pipelines.find(n.toLower());
    return it == m_pipelines.end() ? nullptr : it->second;
}

// Affects labels with a positive tag. The callback also gets the current text, so it can hand that
// back where it has no translation.
void Report::translateLabels(const std::function<QString(int, const QString&)>& translate) {
    for (Element* e : elements())
        if (e->kind() == ElementKind::Label && e->tag > 0)
            e->text = translate(e->tag, e->text);
}

// Missing pipelines and null values give an empty text and no error, so a report prints with gaps
// where data is lacking. The page numbers matter to the system fields alone.
QString Report::elementText(const Element& e, int pageNo, int pageCount) const {
    switch (e.kind()) {
    case ElementKind::Label:
    case ElementKind::Variable: return e.text;
    case ElementKind::DBText: {
        const DataPipeline* p = pipeline(e.source);
        return p ? p->text(e.field, e.displayFormat) : QString();
    }
    case ElementKind::Lookup: {
        const DataPipeline* p = pipeline(e.source);
        const DataPipeline* l = pipeline(e.lookupSource);
        if (!p || !l)
            return {};
        const QVariant v = l->lookup(e.lookupKey, p->value(e.field), e.lookupResult);
        return v.isNull() ? QString() : v.toString().trimmed();
    }
    case ElementKind::SystemField: {
        // Without a valid printTime the clock is read anew for each field; setting it makes all
        // date fields of the report show the same moment.
        const QDateTime t = printTime.isValid() ? printTime : QDateTime::currentDateTime();
        switch (e.systemField) {
        case SystemFieldKind::PrintDate:
            return db::formatDateTime(e.displayFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : e.displayFormat, t);
        case SystemFieldKind::PrintDateTime:
            return db::formatDateTime(e.displayFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy HH:mm") : e.displayFormat,
                                      t);
        case SystemFieldKind::PageNumber: return QString::number(pageNo);
        case SystemFieldKind::PageCount: return QString::number(pageCount);
        case SystemFieldKind::PageNofM: return QStringLiteral("%1 / %2").arg(pageNo).arg(pageCount);
        }
        return {};
    }
    default: return {};
    }
}

// `originMm` is the upper left corner of the band on the page and `mm` the device units per
// millimetre. At 600 dpi `mm` is about 23.62, so an element at x = 5 in a band at 20 mm starts at
// about 590.6 units. Variables carry values and are not drawn.
void Report::drawElement(QPainter& painter, Element& e, const QPointF& originMm, double mm, int pageNo,
                         int pageCount) {
    if (!e.visible || e.kind() == ElementKind::Variable)
        return;
    const QRectF r((originMm.x() + e.rect.x()) * mm, (originMm.y() + e.rect.y()) * mm, e.rect.width() * mm,
                   e.rect.height() * mm);
    const bool image = e.kind() == ElementKind::Image && !e.picture.isNull();
    if (image) {
        // The picture in the rectangle's height or width, its aspect kept.
        const QSizeF s = QSizeF(e.picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
        // With a picture of 400 x 200 in a rectangle of 300 x 100, the drawn size is 200 x 100,
        // and centring moves it 50 to the right. Without a horizontal flag it stays at the left;
        // vertically it stays at the top.
        double x = r.left();
        if (e.alignment & Qt::AlignHCenter)
            x = r.left() + (r.width() - s.width()) / 2;
        else if (e.alignment & Qt::AlignRight)
            x = r.right() - s.width();
        const QRectF target(QPointF(x, r.top()), s);
        // A set onImage takes over the picture: it gets the target in device units, and the
        // painter draws nothing for it.
        if (onImage) {
            onImage(target, e.picture);
        } else {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(target, e.picture);
            painter.restore();
        }
    }
    painter.save();
    switch (e.kind()) {
    case ElementKind::Line: {
        painter.setPen(QPen(e.color, e.penWidth * mm, Qt::SolidLine, Qt::FlatCap));
        // The longer side of the rectangle decides the direction: horizontal along the top edge,
        // or vertical along the left edge. A square counts as horizontal.
        if (e.rect.height() <= e.rect.width())
            painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
        else
            painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
        break;
    }
    case ElementKind::Rectangle:
        painter.setPen(QPen(e.color, e.penWidth * mm));
        painter.setBrush(e.fill.isValid() ? QBrush(e.fill) : QBrush(Qt::NoBrush));
        painter.drawRect(r);
        break;
    case ElementKind::Image: break; // drawn above
    case ElementKind::Memo: {
        // A text set smaller to fit is laid out wider by as much and drawn smaller.
        const double scale = e.textScale > 0 && e.textScale < 1 ? e.textScale : 1.0;
        const QSizeF laidSize(r.width() / scale, r.height() / scale);
        const std::unique_ptr<QTextDocument> cut =
            e.documentToPrint(painter.device(), laidSize.width(), laidSize.height());
        QTextDocument& d = cut ? *cut : e.document();
        // The clip has to be set before the translation and scaling, because `r` is in the
        // untransformed coordinates of the page.
        painter.setClipRect(r);
        painter.translate(r.topLeft());
        painter.scale(scale, scale);
        d.drawContents(&painter, QRectF(QPointF(0, 0), laidSize));
        // The element's document lives on after this page while the device may not, so the pointer
        // to it is dropped.
        d.documentLayout()->setPaintDevice(nullptr);
        break;
    }
    case ElementKind::Chart: paintChart(painter, r, e.chart, mm, e.font); break;
    case ElementKind::Painted:
        // The callback is clipped to the element's rectangle, and the restore at the end undoes
        // what it changes in the painter's state.
        if (e.onPaint) {
            painter.setClipRect(r);
            e.onPaint(painter, r, mm);
        }
        break;
    default: {
        if (e.fill.isValid())
            painter.fillRect(r, e.fill);
        const QString t = elementText(e, pageNo, pageCount);
        painter.setFont(e.font);
        painter.setPen(e.color);
        QTextOption option(e.alignment);
        option.setWrapMode(e.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        // Framed text is set in by 0.8 mm on both sides so that it does not touch the vertical
        // lines.
        const QRectF inner = e.frame.any() ? r.adjusted(0.8 * mm, 0, -0.8 * mm, 0) : r;
        PageRecorder::drawText(painter, inner, t, option);
        break;
    }
    }
    if (e.frame.any() && e.kind() != ElementKind::Rectangle && e.kind() != ElementKind::Line) {
        painter.setPen(QPen(e.color, e.frame.width * mm));
        painter.setBrush(Qt::NoBrush);
        if (e.frame.left)
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (e.frame.top)
            painter.drawLine(r.topLeft(), r.topRight());
        if (e.frame.right)
            painter.drawLine(r.topRight(), r.bottomRight());
        if (e.frame.bottom)
            painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
    painter.restore();
}

// Opens the device, hands the pages to the other generate() and closes it. The horizontal
// resolution is used for both directions.
int Report::generate(QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("print the report %1").arg(title()),
                          QStringLiteral("the output device cannot be opened"));
    const double dpi = device.logicalDpiX();
    const int pages = generate(painter, dpi, [&] { return device.newPage(); });
    // An output may fail as late as its completion, so the result of end() is turned into an error
    // too.
    if (!painter.end())
        throw ReportError(QStringLiteral("print the report %1").arg(title()),
                          QStringLiteral("the output could not be finished"));
    return pages;
}

namespace {
QString bandName(BandKind kind) {
    switch (kind) {
    case BandKind::PageHeader: return QStringLiteral("page header");
    case BandKind::Title: return QStringLiteral("title");
    case BandKind::Detail: return QStringLiteral("detail");
    case BandKind::Summary: return QStringLiteral("summary");
    case BandKind::PageFooter: return QStringLiteral("page footer");
    }
    return {};
}
QString millimetres(double v) { return QStringLiteral("%1 mm").arg(v, 0, 'f', 1); }
} // namespace

// Throws at the first measure that cannot be laid out, naming the band and the sizes in the
// message. generate() calls it before placing bands, and its placing relies on a body band fitting
// on an empty page.
void Report::checkLayout() const {
    const QString operation =
        QStringLiteral("lay out the report %1").arg(title());
    // NaN makes every ordering comparison false and could slip through the sums below, so
    // finiteness is asked for explicitly.
    const auto usable = [](double v) { return std::isfinite(v) && v >= 0; };
    if (!usable(page.width) || !usable(page.height) || page.width <= 0 || page.height <= 0)
        throw ReportError(operation, QStringLiteral("the page of %1 x %2 is no paper size")
                                         .arg(millimetres(page.width), millimetres(page.height)));
    if (!usable(page.leftMargin) || !usable(page.rightMargin) || page.leftMargin + page.rightMargin >= page.width)
        throw ReportError(operation, QStringLiteral("the left and right margins (%1, %2) leave no room on a page %3 wide")
                                         .arg(millimetres(page.leftMargin), millimetres(page.rightMargin),
                                              millimetres(page.width)));
    if (!usable(page.topMargin) || !usable(page.bottomMargin) || page.topMargin + page.bottomMargin >= page.height)
        throw ReportError(operation, QStringLiteral("the top and bottom margins (%1, %2) leave no room on a page %3 high")
                                         .arg(millimetres(page.topMargin), millimetres(page.bottomMargin),
                                              millimetres(page.height)));
    const double room = page.height - page.topMargin - page.bottomMargin;
    double frame = 0; // the page header and footer, on every page
    // Unusable heights count as zero here; the loop over the bands reports them by name.
    for (const auto& b : m_bands)
        if (b->visible && (b->kind() == BandKind::PageHeader || b->kind() == BandKind::PageFooter))
            frame += std::isfinite(b->height) ? std::max(0.0, b->height) : 0;
    const auto details = std::count_if(m_bands.begin(), m_bands.end(),
                                       [](const auto& b) { return b->kind() == BandKind::Detail; });
    int detail = 0;
    for (const auto& b : m_bands) {
        const bool body = b->kind() != BandKind::PageHeader && b->kind() != BandKind::PageFooter;
        // Built before the visibility check, so hidden detail bands are numbered too: with the
        // second of three hidden, the last is still "detail band 3". The number then agrees with
        // the order in which they were added.
        const QString what = b->kind() == BandKind::Detail && details > 1
                                 ? QStringLiteral("detail band %1").arg(++detail)
                                 : QStringLiteral("%1 band").arg(bandName(b->kind()));
        // Applies to hidden bands as well; the checks on size below are for visible ones.
        if (!std::isfinite(b->height) || b->height < 0)
            throw ReportError(operation, QStringLiteral("the %1 has the height %2").arg(what, millimetres(b->height)));
        if (!b->visible)
            continue;
        // The 1e-6 mm allows for rounding in sums of heights, so a band that fills the page
        // exactly is accepted.
        if (b->height > room + 1e-6)
            throw ReportError(operation, QStringLiteral("the %1 (%2) is taller than the page holds between its "
                                                        "margins (%3)")
                                             .arg(what, millimetres(b->height), millimetres(room)));
        // On a page 297 high with margins of 10 each, room is 277; a header of 20 and a footer of
        // 15 leave 242 for a body band. If header and footer alone exceed the room, this test is
        // skipped so that the message after the loop names them and not an innocent body band.
        if (body && frame <= room + 1e-6 && b->height > room - frame + 1e-6)
            throw ReportError(operation, QStringLiteral("the %1 (%2) is taller than the page holds between the page "
                                                        "header and footer (%3)")
                                             .arg(what, millimetres(b->height), millimetres(room - frame)));
    }
    if (frame > room + 1e-6)
        throw ReportError(operation, QStringLiteral("the page header and footer bands (%1) are taller than the page "
                                                    "holds between its margins (%2)")
                                         .arg(millimetres(frame), millimetres(room)));
}

// The order matters: beforePrint may change bands and elements, so the variables, the check and
// the pointers to header and footer come after it. Variables are calculated once per run, ahead of
// all drawing. Returns the number of pages printed.
int Report::generate(QPainter& painter, double dpi, const std::function<bool()>& newPage) {
    if (beforePrint)
        beforePrint(*this);
    for (Element* e : elements())
        if (e->kind() == ElementKind::Variable && e->onCalc)
            e->onCalc(*e);

    checkLayout();
    const Band* header = band(BandKind::PageHeader);
    const Band* footer = band(BandKind::PageFooter);
    const double headerHeight = header && header->visible ? header->height : 0;
    const double footerHeight = footer && footer->visible ? footer->height : 0;
    const double bodyTop = page.topMargin + headerHeight;
    // This is both the limit for the body bands and the top of the footer.
    const double bodyBottom = page.height - page.bottomMargin - footerHeight;

    // Where each body band goes: its page and its top.
    struct Placed {
        Band* band;
        int page;
        double top;
    };
    // All bands are placed before anything is drawn, because a page count may have to be printed
    // on the first page.
    std::vector<Placed> placed;
    int pageCount = 1;
    double y = bodyTop;
    for (const auto& b : m_bands) {
        if (!b->visible || b->kind() == BandKind::PageHeader || b->kind() == BandKind::PageFooter)
            continue;
        // A band is not split. With a body from 30 to 272 and bands 100 high, the first two stand
        // at 30 and 130, and the third would end at 330 and so opens page 2 at 30. The test on `y`
        // keeps a band at the top of a page from opening another and leaving an empty one behind.
        if (y + b->height > bodyBottom + 1e-6 && y > bodyTop) {
            // A limit of zero means none. When it is reached, pageCount stays at the pages really
            // printed, and the page count fields show that number.
            if (pageLimit > 0 && pageCount >= pageLimit)
                break; // the page limit: the rest is not printed
            ++pageCount;
            y = bodyTop;
        }
        placed.push_back({b.get(), pageCount, y});
        y += b->height;
    }

    const double mm = dpi / 25.4;
    for (int p = 1; p <= pageCount; ++p) {
        // The first page is open already, so newPage is called from the second on. If it fails or
        // is not set, the run ends without an exception and returns the pages completed so far.
        if (p > 1 && (!newPage || !newPage()))
            return p - 1;
        if (page.frame) {
            painter.save();
            QPen pen(Qt::black);
            pen.setWidthF(page.frameWidth * mm);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(page.leftMargin * mm, page.topMargin * mm,
                                    (page.width - page.leftMargin - page.rightMargin) * mm,
                                    (page.height - page.topMargin - page.bottomMargin) * mm));
            painter.restore();
        }
        if (header && header->visible)
            for (const auto& e : header->elements())
                drawElement(painter, *e, {page.leftMargin, page.topMargin}, mm, p, pageCount);
        for (const Placed& pl : placed)
            if (pl.page == p)
                for (const auto& e : pl.band->elements())
                    drawElement(painter, *e, {page.leftMargin, pl.top}, mm, p, pageCount);
        if (footer && footer->visible)
            for (const auto& e : footer->elements())
                drawElement(painter, *e, {page.leftMargin, bodyBottom}, mm, p, pageCount);
    }
    return pageCount;
}

} // namespace platform::report
