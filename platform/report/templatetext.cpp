// The stored form of a report: JSON text. Its top level:
//   {"format": "ossira-report", "version": 1, "name": ..., "documentName": ...,
//    "page": {"width": 210, "height": 297, "margins": [left, top, right, bottom]},
//    "pageLimit": 1, "onPrintingComplete": handler name, "bands": [band, ...]}
// a band: {"kind": "pageHeader|title|detail|summary|pageFooter", "height": mm,
//          "visible": true, "elements": [element, ...]}
// an element: {"kind": "label|dbText|lookup|image|line|rectangle|system|memo|chart|variable",
//   "name", "rect": [x, y, w, h] (mm in the band), "visible", "tag", "text",
//   "font": {"family", "size", "bold", "italic"}, "color", "fill",
//   "align": "left|center|right" + " top|vcenter|bottom", "wrap",
//   "frame": "box" or ["left", "top", "right", "bottom"], "frameWidth",
//   "source", "field", "format", "lookup": {"source", "key", "result"},
//   "system": "printDate|printDateTime|pageNumber|pageCount|pageNofM",
//   "penWidth", "richText" (HTML), "chart": {"bottom": axis, "left": axis}
//   with an axis {"min", "max", "increment", "log", "labels"}}.
// Every name is checked: an unknown key, kind or value is an error.
#include "report.h"
#include "reporterror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextDocument>
#include <list>
#include <memory>
#include <mutex>

namespace platform::report {
namespace {

// The highest template version this reader takes. A template with a higher version is refused
// whole, since its keys could mean something this code doesn't know.
constexpr int kTemplateVersion = 1;
// Completes the sentence ReportError builds, "Could not %1: %2", so every failure here reads
// "Could not load the report template: " followed by the place and the reason.
const QString kOperation = QStringLiteral("load the report template");

// Raises the error for a template fault. `where` is the place, built up by the callers from the
// outside in, so a message reads like: band "detail", element "Total": "tag" is not a number. It
// is empty for faults of the template as a whole. Being [[noreturn]], it lets `choice` end without
// a return value.
[[noreturn]] void fail(const QString& where, const QString& what) {
    throw ReportError(kOperation, where.isEmpty() ? what : where + QStringLiteral(": ") + what);
}

// Refuses any key outside `allowed`, so a misspelt property is reported instead of silently
// falling back to its default. The comparison is exact: "Tag" is not "tag". A property added to a
// reader below must also be added to the key list of its object.
void checkKeys(const QJsonObject& o, const QSet<QString>& allowed, const QString& where) {
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!allowed.contains(it.key()))
            fail(where, QStringLiteral("unknown property \"%1\"").arg(it.key()));
}

// A missing key gives `def`, which is not checked against `min`; a key that is there must hold a
// JSON number, so null or "12" in quotes is an error. `min` itself is allowed: with min 0, 0
// passes and -1 fails.
double number(const QJsonObject& o, const QString& key, double def, const QString& where, double min = -1e9) {
    if (!o.contains(key))
        return def;
    if (!o[key].isDouble())
        fail(where, QStringLiteral("\"%1\" is not a number").arg(key));
    const double v = o[key].toDouble();
    if (v < min)
        fail(where, QStringLiteral("\"%1\" is below %2").arg(key).arg(min));
    return v;
}

// A missing key and an empty text both come back as an empty string, so callers that need a value
// test for emptiness and report that themselves.
QString text(const QJsonObject& o, const QString& key, const QString& where) {
    if (!o.contains(key))
        return {};
    if (!o[key].isString())
        fail(where, QStringLiteral("\"%1\" is not a text").arg(key));
    return o[key].toString();
}

// Only the JSON values true and false count; 1 or "true" is an error rather than being converted.
bool flag(const QJsonObject& o, const QString& key, bool def, const QString& where) {
    if (!o.contains(key))
        return def;
    if (!o[key].isBool())
        fail(where, QStringLiteral("\"%1\" is not true or false").arg(key));
    return o[key].toBool();
}

// An empty or missing text gives `def`, which may be an invalid colour: that is how an element
// without "fill" ends up with none. Anything else must be a colour Qt can read, such as "#ff0000"
// or "red".
QColor colour(const QJsonObject& o, const QString& key, QColor def, const QString& where) {
    const QString t = text(o, key, where);
    if (t.isEmpty())
        return def;
    QColor c = QColor::fromString(t);
    if (!c.isValid())
        fail(where, QStringLiteral("\"%1\" is not a colour").arg(t));
    return c;
}

// Turns a word of the template into its enum value, ignoring case, so "DBTEXT" finds "dbText". A
// missing key arrives as an empty value, matches no name and so is reported as unknown; this makes
// "kind" and similar keys mandatory without a separate test.
template <class E>
E choice(const QString& value, const std::initializer_list<std::pair<const char*, E>>& names, const QString& what,
         const QString& where) {
    for (const auto& [n, e] : names)
        if (value.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return e;
    fail(where, QStringLiteral("unknown %1 \"%2\"").arg(what, value));
}

// The words may come in any order and each sets only its own direction, a later word replacing an
// earlier one of the same direction. What is not named keeps its start value: "right" gives right
// and vertically centred, "top" gives left and top.
Qt::Alignment alignment(const QString& t, const QString& where) {
    Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignVCenter;
    for (const QString& part : t.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString p = part.toLower();
        if (p == QLatin1String("left")) h = Qt::AlignLeft;
        else if (p == QLatin1String("center")) h = Qt::AlignHCenter;
        else if (p == QLatin1String("right")) h = Qt::AlignRight;
        else if (p == QLatin1String("top")) v = Qt::AlignTop;
        else if (p == QLatin1String("vcenter")) v = Qt::AlignVCenter;
        else if (p == QLatin1String("bottom")) v = Qt::AlignBottom;
        else fail(where, QStringLiteral("unknown alignment \"%1\"").arg(part));
    }
    return h | v;
}

// The rectangle is mandatory wherever this is called: a missing "rect" reads as an empty array and
// fails the size test. Width and height may be 0, as for a horizontal or vertical line, but not
// negative; x and y may be.
QRectF rectOf(const QJsonObject& o, const QString& where) {
    const QJsonArray a = o[QStringLiteral("rect")].toArray();
    if (a.size() != 4)
        fail(where, QStringLiteral("\"rect\" must be four numbers [x, y, width, height]"));
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!a[i].isDouble())
            fail(where, QStringLiteral("\"rect\" must be four numbers [x, y, width, height]"));
        v[i] = a[i].toDouble();
    }
    if (v[2] < 0 || v[3] < 0)
        fail(where, QStringLiteral("\"rect\" has a negative size"));
    return {v[0], v[1], v[2], v[3]};
}

// Reads one chart axis. An empty object is valid and gives an axis from 0 to 1 with labels, no
// title, and a linear scale.
ChartAxis axisOf(const QJsonObject& o, const QString& where) {
    checkKeys(o, {"min", "max", "increment", "log", "labels", "title"}, where);
    ChartAxis a;
    a.minimum = number(o, "min", 0, where);
    a.maximum = number(o, "max", 1, where);
    a.increment = number(o, "increment", 0, where, 0);
    a.logarithmic = flag(o, "log", false, where);
    a.labels = flag(o, "labels", true, where);
    a.title = text(o, "title", where);
    return a;
}

// Adds one element to `band` and fills it from its JSON object. The name is read first so that
// later errors can point to the element. `names` holds the names of all bands read so far, because
// elements are found by name in the whole report.
void readElement(Band& band, const QJsonObject& o, const QString& bandWhere, QSet<QString>& names) {
    const QString name = text(o, "name", bandWhere);
    const QString where = bandWhere + QStringLiteral(", element \"%1\"").arg(name);
    // Reported against the band, as there is no name to show. Trimming serves this test only; the
    // name is stored with its spaces.
    if (name.trimmed().isEmpty())
        fail(bandWhere, QStringLiteral("an element has no name"));
    // Names are compared in lower case because Report::find ignores case: "Total" and "TOTAL"
    // would be the same element to it.
    if (names.contains(name.toLower()))
        fail(where, QStringLiteral("the name is used twice"));
    names.insert(name.toLower());
    checkKeys(o,
              {"kind", "name", "rect", "visible", "tag", "text", "font", "color", "fill", "align", "wrap", "frame",
               "frameWidth", "source", "field", "format", "lookup", "system", "penWidth", "richText", "chart"},
              where);
    const ElementKind kind = choice<ElementKind>(text(o, "kind", where),
                                                 {{"label", ElementKind::Label},
                                                  {"dbText", ElementKind::DBText},
                                                  {"lookup", ElementKind::Lookup},
                                                  {"image", ElementKind::Image},
                                                  {"line", ElementKind::Line},
                                                  {"rectangle", ElementKind::Rectangle},
                                                  {"system", ElementKind::SystemField},
                                                  {"memo", ElementKind::Memo},
                                                  {"chart", ElementKind::Chart},
                                                  {"variable", ElementKind::Variable}},
                                                 QStringLiteral("element kind"), where);
    // A variable may leave out its rectangle and then gets an empty one; every other kind fails in
    // `rectOf` without it.
    Element& e = band.add(kind, name, kind == ElementKind::Variable && !o.contains("rect") ? QRectF() : rectOf(o, where));
    // Variables are hidden unless the template says otherwise; the other kinds are shown.
    e.visible = flag(o, "visible", kind != ElementKind::Variable, where);
    e.tag = static_cast<int>(number(o, "tag", 0, where, 0));
    e.text = text(o, "text", where);
    // Without "font" the element keeps its built-in font. With it, a missing family keeps the
    // built-in one, while size, bold and italic are set afresh: {"size": 12} gives 12 points in
    // the default family, neither bold nor italic.
    if (o.contains("font")) {
        const QJsonObject f = o["font"].toObject();
        checkKeys(f, {"family", "size", "bold", "italic"}, where + QStringLiteral(", font"));
        const QString family = text(f, "family", where);
        if (!family.isEmpty())
            e.font.setFamily(family);
        e.font.setPointSizeF(number(f, "size", 9, where, 1));
        e.font.setBold(flag(f, "bold", false, where));
        e.font.setItalic(flag(f, "italic", false, where));
    }
    e.color = colour(o, "color", Qt::black, where);
    e.fill = colour(o, "fill", QColor(), where);
    if (o.contains("align"))
        e.alignment = alignment(text(o, "align", where), where);
    e.wordWrap = flag(o, "wrap", false, where);
    // "box" replaces the whole Frame, its width included, while a list only switches on the sides
    // it names. An empty list is valid and gives no frame.
    if (o.contains("frame")) {
        const QJsonValue f = o["frame"];
        if (f.isString() && f.toString() == QLatin1String("box"))
            e.frame = Frame::box();
        else if (f.isArray()) {
            for (const QJsonValue& side : f.toArray()) {
                const QString s = side.toString();
                if (s == QLatin1String("left")) e.frame.left = true;
                else if (s == QLatin1String("top")) e.frame.top = true;
                else if (s == QLatin1String("right")) e.frame.right = true;
                else if (s == QLatin1String("bottom")) e.frame.bottom = true;
                else fail(where, QStringLiteral("unknown frame side \"%1\"").arg(s));
            }
        } else
            fail(where, QStringLiteral("\"frame\" must be \"box\" or a list of sides"));
    }
    // Must come after the frame is read, since Frame::box() would put the width back to its
    // default of 0.2 mm.
    e.frame.width = number(o, "frameWidth", e.frame.width, where, 0);
    e.source = text(o, "source", where);
    e.field = text(o, "field", where);
    e.displayFormat = text(o, "format", where);
    // Checked at loading, so that a data text without its source or field is reported with its
    // place in the template and not first noticed on paper. Whether a pipeline of that name exists
    // is not known here.
    if ((kind == ElementKind::DBText || kind == ElementKind::Lookup) && (e.source.isEmpty() || e.field.isEmpty()))
        fail(where, QStringLiteral("a data text needs \"source\" and \"field\""));
    // All three parts are needed to find the row and take the value from it. A missing "lookup"
    // object reads as an empty one and so fails the same test.
    if (kind == ElementKind::Lookup) {
        const QJsonObject l = o["lookup"].toObject();
        checkKeys(l, {"source", "key", "result"}, where + QStringLiteral(", lookup"));
        e.lookupSource = text(l, "source", where);
        e.lookupKey = text(l, "key", where);
        e.lookupResult = text(l, "result", where);
        if (e.lookupSource.isEmpty() || e.lookupKey.isEmpty() || e.lookupResult.isEmpty())
            fail(where, QStringLiteral("a lookup needs \"lookup\": {\"source\", \"key\", \"result\"}"));
    }
    if (kind == ElementKind::SystemField)
        e.systemField = choice<SystemFieldKind>(text(o, "system", where),
                                                {{"printDate", SystemFieldKind::PrintDate},
                                                 {"printDateTime", SystemFieldKind::PrintDateTime},
                                                 {"pageNumber", SystemFieldKind::PageNumber},
                                                 {"pageCount", SystemFieldKind::PageCount},
                                                 {"pageNofM", SystemFieldKind::PageNofM}},
                                                QStringLiteral("system field"), where);
    e.penWidth = number(o, "penWidth", e.penWidth, where, 0);
    // The memo's document takes the element's font as its default before the text goes in, so text
    // without a font of its own prints in it. Rich text wins over "text", which is used as plain
    // text only when "richText" is empty.
    if (kind == ElementKind::Memo) {
        e.document().setDefaultFont(e.font);
        const QString rich = text(o, "richText", where);
        if (!rich.isEmpty()) {
            try {
                e.setRichText(rich);
            } catch (const ReportError& error) {
                // A text beyond the memo's bounds is raised again as a template error, with the
                // element's place in front. Only the detail is passed on, so that the message
                // doesn't hold two "Could not" sentences.
                fail(where, error.detail());
            }
        }
        else
            e.document().setPlainText(e.text);
    }
    // A missing axis reads as an empty object and takes the defaults of `axisOf`. Without "chart"
    // the element keeps its default Chart.
    if (kind == ElementKind::Chart && o.contains("chart")) {
        const QJsonObject c = o["chart"].toObject();
        checkKeys(c, {"bottom", "left", "frame"}, where + QStringLiteral(", chart"));
        e.chart.bottom = axisOf(c["bottom"].toObject(), where + QStringLiteral(", bottom axis"));
        e.chart.left = axisOf(c["left"].toObject(), where + QStringLiteral(", left axis"));
        e.chart.frame = flag(c, "frame", true, where);
    }
}

// Reads the template text into the empty report `r`.
void parseTemplate(Report& r, const QString& templateText) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(templateText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        fail({}, QStringLiteral("the text does not parse (%1 at character %2)")
                     .arg(error.errorString())
                     .arg(error.offset));
    if (!doc.isObject())
        fail({}, QStringLiteral("the text is not a report template"));
    const QJsonObject top = doc.object();
    // Tested before the keys, so that some other JSON text is reported as not being a template
    // instead of by its first unknown property.
    if (top["format"].toString() != QLatin1String("ossira-report"))
        fail({}, QStringLiteral("the text is not a report template"));
    checkKeys(top, {"format", "version", "name", "documentName", "page", "pageLimit", "onPrintingComplete", "bands"},
              QString());
    // A missing version reads as 0 and is refused by the next test, so every template has to state
    // it.
    const int version = static_cast<int>(number(top, "version", 0, {}, 0));
    if (version < 1 || version > kTemplateVersion)
        fail({}, QStringLiteral("template version %1 is not supported (this program reads version %2)")
                     .arg(version)
                     .arg(kTemplateVersion));
    r.name = text(top, "name", {});
    r.documentName = text(top, "documentName", {});
    r.pageLimit = static_cast<int>(number(top, "pageLimit", 0, {}, 0));
    r.onPrintingComplete = text(top, "onPrintingComplete", {});
    // Without "page" the report keeps the PageSetup defaults: A4 upright with its standard
    // margins. Width and height must be at least 10 mm; whether the margins leave room is tested
    // by checkLayout when the report is generated.
    if (top.contains("page")) {
        const QJsonObject p = top["page"].toObject();
        checkKeys(p, {"width", "height", "margins"}, QStringLiteral("page"));
        r.page.width = number(p, "width", 210, QStringLiteral("page"), 10);
        r.page.height = number(p, "height", 297, QStringLiteral("page"), 10);
        if (p.contains("margins")) {
            const QJsonArray m = p["margins"].toArray();
            if (m.size() != 4)
                fail(QStringLiteral("page"), QStringLiteral("\"margins\" must be [left, top, right, bottom]"));
            r.page.leftMargin = m[0].toDouble();
            r.page.topMargin = m[1].toDouble();
            r.page.rightMargin = m[2].toDouble();
            r.page.bottomMargin = m[3].toDouble();
        }
    }
    // Shared by all bands, so a name used in the header can't be used again in the detail.
    QSet<QString> names;
    for (const QJsonValue& bv : top["bands"].toArray()) {
        const QJsonObject b = bv.toObject();
        const QString kindText = text(b, "kind", QStringLiteral("band"));
        const QString where = QStringLiteral("band \"%1\"").arg(kindText);
        checkKeys(b, {"kind", "height", "visible", "elements"}, where);
        const BandKind kind = choice<BandKind>(kindText,
                                               {{"pageHeader", BandKind::PageHeader},
                                                {"title", BandKind::Title},
                                                {"detail", BandKind::Detail},
                                                {"summary", BandKind::Summary},
                                                {"pageFooter", BandKind::PageFooter}},
                                               QStringLiteral("band kind"), where);
        // A template gives each kind once, the detail too, although addBand takes several detail
        // bands from code.
        if (r.band(kind))
            fail(where, QStringLiteral("the band is given twice"));
        Band& band = r.addBand(kind, number(b, "height", 0, where, 0));
        band.visible = flag(b, "visible", true, where);
        for (const QJsonValue& ev : b["elements"].toArray()) {
            if (!ev.isObject())
                fail(where, QStringLiteral("an element is not an object"));
            readElement(band, ev.toObject(), where, names);
        }
    }
}

// The template texts read last, parsed, the latest first: the few designs a
// run of reports prints from are each parsed once.
constexpr std::size_t kParsedTemplates = 16;
// `mutex` guards `parsed`, which all reports of the process share. Each entry pairs the exact
// template text with its layout; the layout is const because every report gets a copy and must not
// change what the next one will read.
struct ParsedTemplates {
    std::mutex mutex;
    std::list<std::pair<QString, std::unique_ptr<const Report>>> parsed;
};
// Created on first use and kept until the program ends; the language makes sure that threads
// arriving together create it once.
ParsedTemplates& parsedTemplates() {
    static ParsedTemplates p;
    return p;
}

} // namespace

// Looks for the text among the parsed ones and copies that layout, or else parses it, copies the
// result and keeps it. Only texts that parsed are kept, so a faulty one is parsed, and fails, on
// every call.
void Report::loadTemplate(const QString& templateText) {
    ParsedTemplates& cache = parsedTemplates();
    {
        // Held during the copy as well: another thread adding a template could otherwise drop this
        // entry while it is being read. It is released before parsing, so a long template doesn't
        // hold up other threads.
        const std::lock_guard lock(cache.mutex);
        for (auto it = cache.parsed.begin(); it != cache.parsed.end(); ++it)
            if (it->first == templateText) {
                // Moves the entry to the front as the latest used. Splicing relinks the list node
                // without copying the text or the layout, and front() is then the entry just
                // found.
                cache.parsed.splice(cache.parsed.begin(), cache.parsed, it);
                copyLayoutFrom(*cache.parsed.front().second);
                return;
            }
    }
    // Emptied before parsing, so that an error leaves this report empty. Parsing goes into a
    // report of its own, so a half-read layout never gets here either.
    clear();
    auto parsed = std::make_unique<Report>();
    parseTemplate(*parsed, templateText);
    copyLayoutFrom(*parsed);
    const std::lock_guard lock(cache.mutex);
    // Comes after the copy, because the move leaves `parsed` empty. Two threads that parse the
    // same text at once each add an entry; a search takes the first, and the other moves back
    // until it is dropped.
    cache.parsed.emplace_front(templateText, std::move(parsed));
    // One entry is added per call, so dropping one is enough to keep the bound: the 17th pushes
    // out the one used longest ago.
    if (cache.parsed.size() > kParsedTemplates)
        cache.parsed.pop_back();
}

} // namespace platform::report
