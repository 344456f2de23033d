#pragma once
// PDF files read back for the tests: their pages' texts and renderings as
// the program's PDF viewer (Qt PDF) and poppler's tools give them, and how
// much two renderings differ.
#include <QFile>
#include <algorithm>
#include <QImage>
#include <QPdfDocument>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace platform::report::test {

// The text of every page, as the program's viewer reads it.
inline QStringList PdfPageTexts(const QString& file) {
    QPdfDocument doc;
    if (doc.load(file) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int i = 0; i < doc.pageCount(); ++i)
        pages << doc.getAllText(i).text();
    return pages;
}

// A page (the first is 0), as the program's viewer renders it, in grey.
inline QImage ViewerPage(const QString& file, int page, const QSize& size) {
    QPdfDocument doc;
    if (doc.load(file) != QPdfDocument::Error::None)
        return {};
    return doc.render(page, size).convertToFormat(QImage::Format_Grayscale8);
}

// The text of the whole file as poppler's pdftotext lays it out, pages
// parted by form feeds.
inline QString PopplerText(const QString& file) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

// A page (the first is 1) as poppler renders it, in grey.
inline QImage RenderPdfPage(const QString& file, int page, int dpi) {
    const QString prefix = file + QStringLiteral(".page%1").arg(page);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                  QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-singlefile"),
                  QStringLiteral("-png"), file, prefix});
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    const QImage image(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".png"));
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The share of the pixels of two renderings whose grey differs by more than
// a quarter of the scale (1 when they are not of one size). With `within` 1,
// for a page drawn again from a picture of it (a report shown again from its
// archive), a pixel differs only when no pixel of the other rendering within
// one pixel of it is of its grey.
inline double DifferingShare(const QImage& a, const QImage& b, int within = 0) {
    if (a.isNull() || a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            bool near = false;
            for (int yy = std::max(0, y - within); yy <= std::min(b.height() - 1, y + within) && !near; ++yy) {
                const uchar* q = b.constScanLine(yy);
                for (int xx = std::max(0, x - within); xx <= std::min(b.width() - 1, x + within) && !near; ++xx)
                    near = std::abs(int(p[x]) - int(q[xx])) <= 64;
            }
            differing += !near;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

} // namespace platform::report::test
