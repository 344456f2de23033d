#include "output.h"
#include "report.h"
#include "reporterror.h"

#include <QDir>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>

namespace platform::report {
namespace {

QPageLayout pageLayoutOf(const Report& report) {
    const QPageSize size(QSizeF(report.page.width, report.page.height), QPageSize::Millimeter);
    return QPageLayout(size, report.page.width > report.page.height ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(), QPageLayout::Millimeter);
}

QString titleOf(const Report& report) { return report.documentName.isEmpty() ? report.name : report.documentName; }

class StandardDialogs final : public PrintDialogs {
public:
    void preview(Report& report, QPrinter& printer) override {
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(titleOf(report));
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&report](QPrinter* p) {
            setupPrinterPage(*p, report);
            report.generate(*p);
        });
        if (auto* widget = dialog.findChild<QPrintPreviewWidget*>())
            widget->fitToWidth();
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

PrintDialogs* PrintDialogs::setHandler(PrintDialogs* h) {
    PrintDialogs* old = installedHandler;
    installedHandler = h;
    return old;
}

PrintDialogs& PrintDialogs::handler() {
    static StandardDialogs standard;
    return installedHandler ? *installedHandler : standard;
}

void setupPrinterPage(QPrinter& printer, const Report& report) {
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutOf(report));
    printer.setDocName(titleOf(report));
}

ReportPrinter::ReportPrinter() = default;
ReportPrinter::~ReportPrinter() = default;

QPrinter& ReportPrinter::printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

bool ReportPrinter::print(Report& report) {
    QPrinter& p = printer();
    setupPrinterPage(p, report);
    if (device == Device::Screen) {
        PrintDialogs::handler().preview(report, p);
        return true;
    }
    if (showPrintDialog && !PrintDialogs::handler().choosePrinter(p))
        return false;
    setupPrinterPage(p, report);
    report.generate(p);
    if (report.printingComplete)
        report.printingComplete(report);
    return true;
}

void printToPdf(Report& report, const QString& fileName) {
    const QString operation = QStringLiteral("write the report file %1").arg(QDir::toNativeSeparators(fileName));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(operation, file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setResolution(600);
        writer.setPageLayout(pageLayoutOf(report));
        writer.setTitle(titleOf(report));
        writer.setCreator(QStringLiteral("Ossira5"));
        try {
            report.generate(writer);
        } catch (...) {
            file.cancelWriting();
            throw;
        }
    }
    if (!file.commit())
        throw ReportError(operation, file.errorString());
}

} // namespace platform::report
