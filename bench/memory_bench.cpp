// Memory benchmark: the peak memory of reading large inputs, against the size
// of the input.
// - the analyser import's download file (200 MB of result lines by default,
//   four results of each patient, none stored yet) read into KVT_REC4 of a
//   default installation (encrypted as installed) as kvtfill reads it, a
//   line at a time, then the whole import on those lines, each of its five
//   steps measured on its own (the replicates, the inconsistencies, the
//   assignment, the values already stored, the validation of every row and
//   the saving of all of them into new patients);
// - the companion's model XML reader on a table file of 2,000,000 records,
//   read into one record model at a time, and the same file inserted into a
//   folder database as the viewer of the last export does;
// - with --metadata, a Metadata.xml of that size read into its model.
// Goal: each peak within 3 times its input. The peak is the process's
// high-water mark of resident memory (VmHWM), reset before each phase, less
// the resident memory at its start.
//
//   memory_bench [import megabytes (200)] [XML records (2000000)] [--import-only]
//   memory_bench --metadata megabytes: only a Metadata.xml of that size, read
//   into its model and handed to the rebuild of an export
#include "benchinstall.h"

#include "core/dm.h"
#include "core/globals.h"
#include "import/importdatamodule.h"
#include "import/importsteps.h"
#include "import/kvtfill.h"
#include "import/tests/markerfixture.h"

#include "exportdata.h"
#include "exportmodels.h"
#include "modelutils.h"
#include "modelxml.h"

#include "db/connection.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

using benchsupport::StartMemoryPhase;
using benchsupport::StatusKb;

void report(const char* what, qint64 inputBytes, long long startKb, qint64 ms) {
    const long long peakKb = StatusKb("VmHWM");
    const double inputMb = static_cast<double>(inputBytes) / (1024.0 * 1024.0);
    const double grownMb = static_cast<double>(peakKb - startKb) / 1024.0;
    std::printf("%-44s input %8.1f MB  peak %8.1f MB above the start (%.2f x the input; goal 3)  %7lld ms\n", what,
                inputMb, grownMb, grownMb / inputMb, static_cast<long long>(ms));
}

// The download file: result lines of the analyser interface up to `bytes`,
// the patients numbered so that the lines come in the order of the download
// table's key (an analyser's file in any order is read the same way, but the
// table's pages are then met at random, slower once they outgrow the
// engine's cache).
qint64 writeImportFile(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write("Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\n");
    const char* analytes[] = {"AFP", "HCG", "UE3", "FB2"}; // as the default marker table names them
    for (qint64 i = 0; f.size() < bytes; ++i) {
        const qint64 patient = i / 4;
        const QDate sample = QDate(2026, 3, 1).addDays(patient % 25);
        f.write(QStringLiteral("Patient%1,Anna,%2,%2 08:%3:00,%4,31.5,%5,P%1,\n")
                    .arg(patient, 7, 10, QChar('0'))
                    .arg(sample.toString(Qt::ISODate))
                    .arg(i % 4, 2, 10, QChar('0'))
                    .arg(QLatin1String(analytes[i % 4]), QDate(1990, 1, 1).addDays(patient % 3000).toString(Qt::ISODate))
                    .toUtf8());
    }
    return f.size();
}

// The lines of the download file have no replicates and no conflicts: no
// question is asked but the validation, which validates every row.
class NoQuestions : public ossira5::TImportAnswers {
public:
    int ChooseReplicate(const ossira5::TReplicateGroup& g, const std::vector<ossira5::TKvtLine>&) override {
        return g.lines.front();
    }
    bool ResolveInconsistency(ossira5::TInconsistencyCase&) override { return false; }
    TMismatchAnswer ShowMismatchDialog(const ossira5::TWorkRow&, const ossira5::TPatientInfo&, const QString&,
                                       int) override {
        return {true, ossira5::TMismatchOption::None, {}};
    }
    std::optional<bool> ExistingValue(const ossira5::TWorkRow&, double) override { return std::nullopt; }
    bool Validate(ossira5::TValidation& v) override {
        v.ValidateAll();
        return true;
    }
};

void benchImport(qint64 megabytes) {
    QTemporaryDir program;
    benchsupport::InstallDefaultDatabase(program.path(), false);
    {
        ossira5::TDM dm;
        // The ranges at their defaults, so that every line is stored.
        ossira5::test::LeaveOutDerivedValueRanges(dm);
        const QString file = program.filePath(QStringLiteral("download.csv"));
        const qint64 size = writeImportFile(file, megabytes * 1024 * 1024);
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.toStdString());
        const long long start = StartMemoryPhase();
        QElapsedTimer t;
        t.start();
        const int lines = ossira5::FillDownloadTable(dm.OssiraConnection, in, file);
        std::printf("%d lines read into KVT_REC4\n", lines);
        report("import: download file into KVT_REC4", size, start, t.elapsed());

        ossira5::CurrentUserName = QStringLiteral("bench");
        ossira5::TdmKORDL dl(dm);
        NoQuestions answers;
        dl.BeginRun(QStringLiteral("bench"));
        ossira5::TImportRun run(dl, answers, nullptr);
        run.settings = ossira5::ReadImportSettings(dm.TblConfig);
        const char* names[] = {"import step 1: replicates, into the work table",
                               "import step 2: inconsistencies",
                               "import step 3: assignment",
                               "import step 4: values already stored",
                               "import step 5: validation and saving"};
        bool (ossira5::TImportRun::*steps[])() = {
            &ossira5::TImportRun::RunReplicatesStep, &ossira5::TImportRun::RunInconsistencyStep,
            &ossira5::TImportRun::RunAssignmentStep, &ossira5::TImportRun::RunExistingValuesStep,
            &ossira5::TImportRun::RunValidationStep};
        const long long importStart = StatusKb("VmRSS");
        long long importPeak = importStart;
        for (int s = 0; s < 5; ++s) {
            const long long stepStart = StartMemoryPhase();
            t.restart();
            if (!(run.*steps[s])())
                throw std::runtime_error(std::string(names[s]) + " ended the import");
            report(names[s], size, stepStart, t.elapsed());
            importPeak = std::max(importPeak, StatusKb("VmHWM"));
        }
        const double inputMb = static_cast<double>(size) / (1024.0 * 1024.0);
        const double grownMb = static_cast<double>(importPeak - importStart) / 1024.0;
        std::printf("%-44s input %8.1f MB  peak %8.1f MB above its start (%.2f x the input; goal 3); saved %d, "
                    "patients created %d\n",
                    "import: the five steps", inputMb, grownMb, grownMb / inputMb, run.saved.saved,
                    run.saved.patientsCreated);
        dl.EndRun();
        dl.CloseImportDataSets();
    }
    benchsupport::UninstallDefaultDatabase();
}

void benchXml(int records) {
    using namespace harvel;
    using namespace modelstuff;
    auto metadata = Owned<TTableMetadata>::make();
    metadata->Name = QStringLiteral("T");
    auto* field = static_cast<TTableField*>(metadata->Fields->AddNew());
    field->Name = QStringLiteral("ID");
    field->DataType = TDataType::dtInteger;
    field->FieldSize = 4;
    QByteArray xml = XmlHeaderLine() + "<TableData>\r\n";
    for (int i = 0; i < records; ++i)
        xml += "  <Records ID=\"" + QByteArray::number(i) + "\"/>\r\n";
    xml += "</TableData>\r\n";

    {
        long long start = StartMemoryPhase();
        QElapsedTimer t;
        t.start();
        QBuffer buffer(&xml);
        buffer.open(QIODevice::ReadOnly);
        qint64 sum = 0;
        int read = 0;
        ReadXmlChildren(buffer, [](const TNativeXmlItem&) {}, [&](const TNativeXmlItem& child) {
            auto record = Owned<TTableRecord>::make();
            AddColumnProps(*record, *metadata);
            ReadModelFromXmlItem(*record, child);
            sum += record->FindDataProp(QStringLiteral("ID"))->GetAsText().toLongLong();
            ++read;
        });
        std::printf("%d records read (sum of the keys %lld)\n", read, static_cast<long long>(sum));
        report("XML reader: records into a model each", xml.size(), start, t.elapsed());
    }
    {
        QTemporaryDir folder;
        platform::db::Connection connection(QStringLiteral("bench"));
        connection.setConnectPath(folder.path());
        connection.connect();
        CreateTableFromMetadata(connection, *metadata);
        const long long start = StartMemoryPhase();
        QElapsedTimer t;
        t.start();
        InsertXmlRecords(connection, *metadata, xml);
        report("XML reader: records into a folder database", xml.size(), start, t.elapsed());
    }
}

// A Metadata.xml of about `megabytes` (tables of 200 columns each) handed to
// the rebuild of an export (which reads it a table at a time, or refuses it
// unread above kMaxMetadataBytes), and read into its model by the generic
// reader.
void benchMetadata(int megabytes) {
    using namespace harvel;
    using namespace modelstuff;
    QByteArray xml = XmlHeaderLine() + "<TablesMetadata>\r\n";
    const qint64 target = qint64(megabytes) * 1024 * 1024;
    for (int t = 0; xml.size() < target; ++t) {
        xml += "  <Tables Name=\"Table" + QByteArray::number(t) + "\">\r\n";
        for (int f = 0; f < 200; ++f)
            xml += "    <Fields Name=\"Column" + QByteArray::number(f) + "\" DataType=\"2\" FieldSize=\"30\" "
                   "Decimals=\"0\"/>\r\n";
        xml += "  </Tables>\r\n";
    }
    xml += "</TablesMetadata>\r\n";
    {
        // The rebuild first: the memory the reader below frees would hide its peak.
        const QByteArray empty = XmlHeaderLine() + "<TableData/>\r\n";
        QTemporaryDir folder;
        const long long start = StartMemoryPhase();
        QElapsedTimer t;
        t.start();
        try {
            ImportExportFolder(
                [&](const QString& name) -> std::unique_ptr<QIODevice> {
                    auto buffer = std::make_unique<QBuffer>();
                    buffer->setData(name == QLatin1String("Metadata.xml") ? xml : empty);
                    buffer->open(QIODevice::ReadOnly);
                    return buffer;
                },
                folder.filePath(QStringLiteral("TempDB")), true, QString());
            std::printf("the rebuild made the tables of the description\n");
        } catch (const std::exception& e) {
            std::printf("the rebuild: %s\n", e.what());
        }
        report("XML reader: Metadata.xml handed to the rebuild", xml.size(), start, t.elapsed());
    }
    {
        const long long start = StartMemoryPhase();
        QElapsedTimer t;
        t.start();
        auto metadata = Owned<TTablesMetadata>::make();
        LoadModelFromXmlText(xml, *metadata, true);
        int fields = 0;
        for (int i = 0; i < metadata->Tables->Count(); ++i)
            fields += metadata->Tables->Table(i)->Fields->Count();
        std::printf("%d tables of %d columns read\n", metadata->Tables->Count(), fields);
        report("XML reader: Metadata.xml into its model", xml.size(), start, t.elapsed());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool importOnly = args.removeAll(QStringLiteral("--import-only")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--metadata")); at >= 0) {
        const int metadataMb = args.value(at + 1).toInt();
        if (metadataMb <= 0) {
            std::fprintf(stderr, "usage: memory_bench --metadata megabytes\n");
            return 2;
        }
        benchMetadata(metadataMb);
        return 0;
    }
    const qint64 megabytes = args.size() > 0 ? args[0].toLongLong() : 200;
    const int records = args.size() > 1 ? args[1].toInt() : 2000000;
    if (megabytes <= 0 || records <= 0) {
        std::fprintf(stderr, "usage: memory_bench [import megabytes] [XML records]\n");
        return 2;
    }
    try {
        if (!importOnly)
            benchXml(records);
        benchImport(megabytes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memory_bench: %s\n", e.what());
        return 1;
    }
}
