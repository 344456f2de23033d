// The spreadsheet through libxlsxwriter in its constant-memory mode (each row
// goes to disk as it is written): a bold title row, numbers as numbers, dates
// and date-times as date cells with a day.month.year format, Booleans as the
// texts "True"/"False", empty values as empty cells.
#include "stagedfile.h"
#include "tablewriter.h"
#include "textvalues.h"
#include "writers.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <clocale>
#include <locale.h>
#include <optional>
#include <xlsxwriter.h>

namespace platform::exportfile {

namespace {

constexpr lxw_row_t kMaxRows = 1048576;

// The library writes the numbers of the workbook's XML (cells, margins,
// widths) with the C library's printf, in the numeric locale of the program:
// under de_DE "0,7", and no spreadsheet opens the file. Its calls run with
// the C numeric locale on this thread (the process's locale is left alone).
class CNumbersOnThisThread {
public:
    CNumbersOnThisThread() : m_c(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (m_c)
            m_before = uselocale(m_c);
    }
    ~CNumbersOnThisThread() {
        if (!m_c)
            return;
        uselocale(m_before);
        freelocale(m_c);
    }
    CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
    CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

private:
    locale_t m_c;
    locale_t m_before = nullptr;
};

class XlsxWriter : public TableWriter {
public:
    XlsxWriter(const QString& path, const WriterOptions& o) : m_path(path), m_options(o) {}
    ~XlsxWriter() override {
        const CNumbersOnThisThread numbers;
        if (m_book)
            workbook_close(m_book); // frees it; the staged file removes what it wrote
    }

    void begin(const std::vector<ExportColumn>& columns) override {
        const CNumbersOnThisThread numbers;
        m_staged.emplace(m_path);
        m_columns = columns;
        // The library's temporary files go with the work folder.
        m_tmpdir = QFile::encodeName(QFileInfo(m_staged->tempPath()).absolutePath());
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        m_book = workbook_new_opt(QFile::encodeName(m_staged->tempPath()).constData(), &options);
        if (!m_book)
            fail(QStringLiteral("write"), m_path, QStringLiteral("the spreadsheet could not be started"));
        m_sheet = workbook_add_worksheet(m_book, nullptr);
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "dd.mm.yyyy");
        m_dateTime = workbook_add_format(m_book);
        format_set_num_format(m_dateTime, "dd.mm.yyyy hh:mm:ss");
        if (!m_sheet || !m_bold || !m_date || !m_dateTime)
            fail(QStringLiteral("write"), m_path, QStringLiteral("the spreadsheet could not be started"));
        if (m_options.titleRow) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), withoutControls(columns[c].title, true).toUtf8().constData(), m_bold));
            m_row = 1;
        }
    }

    void addRow(const QVariantList& values) override {
        const CNumbersOnThisThread numbers;
        if (m_row >= kMaxRows)
            fail(QStringLiteral("write"), m_path, QStringLiteral("a worksheet holds at most %1 rows").arg(kMaxRows));
        for (std::size_t c = 0; c < m_columns.size() && qsizetype(c) < values.size(); ++c) {
            const QVariant& v = values[qsizetype(c)];
            if (v.isNull())
                continue;
            const auto col = lxw_col_t(c);
            switch (m_columns[c].kind) {
            case ValueKind::Integer:
            case ValueKind::Float: check(worksheet_write_number(m_sheet, m_row, col, v.toDouble(), nullptr)); break;
            case ValueKind::Date: {
                const QDate d = v.toDate();
                lxw_datetime dt = {d.year(), d.month(), d.day(), 0, 0, 0};
                check(worksheet_write_datetime(m_sheet, m_row, col, &dt, m_date));
                break;
            }
            case ValueKind::DateTime: {
                const QDateTime t = v.toDateTime();
                lxw_datetime dt = {t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                                   t.time().second() + t.time().msec() / 1000.0};
                check(worksheet_write_datetime(m_sheet, m_row, col, &dt, m_dateTime));
                break;
            }
            case ValueKind::Boolean:
                check(worksheet_write_string(m_sheet, m_row, col, v.toBool() ? "True" : "False", nullptr));
                break;
            case ValueKind::Text: {
                // A string cell: a spreadsheet never evaluates it, whatever it begins with.
                const QByteArray s = withoutControls(v.toString(), true).toUtf8();
                if (!s.isEmpty())
                    check(worksheet_write_string(m_sheet, m_row, col, s.constData(), nullptr));
                break;
            }
            }
        }
        ++m_row;
    }

    void finish() override {
        const CNumbersOnThisThread numbers;
        lxw_workbook* book = m_book;
        m_book = nullptr;
        check(workbook_close(book));
        m_staged->commit();
    }

private:
    void check(lxw_error e) {
        if (e != LXW_NO_ERROR)
            fail(QStringLiteral("write"), m_path, QString::fromUtf8(lxw_strerror(e)));
    }

    QString m_path;
    WriterOptions m_options;
    std::optional<StagedFile> m_staged;
    std::vector<ExportColumn> m_columns;
    QByteArray m_tmpdir;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_bold = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_row_t m_row = 0;
};

} // namespace

std::unique_ptr<TableWriter> makeXlsxWriter(const QString& path, const WriterOptions& options) {
    return std::make_unique<XlsxWriter>(path, options);
}

} // namespace platform::exportfile
