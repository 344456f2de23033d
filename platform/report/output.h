#pragma once
// The three outputs of a report, one generation path: the screen preview,
// the printer (the print dialog when asked, one printer kept across a run of
// reports) and a PDF file (the archive).
#include <QString>
#include <memory>

class QPrinter;

namespace platform::report {

class Report;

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

private:
    std::unique_ptr<QPrinter> m_printer;
};

// Generates the report into a PDF file: written completely or not at all (an
// existing file is replaced only by a finished one). Raises ReportError naming
// the file when it cannot be written.
void printToPdf(Report& report, const QString& fileName);

// Sets the printer's paper to the report's page, with the origin at the
// paper's corner.
void setupPrinterPage(QPrinter& printer, const Report& report);

} // namespace platform::report
