#include "report.h"
#include "reporterror.h"

#include "db/dataset.h"
#include "db/field.h"

#include <QAbstractTextDocumentLayout>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

namespace platform::report {

// --- pipelines ---

QString FormatNumber(const QString& format, double value) {
    const qsizetype first = format.indexOf(QRegularExpression(QStringLiteral("[0#]")));
    if (first < 0)
        return format + db::formatFloat({}, value);
    const qsizetype last = format.lastIndexOf(QRegularExpression(QStringLiteral("[0#]")));
    return format.left(first) + db::formatFloat(format.mid(first, last - first + 1), value) + format.mid(last + 1);
}

QVariant DatasetPipeline::value(const QString& field) const {
    if (!m_dataset.active() || m_dataset.isEmpty())
        return {};
    const db::Field* f = m_dataset.findField(field);
    return f ? f->value() : QVariant();
}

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

void Element::loadPicture(const QString& fileName) {
    QImageReader reader(fileName);
    QImage image = reader.read();
    if (image.isNull())
        throw ReportError(QStringLiteral("load the picture of %1").arg(m_name),
                          QStringLiteral("%1: %2").arg(fileName, reader.errorString()));
    picture = std::move(image);
}

QTextDocument& Element::document() {
    if (!m_document) {
        m_document = std::make_unique<QTextDocument>();
        m_document->setDocumentMargin(0);
        m_document->setDefaultFont(font);
    }
    return *m_document;
}

namespace {
// The device the memos are measured on: 300 dots per inch.
constexpr double kMeasureDpi = 300;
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

double Element::documentHeight() {
    QTextDocument& d = document();
    d.documentLayout()->setPaintDevice(&measureDevice());
    d.setTextWidth(rect.width() * kMeasureDpi / 25.4);
    return d.size().height() * 25.4 / kMeasureDpi;
}

Element& Band::add(ElementKind kind, const QString& name, const QRectF& rect) {
    m_elements.push_back(std::make_unique<Element>(kind, name));
    m_elements.back()->rect = rect;
    return *m_elements.back();
}

// --- the report ---

Report::Report() = default;
Report::~Report() = default;

void Report::clear() {
    m_bands.clear();
    name.clear();
    page = PageSetup{};
    pageLimit = 0;
    onPrintingComplete.clear();
}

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

Band* Report::band(BandKind kind) const {
    for (const auto& b : m_bands)
        if (b->kind() == kind)
            return b.get();
    return nullptr;
}

Element* Report::find(const QString& n) const {
    for (const auto& b : m_bands)
        for (const auto& e : b->elements())
            if (e->name().compare(n, Qt::CaseInsensitive) == 0)
                return e.get();
    return nullptr;
}

std::vector<Element*> Report::elements() const {
    std::vector<Element*> out;
    for (const auto& b : m_bands)
        for (const auto& e : b->elements())
            out.push_back(e.get());
    return out;
}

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

void Report::translateLabels(const std::function<QString(int, const QString&)>& translate) {
    for (Element* e : elements())
        if (e->kind() == ElementKind::Label && e->tag > 0)
            e->text = translate(e->tag, e->text);
}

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

void Report::drawElement(QPainter& painter, Element& e, const QPointF& originMm, double mm, int pageNo,
                         int pageCount) {
    if (!e.visible || e.kind() == ElementKind::Variable)
        return;
    const QRectF r((originMm.x() + e.rect.x()) * mm, (originMm.y() + e.rect.y()) * mm, e.rect.width() * mm,
                   e.rect.height() * mm);
    painter.save();
    switch (e.kind()) {
    case ElementKind::Line: {
        painter.setPen(QPen(e.color, e.penWidth * mm, Qt::SolidLine, Qt::FlatCap));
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
    case ElementKind::Image:
        if (!e.picture.isNull()) {
            QSizeF s = QSizeF(e.picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
            double x = r.left();
            if (e.alignment & Qt::AlignHCenter)
                x = r.left() + (r.width() - s.width()) / 2;
            else if (e.alignment & Qt::AlignRight)
                x = r.right() - s.width();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(QPointF(x, r.top()), s), e.picture);
        }
        break;
    case ElementKind::Memo: {
        QTextDocument& d = e.document();
        d.documentLayout()->setPaintDevice(painter.device());
        d.setTextWidth(r.width());
        painter.setClipRect(r);
        painter.translate(r.topLeft());
        d.drawContents(&painter, QRectF(0, 0, r.width(), r.height()));
        d.documentLayout()->setPaintDevice(nullptr);
        break;
    }
    case ElementKind::Chart: paintChart(painter, r, e.chart, mm, e.font); break;
    case ElementKind::Painted:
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
        const QRectF inner = e.frame.any() ? r.adjusted(0.8 * mm, 0, -0.8 * mm, 0) : r;
        painter.drawText(inner, t, option);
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

int Report::generate(QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("print the report %1").arg(documentName.isEmpty() ? name : documentName),
                          QStringLiteral("the output device cannot be opened"));
    const double dpi = device.logicalDpiX();
    const int pages = generate(painter, dpi, [&] { return device.newPage(); });
    if (!painter.end())
        throw ReportError(QStringLiteral("print the report %1").arg(documentName.isEmpty() ? name : documentName),
                          QStringLiteral("the output could not be finished"));
    return pages;
}

int Report::generate(QPainter& painter, double dpi, const std::function<bool()>& newPage) {
    if (beforePrint)
        beforePrint(*this);
    for (Element* e : elements())
        if (e->kind() == ElementKind::Variable && e->onCalc)
            e->onCalc(*e);

    const Band* header = band(BandKind::PageHeader);
    const Band* footer = band(BandKind::PageFooter);
    const double headerHeight = header && header->visible ? header->height : 0;
    const double footerHeight = footer && footer->visible ? footer->height : 0;
    const double bodyTop = page.topMargin + headerHeight;
    const double bodyBottom = page.height - page.bottomMargin - footerHeight;

    // Where each body band goes: its page and its top.
    struct Placed {
        Band* band;
        int page;
        double top;
    };
    std::vector<Placed> placed;
    int pageCount = 1;
    double y = bodyTop;
    for (const auto& b : m_bands) {
        if (!b->visible || b->kind() == BandKind::PageHeader || b->kind() == BandKind::PageFooter)
            continue;
        if (y + b->height > bodyBottom + 1e-6 && y > bodyTop) {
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
        if (p > 1 && (!newPage || !newPage()))
            return p - 1;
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
