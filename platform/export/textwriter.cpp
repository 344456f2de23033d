// Delimited text: a semicolon between the fields, strings in double quotes
// (a quote inside doubled), other values bare, each record ended by CR LF.
// Strings have no control characters (a tab or line break becomes a blank),
// and one that a spreadsheet would take for a formula starts with an
// apostrophe.
#include "bufferedfile.h"
#include "tablewriter.h"
#include "textvalues.h"
#include "writers.h"

#include "shell/windows1252.h"

#include <optional>

namespace platform::exportfile {

namespace {

class TextWriter : public TableWriter {
public:
    TextWriter(const QString& path, const WriterOptions& o) : m_path(path), m_options(o) {}

    void begin(const std::vector<ExportColumn>& columns) override {
        m_file.emplace(m_path);
        m_columns = columns;
        if (m_options.titleRow) {
            QStringList titles;
            for (const ExportColumn& c : columns)
                titles << quoted(c.title);
            line(titles, 0);
        }
    }

    void addRow(const QVariantList& values) override {
        ++m_row;
        QStringList fields;
        for (qsizetype i = 0; i < values.size() && i < qsizetype(m_columns.size()); ++i) {
            const QString text = textOf(values[i], m_columns[i].kind);
            fields << (m_columns[i].kind == ValueKind::Text && !values[i].isNull() ? quoted(text) : text);
        }
        line(fields, m_row);
    }

    void finish() override { m_file->commit(); }

private:
    static QString quoted(const QString& text) {
        QString s = withoutControls(asSpreadsheetText(text), false);
        return QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }

    void line(const QStringList& fields, qint64 row) {
        const QString text = fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        if (m_options.textEncoding == TextEncoding::Utf8) {
            m_file->write(text.toUtf8());
            return;
        }
        const std::optional<QByteArray> bytes = shell::encodeWindows1252(text);
        if (!bytes)
            fail(QStringLiteral("write"), m_file->target(),
                 QStringLiteral("row %1 holds a character that Windows-1252 cannot represent; write the file in UTF-8")
                     .arg(row));
        m_file->write(*bytes);
    }

    QString m_path;
    WriterOptions m_options;
    std::optional<BufferedFile> m_file;
    std::vector<ExportColumn> m_columns;
    qint64 m_row = 0;
};

} // namespace

std::unique_ptr<TableWriter> makeTextWriter(const QString& path, const WriterOptions& options) {
    return std::make_unique<TextWriter>(path, options);
}

} // namespace platform::exportfile
