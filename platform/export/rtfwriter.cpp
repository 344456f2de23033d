// A word-processor table in RTF: one table row per row, the title row bold and
// repeated on every page, landscape A4, the cells in the fixed text formats.
#include "bufferedfile.h"
#include "tablewriter.h"
#include "textvalues.h"
#include "writers.h"

#include <optional>

namespace platform::exportfile {

namespace {

constexpr int kCellTwips = 1400;

// RTF text: the RTF control characters escaped, a line break as \line, a tab
// or CR as a blank, other control characters left out, anything beyond ASCII
// as \uN?.
QByteArray rtfText(const QString& s) {
    QByteArray out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\r' || u == '\t') {
            out += ' ';
        } else if (u < 0x20 || u == 0x7f) {
            // Other control characters have no place in a document's text.
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// A row's definition, as every row of a word processor's table carries
// one: each cell draws its bottom and right border (the first also its
// left, the title row also the top), so that neighbours share one line and
// a cell costs three controls and its right edge.
QByteArray rowDefinition(std::size_t cells, bool header) {
    static const QByteArray line = "\\brdrs\\brdrw10";
    QByteArray row = "\\trowd\\trgaph60";
    if (header)
        row += "\\trhdr";
    for (std::size_t i = 0; i < cells; ++i) {
        if (header)
            row += "\\clbrdrt" + line;
        if (i == 0)
            row += "\\clbrdrl" + line;
        row += "\\clbrdrb" + line + "\\clbrdrr" + line + "\\cellx" + QByteArray::number(qint64(i + 1) * kCellTwips);
    }
    return row + '\n';
}

class RtfWriter : public TableWriter {
public:
    RtfWriter(const QString& path, const WriterOptions& o) : m_path(path), m_options(o) {}

    void begin(const std::vector<ExportColumn>& columns) override {
        m_file.emplace(m_path);
        m_columns = columns;
        m_file->write("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\n"
                      "\\paperw16838\\paperh11906\\landscape\\margl720\\margr720\\margt720\\margb720\\f0\\fs16\n");
        m_rowHead = rowDefinition(columns.size(), false);
        if (m_options.titleRow) {
            QByteArray row = rowDefinition(columns.size(), true) + "\\pard\\intbl\\ql\\b";
            for (const ExportColumn& c : columns)
                row += ' ' + rtfText(c.title) + "\\cell";
            m_file->write(row + "\\b0\\row\n");
        }
    }

    void addRow(const QVariantList& values) override {
        // The cells' paragraphs keep the first one's properties: only a
        // change of the alignment is written (numbers and dates right).
        QByteArray row = m_rowHead + "\\pard\\intbl";
        bool right = false;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const QVariant v = qsizetype(i) < values.size() ? values[qsizetype(i)] : QVariant();
            const bool wantRight = m_columns[i].kind != ValueKind::Text && m_columns[i].kind != ValueKind::Boolean;
            if (i == 0 || wantRight != right)
                row += wantRight ? "\\qr" : "\\ql";
            right = wantRight;
            row += ' ' + rtfText(textOf(v, m_columns[i].kind)) + "\\cell";
        }
        m_file->write(row + "\\row\n");
    }

    void finish() override {
        m_file->write("\\pard\\par\n}\n");
        m_file->commit();
    }

private:
    QString m_path;
    WriterOptions m_options;
    std::optional<BufferedFile> m_file;
    std::vector<ExportColumn> m_columns;
    QByteArray m_rowHead;
};

} // namespace

std::unique_ptr<TableWriter> makeRtfWriter(const QString& path, const WriterOptions& options) {
    return std::make_unique<RtfWriter>(path, options);
}

} // namespace platform::exportfile
