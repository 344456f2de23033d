#pragma once
// The three outputs of a report, one generation path: the screen preview,
// the printer (the print dialog when asked, one printer kept across a run of
// reports, several reports in one print job) and a PDF file (the archive).
// A report generated once into its pages (ReportPages) goes to the printer
// and to the archive as the same pages.
#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPicture;
class QPrinter;

namespace platform::report {

class Report;
class ReplayFonts;
struct RecordedPages;

enum class Device { Screen, Printer };

// The modal windows of printing. The standard handler shows a print preview
// (maximised, at page width) and the print dialog; tests install their own.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // Shows the report in a preview on `printer` (from which the user may
    // print it).
    virtual void preview(Report& report, QPrinter& printer) = 0;
    // Lets the user choose the printer and its setup; false: cancelled.
    virtual bool choosePrinter(QPrinter& printer) = 0;

    // Installs the handler (null: the standard one); returns the one it replaces.
    static PrintDialogs* setHandler(PrintDialogs* handler);
    static PrintDialogs& handler();
};

// The pages of a report generated once and kept as what was drawn on them
// (pagerecording.h), at the resolution of the archive: they are drawn onto
// the printer and written into the archive file as they are, without the
// report being generated again (its before-print step, variables and data
// texts ran once, for both), and without a text being set again. Pages the
// recording cannot keep exactly are kept as pictures instead (the report
// generated a second time for them) and go to the printer and to Qt's PDF
// writer as before.
class ReportPages {
public:
    // Generates the report's pages. Raises ReportError when it cannot.
    explicit ReportPages(Report& report);
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    // A copy of the pages that another thread may draw or write while these
    // are drawn here (pages are drawn by one thread each).
    std::unique_ptr<ReportPages> copy() const;

    int count() const;
    const QPageLayout& pageLayout() const { return m_layout; }
    const QString& title() const { return m_title; }
    // The recording of the pages; null when they are kept as pictures.
    const std::shared_ptr<const RecordedPages>& recording() const { return m_recording; }

    // Draws the pages with `painter` at its device's resolution, the first on
    // the page the painter is on; `newPage` starts each next one. Returns the
    // pages drawn (fewer when `newPage` fails).
    int paint(QPainter& painter, const std::function<bool()>& newPage) const;

private:
    ReportPages() = default;
    void keepAsPictures(Report& report);
    QPageLayout m_layout;
    QString m_title;
    std::shared_ptr<const RecordedPages> m_recording;
    // The raw fonts of the recording's texts, made by the thread that draws
    // these pages.
    mutable std::unique_ptr<ReplayFonts> m_fonts;
    // Pages kept as pictures: each its drawings with the pictures between
    // them (a picture kept as the image it is, not re-encoded into the
    // drawing), drawn in turn.
    struct Page;
    std::vector<std::unique_ptr<Page>> m_pages;
};

class ReportPrinter {
public:
    ReportPrinter();
    ~ReportPrinter();

    Device device = Device::Screen;
    // Printer output: the print dialog comes first; false prints at once on
    // the printer as last chosen.
    bool showPrintDialog = true;

    // The printer of the run, kept (with the setup chosen in its dialog) until
    // this object goes.
    QPrinter& printer();

    // Generates the report on the device. False when the user cancelled the
    // print dialog; errors of the output raise ReportError.
    bool print(Report& report);
    // Prints pages generated before: the preview of the report (Screen) or the
    // pages on the printer, each print its own job.
    bool print(Report& report, const ReportPages& pages);

    // Several reports in one print job on the printer (a batch: a printer
    // that writes a file gets one file with every report in order). The job
    // begins with the print dialog when showPrintDialog asks for it (false:
    // cancelled, no job); the pages of each report follow those before; the
    // end finishes the output. Raises ReportError when the printer cannot be
    // opened, a page cannot be started or the output not finished.
    bool beginJob(const Report& report);
    void addToJob(const ReportPages& pages);
    void endJob();
    bool jobOpen() const { return m_job != nullptr; }

private:
    struct Job;
    // The printer set up for the report, after the print dialog when asked;
    // false: the dialog was cancelled.
    bool choosePrinterFor(const Report& report);
    bool printWith(Report& report, const ReportPages* pages);
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<Job> m_job;
};

// Generates the report into a PDF file: written completely or not at all (an
// existing file is replaced only by a finished one). Raises ReportError naming
// the file when it cannot be written.
void printToPdf(Report& report, const QString& fileName);
// The same with pages generated before.
void printToPdf(const ReportPages& pages, const QString& fileName);
// The PDF document of pages generated before, in memory (a report archive's
// bytes): written from their recording by the report layer, or by Qt's
// writer for pages kept as pictures. Raises ReportError when it cannot be
// made.
QByteArray pdfOf(const ReportPages& pages);

// Sets the printer's paper to the report's page, with the origin at the
// paper's corner.
void setupPrinterPage(QPrinter& printer, const Report& report);

} // namespace platform::report
