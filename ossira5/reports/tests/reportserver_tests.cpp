// The patient report on a server: the page the local engine prints for the
// same records (a patient whose name is outside Windows-1252, printed after
// another record was recalculated), read in a few exchanges with the server.
#include "reportfixture.h"

#include "db/pgengine.h"

#include <QProcess>

namespace ossira5::test {
namespace {

// The exchanges with the server so far on both connections of the data module.
quint64 Exchanges(TDM& dm) {
    quint64 trips = 0;
    for (platform::db::Connection* c : {&dm.OssiraConnection, &dm.SystemConnection})
        if (const auto* server = dynamic_cast<const platform::db::PgEngine*>(&c->engine()))
            trips += server->roundTrips();
    return trips;
}

QString PageText(const QString& file) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file, QStringLiteral("-")});
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

const QString kName = QStringLiteral("Zo\u00EB \u03A9mega-\u0141ukasz");

// What one installation printed, and the exchanges each report took.
struct Printed {
    QStringList pages;
    std::vector<quint64> exchanges;
    quint64 preparation = 0;
    QStringList archived;
    QStringList messages;
    // A batch of the three and of one after a first batch: the exchanges of
    // each, and every history row after them (name, pregnancy, date, design,
    // whether its moment is today).
    quint64 batchOfThree = 0;
    quint64 batchOfOne = 0;
    QStringList history;
};

// One installation on one engine, set up and taken down inside the test:
// the two patients' examinations, the second one recalculated last; then
// the reports of `patients`, each printed (and archived) alone, and a batch
// of all of them.
template <dbtest::EngineKind Kind>
class OnEngine final : public ReportFixture {
public:
    dbtest::EngineKind engineKind() const override { return Kind; }
    void TestBody() override {}

    std::optional<Printed> print(const std::vector<int>& patients) {
        SetUp();
        if (IsSkipped() || HasFatalFailure())
            return std::nullopt;
        Printed out;
        addCombined(1, kName);
        addCombined(2, QStringLiteral("Nakamura \u4E2D\u6751"));
        addCombined(3, QStringLiteral("Brandt"));
        build();
        for (const int id : patients) {
            for (platform::db::Table* t : {&dm->TblPatPreg, &dm->TblPatMark, &dm->TblPatScan, &dm->TblPatRisk})
                t->refresh();
            const quint64 before = Exchanges(*dm);
            report->PrintPatientReport(id);
            out.exchanges.push_back(Exchanges(*dm) - before);
            out.pages << (pdf.previews.isEmpty() ? QString() : PageText(pdf.previews.back()));
        }
        // The report's own reading of a record the tables stand on: the
        // doctor, the design, the settings, the statements and the rules.
        EXPECT_TRUE(dm->TblPatient.locate(QStringLiteral("Pat_ID"), 2));
        {
            const quint64 before = Exchanges(*dm);
            const TReportReadsHeld held(*dm);
            report->OpenReferQuery();
            EXPECT_TRUE(report->SelectReportDesign());
            report->PrepareReport();
            report->PrintedPages();
            out.preparation = Exchanges(*dm) - before;
        }
        for (const QVariant& name : column("SELECT ReportName FROM OsPatHistReports ORDER BY ReportName"))
            out.archived << name.toString();
        out.messages = messages.texts();
        // (The first batch reads what every batch after it finds read.)
        quint64 firstBatch = 0;
        for (const auto& [batch, exchanges] :
             {std::pair{std::vector<qint64>{1, 2, 3}, &firstBatch}, std::pair{std::vector<qint64>{1, 2, 3}, &out.batchOfThree},
              std::pair{std::vector<qint64>{2}, &out.batchOfOne}}) {
            const quint64 before = Exchanges(*dm);
            report->PrintReportBatch(batch);
            *exchanges = Exchanges(*dm) - before;
        }
        const QDate today = QDate::currentDate();
        for (const QVariantList& row :
             db->engine()
                 .select("SELECT ReportName, PatPreg_ID, Datum, Design, Printed FROM OsPatHistReports ORDER BY ReportName",
                         {})
                 .rows)
            out.history << QStringList{row.value(0).toString(), row.value(1).toString(),
                                       row.value(2).toDate().toString(Qt::ISODate), row.value(3).toString(),
                                       row.value(4).toDateTime().date() == today ? "today" : row.value(4).toString()}
                               .join(u'|');
        TearDown();
        return out;
    }

private:
    QVariantList column(const QString& sql) {
        QVariantList values;
        for (const QVariantList& row : db->engine().select(sql, {}).rows)
            values << row.value(0);
        return values;
    }
};

// Patient 1 after patient 3 was recalculated, then patient 2 and 1 again:
// each page as the local engine prints it (the archive numbers on the
// pregnancy rows as stored). The report's own reading takes at most five
// exchanges with the server; a report printed again, with the reading of
// its record's rows, its archive and the clearing of the selection, at most
// sixteen.
TEST(ReportOnTheServer, PrintsTheLocalPagesInAFewExchanges) {
    const std::vector<int> patients{1, 2, 1};
    std::optional<Printed> local = OnEngine<dbtest::EngineKind::Local>().print(patients);
    ASSERT_TRUE(local);
    std::optional<Printed> server = OnEngine<dbtest::EngineKind::Server>().print(patients);
    if (!server)
        return; // skipped without a test server
    ASSERT_EQ(local->pages.size(), patients.size());
    EXPECT_TRUE(local->pages[0].contains(kName)) << local->pages[0].toStdString();
    EXPECT_TRUE(local->pages[1].contains(QStringLiteral("Nakamura"))) << local->pages[1].toStdString();
    EXPECT_EQ(server->pages, local->pages);
    EXPECT_EQ(server->archived, local->archived);
    EXPECT_EQ(server->archived, (QStringList{"1001_1.raf", "1001_2.raf", "1002_1.raf"}));
    EXPECT_EQ(server->messages, local->messages);
    EXPECT_LE(server->preparation, 5u);
    EXPECT_LE(server->exchanges.back(), 16u);
    // A report of a batch, printed and archived, waits for at most five
    // exchanges: its reads and its archive (the count, the history row and
    // the report itself with the commit).
    EXPECT_LE((server->batchOfThree - server->batchOfOne) / 2, 5u)
        << server->batchOfThree << " exchanges for three reports, " << server->batchOfOne << " for one";
    EXPECT_EQ(server->history, local->history);
    ASSERT_EQ(local->history.size(), 10);
    EXPECT_EQ(local->history[0], "1001_1.raf|1001|" + QDate::currentDate().toString(Qt::ISODate) + "|" +
                                     local->history[0].section(u'|', 3, 3) + "|today");
    EXPECT_FALSE(local->history[0].section(u'|', 3, 3).isEmpty());
    EXPECT_EQ(server->messages, local->messages);
}

} // namespace
} // namespace ossira5::test
