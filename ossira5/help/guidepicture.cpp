// guide-picture: turns the window pictures of docs/screenshots into the
// one-page PDF files that groff's PDF device places into the user guide, and
// writes the groff registers with the size each takes on the page.
//
//   guide-picture OUTPUT_FOLDER REGISTERS_FILE PICTURE.png...
//
// A picture keeps its aspect; it takes at most the guide's line length and a
// third of a page, and no more than its own size at 96 pixels an inch. The
// build needs no display: the PNG is read and the PDF written by hand (one
// image object, deflated).
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kLineLengthPt = 6.3 * 72; // the guide's line length (.nr LL 6.3i)
constexpr double kMostHeightPt = 3.6 * 72;
constexpr double kPtPerPixel = 72.0 / 96.0;

// The register name groff knows a picture by: its file name without the
// extension, letters, digits, hyphens and underscores only.
QString registerName(const QString& path) {
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != u'_')
            c = u'-';
    return name;
}

bool writePdf(const QImage& source, double widthPt, double heightPt, const QString& path, QString* error) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    pixels.reserve(image.width() * image.height() * 3);
    for (int y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    // qCompress puts the length before the zlib stream; the PDF wants the stream alone.
    const QByteArray deflated = qCompress(pixels, 9).mid(4);

    const QByteArray content =
        QStringLiteral("q %1 0 0 %2 0 0 cm /Im0 Do Q\n").arg(widthPt, 0, 'f', 2).arg(heightPt, 0, 'f', 2).toLatin1();
    std::vector<QByteArray> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back(QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] "
                                     "/Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>")
                          .arg(widthPt, 0, 'f', 2).arg(heightPt, 0, 'f', 2).toLatin1());
    objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                      "endstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) +
                      " /Height " + QByteArray::number(image.height()) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                      QByteArray::number(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream");

    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pdf) != pdf.size() || !out.flush()) {
        *error = QStringLiteral("write %1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: guide-picture OUTPUT_FOLDER REGISTERS_FILE PICTURE.png...\n");
        return 2;
    }
    const QString folder = args[1];
    QByteArray registers = ".\\\" The pictures of the guide and their size on the page (written by guide-picture).\n";
    for (qsizetype i = 3; i < args.size(); ++i) {
        QImage image;
        if (!image.load(args[i]) || image.isNull()) {
            std::fprintf(stderr, "guide-picture: read the picture %s: not a readable image\n", qPrintable(args[i]));
            return 1;
        }
        double width = image.width() * kPtPerPixel;
        double height = image.height() * kPtPerPixel;
        const double scale = std::min({1.0, kLineLengthPt / width, kMostHeightPt / height});
        width *= scale;
        height *= scale;
        const QString name = registerName(args[i]);
        const QString pdfPath = folder + u'/' + name + QStringLiteral(".pdf");
        QString error;
        if (!writePdf(image, width, height, pdfPath, &error)) {
            std::fprintf(stderr, "guide-picture: %s\n", qPrintable(error));
            return 1;
        }
        registers += QStringLiteral(".nr pic-w-%1 %2p\n.nr pic-h-%1 %3p\n.ds pic-f-%1 %4\n")
                         .arg(name).arg(qRound(width)).arg(qRound(height)).arg(pdfPath).toUtf8();
    }
    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(registers) != registers.size()) {
        std::fprintf(stderr, "guide-picture: write %s: %s\n", qPrintable(args[2]), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
