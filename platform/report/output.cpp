/*
 * Sends a report to a preview window, a printer or a PDF file, either by generating it straight
 * onto the device or from ReportPages, which holds pages drawn beforehand. ReportPages first
 * records the drawing; if the recording refuses something, the report is generated again into
 * QPicture pieces with the images between them, and paint() and count() serve both forms.
 * ReportPrinter keeps one QPrinter across prints and, for a batch, one open painter: beginJob,
 * then addToJob for each report, then endJob. The PDF functions share writePdf, which picks the
 * writer by the form of the pages.
 */
#include "output.h"
#include "pagerecording.h"
#include "pdfwriter.h"
#include "report.h"
#include "reporterror.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>

namespace platform::report {
namespace {

// A report page of 297 by 210 mm gives a size of 210 by 297 turned to Landscape; one of 210 by 297
// gives the same size in Portrait. A square page stays Portrait, since only a width greater than
// the height turns it.
QPageLayout pageLayoutOf(const Report& report) {
    // The paper upright, turned for a page wider than high (a size given
    // wide and turned as well would come out upright again).
    const double shorter = std::min(report.page.width, report.page.height);
    const double longer = std::max(report.page.width, report.page.height);
    const QPageSize size(QSizeF(shorter, longer), QPageSize::Millimeter);
    return QPageLayout(size, report.page.width > report.page.height ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(), QPageLayout::Millimeter);
}

// Pages are kept at the resolution of the archive file.
constexpr int kPageDpi = kRecordDpi;

// A page's drawing, made as on a device of kPageDpi dots per inch, so that
// texts are set and aligned as on the archive's page.
class RecordedPage final : public QPicture {
protected:
    // Only the resolution is answered differently from QPicture; the other metrics stay the
    // picture's own. paint() makes up for the difference in scale when the drawing is played.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return kPageDpi;
        default: return QPicture::metric(m);
        }
    }
};

// Paper is compared by its size, not its name. Margins are left out of the comparison: layouts
// made by pageLayoutOf have none.
bool sameLayout(const QPageLayout& a, const QPageLayout& b) {
    return a.pageSize().isEquivalentTo(b.pageSize()) && a.orientation() == b.orientation();
}

class StandardDialogs final : public PrintDialogs {
public:
    void preview(Report& report, QPrinter& printer) override {
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(report.title());
        // The preview asks for its pages through this signal, and each time the report is
        // generated anew on the printer handed in. The page is set up first because paper or
        // orientation may have been changed in the dialog. Capturing the report by reference holds
        // because exec() below returns before preview() does.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&report](QPrinter* p) {
            setupPrinterPage(*p, report);
            report.generate(*p);
        });
        if (auto* widget = dialog.findChild<QPrintPreviewWidget*>())
            widget->fitToWidth();
        // Ctrl+P prints, as the Print button does.
        const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
        // The dialog has no public access to its Print action, so it is looked up by its
        // translated text. An action that already has a shortcut keeps it, and when no text
        // matches nothing changes.
        for (QAction* action : dialog.findChildren<QAction*>())
            if (action->text() == printText && action->shortcut().isEmpty())
                action->setShortcut(QKeySequence::Print);
        dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
        dialog.exec();
    }
    bool choosePrinter(QPrinter& printer) override {
        QPrintDialog dialog(&printer);
        return dialog.exec() == QDialog::Accepted;
    }
};

PrintDialogs* installedHandler = nullptr;

} // namespace

// The handler is kept as a plain pointer and not owned, so it must live until another one is
// installed. Passing the returned pointer in again restores the former state; a returned null
// stands for the standard dialogs.
PrintDialogs* PrintDialogs::setHandler(PrintDialogs* h) {
    PrintDialogs* old = installedHandler;
    installedHandler = h;
    return old;
}

PrintDialogs& PrintDialogs::handler() {
    static StandardDialogs standard;
    return installedHandler ? *installedHandler : standard;
}

// The document name set here is the one a whole batch job carries: addToJob changes the page
// layout for later reports but not the name.
void setupPrinterPage(QPrinter& printer, const Report& report) {
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutOf(report));
    printer.setDocName(report.title());
}

// --- pages generated once ---

struct ReportPages::Page {
    struct Picture {
        QRectF target; // device units of kPageDpi
        QImage image;
    };
    std::vector<std::unique_ptr<QPicture>> drawings; // one more than pictures
    std::vector<Picture> pictures;                   // each after the drawing of its index
};

// When the recording refuses a drawing, the report is generated a second time by keepAsPictures,
// so it must bear being generated twice. A refusal on the last page is not seen by the page
// callback, but take() gives null for it as well.
ReportPages::ReportPages(Report& report) : m_layout(pageLayoutOf(report)), m_title(report.title()) {
    const QString operation = QStringLiteral("print the report %1").arg(m_title);
    PageRecorder recorder(m_layout);
    {
        QPainter painter;
        if (!painter.begin(&recorder.device()))
            throw ReportError(operation, QStringLiteral("its pages cannot be drawn"));
        try {
            // A drawing the recording refuses ends it at the next page: the
            // pages are then drawn again as pictures.
            report.generate(painter, kRecordDpi, [&] {
                if (!recorder.refused().isEmpty())
                    return false;
                recorder.newPage();
                return true;
            });
        } catch (...) {
            painter.end();
            throw;
        }
        // The drawing has to be over before take(), which moves the pages out of the engine and
        // leaves it none to record into.
        painter.end();
    }
    m_recording = recorder.take();
    if (!m_recording)
        keepAsPictures(report);
}

// A page with two images becomes drawing 0, image 0, drawing 1, image 1, drawing 2: each image
// closes the current QPicture and opens the next. So a page has one more drawing than images, the
// order in which paint() puts them back together.
void ReportPages::keepAsPictures(Report& report) {
    const QString operation = QStringLiteral("print the report %1").arg(m_title);
    QPainter painter;
    // The next drawing of the page, after the page's pictures so far.
    const auto nextDrawing = [&] {
        m_pages.back()->drawings.push_back(std::make_unique<RecordedPage>());
        return painter.begin(m_pages.back()->drawings.back().get());
    };
    m_pages.push_back(std::make_unique<Page>());
    if (!nextDrawing())
        throw ReportError(operation, QStringLiteral("its pages cannot be drawn"));
    // The onImage callback refers to locals of this method, so it is taken off the report on every
    // way out, exceptions included. Left in place, it would be called with a painter that no
    // longer exists.
    struct PicturesKept {
        Report& report;
        ~PicturesKept() { report.onImage = nullptr; }
    } kept{report};
    report.onImage = [&](const QRectF& target, const QImage& image) {
        painter.end();
        m_pages.back()->pictures.push_back({target, image});
        if (!nextDrawing())
            throw ReportError(operation, QStringLiteral("its pages cannot be drawn"));
    };
    try {
        report.generate(painter, kPageDpi, [&] {
            // Ending the painter completes the last drawing of the page, and frees the painter to
            // begin on the first drawing of the next one. A false from nextDrawing tells generate
            // that the page could not be started.
            painter.end();
            m_pages.push_back(std::make_unique<Page>());
            return nextDrawing();
        });
    } catch (...) {
        // The painter is already inactive when the exception comes from a drawing that could not
        // begin.
        if (painter.isActive())
            painter.end();
        throw;
    }
    if (painter.isActive() && !painter.end())
        throw ReportError(operation, QStringLiteral("its pages could not be finished"));
}

ReportPages::~ReportPages() = default;

int ReportPages::count() const {
    return m_recording ? static_cast<int>(m_recording->pages.size()) : static_cast<int>(m_pages.size());
}

std::unique_ptr<ReportPages> ReportPages::copy() const {
    std::unique_ptr<ReportPages> c(new ReportPages);
    c->m_layout = m_layout;
    c->m_title = m_title;
    c->m_recording = m_recording; // not changed after it is made: shared
    for (const auto& page : m_pages) {
        auto p = std::make_unique<Page>();
        for (const auto& drawing : page->drawings) {
            p->drawings.push_back(std::make_unique<RecordedPage>());
            // The drawing is filled from the bytes of the other, so the copy plays data of its
            // own. The copy's m_fonts stays unset: paint() makes the fonts on the thread that
            // first draws the copy.
            p->drawings.back()->setData(drawing->data(), drawing->size());
        }
        p->pictures = page->pictures; // images are shared read-only between threads
        c->m_pages.push_back(std::move(p));
    }
    return c;
}

// The first page goes on the page the painter is already on, so newPage is asked only from the
// second on. With three pages and a newPage that fails at its second call the result is 2, and
// callers compare it with count() to notice the shortfall. An empty newPage stops after one page.
int ReportPages::paint(QPainter& painter, const std::function<bool()>& newPage) const {
    if (m_recording) {
        if (!m_fonts)
            m_fonts = std::make_unique<ReplayFonts>();
        for (std::size_t i = 0; i < m_recording->pages.size(); ++i) {
            if (i > 0 && (!newPage || !newPage()))
                return static_cast<int>(i);
            replayPage(*m_recording, i, painter, *m_fonts);
        }
        return count();
    }
    // A picture plays scaled from the default resolution to the device's;
    // these were drawn at kPageDpi.
    static const double defaultDpi = QPicture().logicalDpiX();
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (i > 0 && (!newPage || !newPage()))
            return static_cast<int>(i);
        const Page& page = *m_pages[i];
        painter.save();
        // A point at x = kPageDpi, one inch, is scaled to defaultDpi here, and playing the picture
        // takes that to the device's own dots per inch. It lands one inch from the edge on any
        // device.
        painter.scale(defaultDpi / kPageDpi, defaultDpi / kPageDpi);
        for (std::size_t d = 0; d < page.drawings.size(); ++d) {
            painter.drawPicture(QPointF(0, 0), *page.drawings[d]);
            if (d < page.pictures.size()) {
                // The inner save and restore keep the smoothing hint to the image, so that the
                // next drawing does not play with it.
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(page.pictures[d].target, page.pictures[d].image);
                painter.restore();
            }
        }
        painter.restore();
    }
    return count();
}

// --- the printer ---

struct ReportPrinter::Job {
    QPainter painter;
    int reports = 0;
};

ReportPrinter::ReportPrinter() = default;
ReportPrinter::~ReportPrinter() = default;

QPrinter& ReportPrinter::printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

bool ReportPrinter::choosePrinterFor(const Report& report) {
    QPrinter& p = printer();
    // Set up before the dialog so that it opens with the report's paper, and again after it
    // because the user's choices may have replaced the page layout. The second call makes the
    // report's page win.
    setupPrinterPage(p, report);
    if (showPrintDialog && !PrintDialogs::handler().choosePrinter(p))
        return false;
    setupPrinterPage(p, report);
    return true;
}

bool ReportPrinter::print(Report& report) { return printWith(report, nullptr); }

bool ReportPrinter::print(Report& report, const ReportPages& pages) { return printWith(report, &pages); }

bool ReportPrinter::printWith(Report& report, const ReportPages* pages) {
    // On the screen the pages passed in are not used: the preview generates the report itself, and
    // printingComplete is not called from here.
    if (device == Device::Screen) {
        QPrinter& p = printer();
        setupPrinterPage(p, report);
        PrintDialogs::handler().preview(report, p);
        return true;
    }
    if (!choosePrinterFor(report))
        return false;
    QPrinter& p = printer();
    if (!pages) {
        report.generate(p);
        if (report.printingComplete)
            report.printingComplete(report);
        return true;
    }
    const QString operation = QStringLiteral("print the report %1").arg(pages->title());
    QPainter painter;
    if (!painter.begin(&p))
        throw ReportError(operation, QStringLiteral("the output device cannot be opened"));
    const int drawn = pages->paint(painter, [&p] { return p.newPage(); });
    // end() comes first in the condition, so the output is closed even when too few pages were
    // drawn. printingComplete runs only after both tests have passed.
    if (!painter.end() || drawn < pages->count())
        throw ReportError(operation, QStringLiteral("the output could not be finished"));
    if (report.printingComplete)
        report.printingComplete(report);
    return true;
}

// With a job already open this returns true without showing the dialog again. The job is stored in
// m_job only once its painter has begun, so after an exception or a cancelled dialog jobOpen() is
// still false.
bool ReportPrinter::beginJob(const Report& report) {
    if (m_job)
        return true;
    if (!choosePrinterFor(report))
        return false;
    auto job = std::make_unique<Job>();
    if (!job->painter.begin(&printer()))
        throw ReportError(QStringLiteral("print the reports"), QStringLiteral("the output device cannot be opened"));
    m_job = std::move(job);
    return true;
}

void ReportPrinter::addToJob(const ReportPages& pages) {
    const QString operation = QStringLiteral("print the report %1").arg(pages.title());
    if (!m_job)
        throw ReportError(operation, QStringLiteral("no print job is open"));
    QPrinter& p = *m_printer;
    // The first report uses the page that beginJob opened, in the layout of the report given
    // there. For later ones the layout must be set before newPage(), because it takes effect with
    // the next page.
    if (m_job->reports > 0) {
        // The next report on a page of its own, in its own page size.
        if (!sameLayout(p.pageLayout(), pages.pageLayout()))
            p.setPageLayout(pages.pageLayout());
        if (!p.newPage())
            throw ReportError(operation, QStringLiteral("a new page cannot be started"));
    }
    const int drawn = pages.paint(m_job->painter, [&p] { return p.newPage(); });
    if (drawn < pages.count())
        throw ReportError(operation, QStringLiteral("a new page cannot be started"));
    ++m_job->reports;
}

void ReportPrinter::endJob() {
    if (!m_job)
        return;
    // The job is moved out before it is ended, so even when ending fails no job stays open and a
    // further endJob does nothing.
    const std::unique_ptr<Job> job = std::move(m_job);
    if (!job->painter.end())
        throw ReportError(QStringLiteral("print the reports"), QStringLiteral("the output could not be finished"));
}

void printToPdf(Report& report, const QString& fileName) { printToPdf(ReportPages(report), fileName); }

namespace {

// Writes the pages as a PDF document into `device` (open for writing): by
// the report layer's own writer, or Qt's for pages that one does not write.
// False when the PDF could not be started or finished.
bool writePdf(const ReportPages& pages, QIODevice& device) {
    if (pages.recording()) {
        const QByteArray pdf = pdfOfRecording(*pages.recording(), pages.title(), QStringLiteral("Ossira5"));
        return device.write(pdf) == pdf.size();
    }
    QPdfWriter writer(&device);
    // At this resolution paint() plays the drawings at a net scale of 1, as they were made.
    writer.setResolution(kPageDpi);
    writer.setPageLayout(pages.pageLayout());
    writer.setTitle(pages.title());
    writer.setCreator(QStringLiteral("Ossira5"));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const int drawn = pages.paint(painter, [&writer] { return writer.newPage(); });
    return painter.end() && drawn == pages.count();
}

} // namespace

void printToPdf(const ReportPages& pages, const QString& fileName) {
    const QString operation = QStringLiteral("write the report file %1").arg(QDir::toNativeSeparators(fileName));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(operation, file.errorString());
    // QSaveFile writes beside the target and replaces it only in commit(), so leaving by an
    // exception keeps an existing file as it was.
    if (!writePdf(pages, file)) {
        file.cancelWriting();
        throw ReportError(operation, QStringLiteral("the output could not be finished"));
    }
    if (!file.commit())
        throw ReportError(operation, file.errorString());
}

QByteArray pdfOf(const ReportPages& pages) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    if (!writePdf(pages, buffer))
        throw ReportError(QStringLiteral("write the report %1 as PDF").arg(pages.title()),
                          QStringLiteral("the output could not be finished"));
    buffer.close();
    return pdf;
}

} // namespace platform::report
