#pragma once
// A report: an A4 page in millimetres with margins, bands (page header,
// title, detail, summary, page footer) and named elements on them. A report
// is built from a stored template (JSON text, see templatetext.h) or laid out
// in code with the same calls, then generated into a preview, a printer or a
// PDF file (output.h). Elements are found by name without regard to case.
#include "chart.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QPagedPaintDevice;
class QTextDocument;

namespace platform::db {
class Dataset;
}

namespace platform::report {

// A named source of field values that data texts print.
class DataPipeline {
public:
    virtual ~DataPipeline() = default;
    // The field's value on the current row; null when there is no row or no such field.
    virtual QVariant value(const QString& field) const = 0;
    // The field's text with `format` (number or date format; empty: the field's own text).
    virtual QString text(const QString& field, const QString& format) const = 0;
    // The value of `resultField` on the row whose `keyField` equals `key`; null when none.
    virtual QVariant lookup(const QString& keyField, const QVariant& key, const QString& resultField) const = 0;
};

// A number with a display format of the database layer ("0.00", "#,##0"),
// with text before and after it kept as it stands ("1:0" gives "1:203").
QString FormatNumber(const QString& format, double value);

// A pipeline over a dataset of the database layer (its current row).
class DatasetPipeline final : public DataPipeline {
public:
    explicit DatasetPipeline(db::Dataset& dataset) : m_dataset(dataset) {}
    QVariant value(const QString& field) const override;
    QString text(const QString& field, const QString& format) const override;
    QVariant lookup(const QString& keyField, const QVariant& key, const QString& resultField) const override;

private:
    db::Dataset& m_dataset;
};

enum class ElementKind { Label, DBText, Lookup, Image, Line, Rectangle, SystemField, Memo, Chart, Variable, Painted };
enum class BandKind { PageHeader, Title, Detail, Summary, PageFooter };
enum class SystemFieldKind { PrintDate, PrintDateTime, PageNumber, PageCount, PageNofM };

struct Frame {
    bool left = false, top = false, right = false, bottom = false;
    double width = 0.2; // millimetres
    bool any() const { return left || top || right || bottom; }
    static Frame box() { return {true, true, true, true}; }
};

class Band;
class Element;

// What an element shows and how, copied whole with it.
struct ElementProperties {
    QRectF rect;          // millimetres, relative to the band's top left corner (inside the margins)
    bool visible = true;
    int tag = 0;          // text id: labels are translated by it
    QString text;         // label caption; variable value
    QFont font{QStringLiteral("DejaVu Sans"), 9};
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
    Frame frame;
    QColor fill;          // rectangles and text backgrounds; invalid: none

    // Data texts and lookups: the pipeline (by name, without regard to case) and field.
    QString source;
    QString field;
    QString displayFormat;
    // Lookups: the text shown is `lookupResult` of the row of `lookupSource`
    // whose `lookupKey` equals the value of `source`.`field`.
    QString lookupSource;
    QString lookupKey;
    QString lookupResult;

    SystemFieldKind systemField = SystemFieldKind::PrintDate;
    double penWidth = 0.3; // lines and rectangles, millimetres

    // Images: the picture shown, stretched into the element's rectangle with
    // its aspect ratio kept.
    QImage picture;
    // Charts.
    Chart chart;
    // Painted elements: drawn by the caller into the element's rectangle in
    // device units (for example a window's chart scene rendered as vectors);
    // `mm` is the device units of one millimetre. The painter is saved and
    // clipped to the rectangle around the call.
    std::function<void(QPainter&, const QRectF&, double mm)> onPaint;
    // Variables: run on every generation pass before anything is drawn.
    std::function<void(Element&)> onCalc;
    // Memos: the text drawn at this scale (below 1 when Report::fitMemosToText
    // set it smaller to fit its rectangle).
    double textScale = 1.0;
};

class Element : public ElementProperties {
public:
    Element(ElementKind kind, QString name);
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    ElementKind kind() const { return m_kind; }
    const QString& name() const { return m_name; }

    // Images.
    void loadPicture(const QString& fileName); // throws ReportError when the file cannot be read

    // Memos: the rich text. The document lays out at the element's width.
    // Its text is wrapped at word boundaries, and a word longer than the line
    // anywhere (as a word processor does).
    QTextDocument& document();
    double documentHeight();  // millimetres at the element's width
    // Millimetres at that width; with `atMostMm`, a text longer than a
    // rectangle of that width and height could show is laid out only as far
    // as such a rectangle could show (its height then at least about
    // `atMostMm`), so that the time it takes does not grow with the text
    // beyond what a page can show.
    double documentHeightAt(double widthMm, double atMostMm = std::numeric_limits<double>::infinity());
    // Sets the memo's rich text (HTML). A text that no page could show in
    // time is refused with ReportError naming the memo and the bound: more
    // than kMaxRichTextCharacters characters, tables nested more than
    // kMaxRichTextTableDepth deep, or more than kMaxRichTextCells cells (the
    // time to lay out nested tables doubles with every level).
    void setRichText(const QString& html);
    static constexpr int kMaxRichTextCharacters = 256 * 1024;
    static constexpr int kMaxRichTextTableDepth = 4;
    static constexpr int kMaxRichTextCells = 1000;
    double documentWidth() const { return rect.width(); }
    // The memo as printed into a rectangle of that size in device units,
    // laid out on `device`: null when the memo's own document is printed
    // (all of it fits), a copy whose words longer than a line have break
    // opportunities when it has such words (as measured); for a text longer
    // than the rectangle, a copy cut to the lines that fit, ending with the
    // mark "[\u2026]", so that a cut text says so (a text of more characters
    // than the rectangle can hold, megabytes in a memo, is cut before it is
    // laid out, so that it prints as fast as one that fits).
    std::unique_ptr<QTextDocument> documentToPrint(QPaintDevice* device, double widthDevice, double heightDevice);

    // A copy of the element with every property, its memo's document copied.
    std::unique_ptr<Element> clone() const;

private:
    // The document laid out in place of `d` (a copy with break opportunities
    // in its words longer than any line can hold), or null when `d` itself is.
    std::unique_ptr<QTextDocument> breakableCopy(const QTextDocument& d) const;

    ElementKind m_kind;
    QString m_name;
    std::unique_ptr<QTextDocument> m_document;
};

class Band {
public:
    explicit Band(BandKind kind, double height = 0) : height(height), m_kind(kind) {}
    BandKind kind() const { return m_kind; }
    double height; // millimetres
    bool visible = true;

    Element& add(ElementKind kind, const QString& name, const QRectF& rect);
    // Adds a copy of an element (of another report's band).
    Element& addCopy(const Element& element);
    const std::vector<std::unique_ptr<Element>>& elements() const { return m_elements; }

private:
    BandKind m_kind;
    std::vector<std::unique_ptr<Element>> m_elements;
};

struct PageSetup {
    double width = 210, height = 297; // A4, millimetres
    double leftMargin = 15, topMargin = 12, rightMargin = 15, bottomMargin = 12;
    // A frame around every page's printable area, on the margins.
    bool frame = false;
    double frameWidth = 0.3; // millimetres
};

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    QString name;          // the template's name
    QString documentName;  // the printed document's title
    // The name of this printing for the user (the report of one patient):
    // the preview's title, the print job's and a PDF's name; none from a template.
    QString jobName;
    PageSetup page;
    // The title a printout and its errors show: the printing's name, else the
    // document's, else the template's name.
    QString title() const { return !jobName.isEmpty() ? jobName : documentName.isEmpty() ? name : documentName; }
    int pageLimit = 0;     // 0: no limit

    // Replaces the whole layout by the template text. A text that does not
    // parse or names an unknown kind, band or property raises ReportError, and
    // the report is left empty: nothing of an earlier template survives. The
    // last few texts read are kept parsed for the process: a text read again
    // gives a copy of its layout without being parsed again.
    void loadTemplate(const QString& templateText);
    // Replaces the whole layout (bands, elements, page, names, page limit and
    // the printing-complete handler's name) by a copy of another report's.
    void copyLayoutFrom(const Report& other);
    // Empties the layout: bands and elements, names, page, page limit and the
    // printing-complete handler's name.
    void clear();

    // Adds a band; a report has one band of each kind but the detail, whose
    // bands follow one another in the order they were added.
    Band& addBand(BandKind kind, double height);
    Band* band(BandKind kind) const;
    const std::vector<std::unique_ptr<Band>>& bands() const { return m_bands; }

    // The element of that name, without regard to case; null when none.
    Element* find(const QString& name) const;
    bool has(const QString& name) const { return find(name) != nullptr; }
    std::vector<Element*> elements() const;

    // Every memo shows its whole text: a memo of a body band grows to hold
    // it (the elements below it in its band move down with it, the band
    // grows), as far as the page allows (one page when the page limit is 1);
    // what the page cannot hold is set smaller to fit, down to
    // kMinMemoTextScale, and a text that does not fit even so is printed cut
    // with its mark. Run once the memos hold their texts, before the report
    // is generated.
    void fitMemosToText();
    static constexpr double kMinMemoTextScale = 0.6;

    // Every label with a text id (Tag above 0) gets translate(Tag, its caption).
    void translateLabels(const std::function<QString(int, const QString&)>& translate);

    // Data sources, by name without regard to case; owned by the caller.
    void setPipeline(const QString& name, const DataPipeline* pipeline);
    const DataPipeline* pipeline(const QString& name) const;

    // Runs before each generation pass (after the variables' calculations are
    // scheduled, before any drawing).
    std::function<void(Report&)> beforePrint;
    // The name of the program's handler that the template binds to its
    // printing-complete event (empty: none); the program binds `printingComplete`
    // by that name. It runs when the report was printed on a printer.
    QString onPrintingComplete;
    std::function<void(Report&)> printingComplete;

    // The date and time system fields print (the generation time when unset).
    QDateTime printTime;

    // Where pictures go while the report is generated: when set, each image
    // element's picture is handed to it with its rectangle in device units
    // (in the order of drawing, between the painter's drawings) in place of
    // being drawn with the painter; pages kept as drawings keep it as it is.
    std::function<void(const QRectF&, const QImage&)> onImage;

    // Generates the pages onto `device` (a printer or PDF writer, already set
    // to the report's page size) with one painter. Returns the pages printed.
    int generate(QPagedPaintDevice& device);
    // Generates the pages with `painter` on a device of `dpi` dots per inch;
    // `newPage` starts the next page (null: one page only).
    int generate(QPainter& painter, double dpi, const std::function<bool()>& newPage);

    // The text a data, lookup or system element prints now.
    QString elementText(const Element& e, int pageNo = 1, int pageCount = 1) const;

    // Raises ReportError naming the band or margin when the layout cannot go
    // on the page: a page without room between its margins, a band not of a
    // height, or a band taller than the page holds (the body bands between
    // the page header and footer). Generating checks it first.
    void checkLayout() const;

private:
    void drawElement(QPainter& painter, Element& e, const QPointF& originMm, double mm, int pageNo, int pageCount);
    std::vector<std::unique_ptr<Band>> m_bands;
    std::map<QString, const DataPipeline*> m_pipelines; // keys in lower case
};

} // namespace platform::report
