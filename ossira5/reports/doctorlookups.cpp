/*
 * Lets a report read its texts from the language tables of a second database for a while, then
 * gives it back its own pipelines. Use opens that database and, for each source, either replaces
 * the pipeline outright, when the source's dataset is itself a language table, or wraps it so that
 * just its lookup fields are answered from there. doctorTable opens those tables on first demand
 * and keeps them by the dataset they stand for. The report is handed plain pointers to pipelines
 * owned here, so Restore must run before this object is destroyed if the report is still to be
 * used.
 */
#include "doctorlookups.h"

#include "core/languagetables.h"
#include "core/tablepasswords.h"

#include "db/dberror.h"
#include "db/field.h"

#include <QDebug>

namespace ossira5 {

namespace {

using platform::db::Dataset;
using platform::db::Field;
using platform::db::Table;
using platform::report::DataPipeline;

// A record source whose lookup fields into language tables answer from the
// doctor's tables; everything else is the report's own source.
class LanguageLookupPipeline final : public DataPipeline {
public:
    // Keeps references to the own pipeline and the dataset, so both must outlive this object; the
    // map is keyed by the field's address, not its name.
    LanguageLookupPipeline(const DataPipeline& own, Dataset& dataset, std::map<const Field*, Table*> lookups)
        : m_own(own), m_dataset(dataset), m_lookups(std::move(lookups)) {}
    QVariant value(const QString& field) const override {
        if (const auto* f = m_dataset.findField(field); f && m_lookups.count(f))
            return translated(*f);
        return m_own.value(field);
    }
    QString text(const QString& field, const QString& format) const override {
        if (const auto* f = m_dataset.findField(field); f && m_lookups.count(f))
            return translated(*f).toString();
        return m_own.text(field, format);
    }
    QVariant lookup(const QString& keyField, const QVariant& key, const QString& resultField) const override {
        return m_own.lookup(keyField, key, resultField);
    }

private:
    // Does the lookup by hand on the current row: with keyFields "A;B" it collects the values of A
    // and B in that order and seeks them in lookupKeyFields of the other table.
    QVariant translated(const Field& f) const {
        if (!m_dataset.active() || m_dataset.isEmpty())
            return {};
        QVariantList keys;
        for (const QString& k : f.keyFields.split(u';', Qt::SkipEmptyParts)) {
            const Field* key = m_dataset.findField(k.trimmed());
            // One missing or null key field gives no value at all, since a shorter key list would
            // no longer line up with lookupKeyFields.
            if (!key || key->isNull())
                return {};
            keys << key->value();
        }
        return m_lookups.at(&f)->lookup(f.lookupKeyFields, keys, f.lookupResultField);
    }
    const DataPipeline& m_own;
    Dataset& m_dataset;
    std::map<const Field*, Table*> m_lookups;
};

// A null dataset is allowed: dynamic_cast turns it into null, and the answer is false.
bool isLanguageTable(const Dataset* d) {
    const auto* t = dynamic_cast<const Table*>(d);
    return t && LanguageTableNames().contains(t->tableName(), Qt::CaseInsensitive);
}

} // namespace

TDoctorLookupTables::TDoctorLookupTables() = default;
TDoctorLookupTables::~TDoctorLookupTables() = default;

Table* TDoctorLookupTables::doctorTable(const Dataset* laboratoryTable, const QString& language) {
    if (!isLanguageTable(laboratoryTable))
        return nullptr;
    // A hit may hold null, which means the table was absent or failed to open earlier.
    if (const auto it = m_tables.find(laboratoryTable); it != m_tables.end())
        return it->second.get();
    const QString name = static_cast<const Table*>(laboratoryTable)->tableName();
    std::unique_ptr<Table> table;
    try {
        if (m_connection->tableExists(name)) {
            table = std::make_unique<Table>(m_connection.get(), name, name);
            table->setReadOnly(true);
            // The hook has to be in place before open(), which is what triggers it.
            table->afterOpen = TableAfterOpenEncryption;
            table->open();
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("read the lookup table %1 of %2: %3; the report prints the data "
                                               "folder's texts")
                                    .arg(name, language, QString::fromUtf8(e.what()));
        table.reset();
    }
    // Taken before the move below empties `table`; the Table object itself stays where it is, so
    // the pointer remains valid.
    Table* result = table.get();
    m_tables.emplace(laboratoryTable, std::move(table)); // a table not there is not tried again
    return result;
}

void TDoctorLookupTables::Use(platform::report::Report& report, const std::vector<TReportSource>& sources,
                              platform::db::Connection& data, const QString& language) {
    // Without this, a second Use would record the earlier replacements as the report's own
    // pipelines and then destroy them.
    Restore(report);
    try {
        m_connection = OpenLanguageDatabase(data, language);
    } catch (const platform::db::DbError& e) {
        qWarning().noquote() << QStringLiteral("read the lookup texts of %1: %2; the report prints the data "
                                               "folder's")
                                    .arg(language, e.text());
        return;
    }
    if (!m_connection)
        return;
    for (const TReportSource& s : sources) {
        const DataPipeline* own = report.pipeline(s.name);
        if (!own || !s.dataset)
            continue;
        std::unique_ptr<DataPipeline> replacement;
        // A source that is a language table needs no wrapper: its whole pipeline reads the other
        // table.
        if (Table* t = doctorTable(s.dataset, language)) {
            replacement = std::make_unique<platform::report::DatasetPipeline>(*t);
        } else {
            std::map<const Field*, Table*> lookups;
            for (const auto& f : s.dataset->fields())
                if (f->kind() == platform::db::FieldKind::Lookup)
                    if (Table* t = doctorTable(f->lookupDataSet, language))
                        lookups.emplace(f.get(), t);
            if (!lookups.empty())
                replacement = std::make_unique<LanguageLookupPipeline>(*own, *s.dataset, std::move(lookups));
        }
        if (!replacement)
            continue;
        // The original is noted before it is replaced, because Restore has nothing else to find it
        // by.
        m_replaced.emplace_back(s.name, own);
        report.setPipeline(s.name, replacement.get());
        m_pipelines.push_back(std::move(replacement));
    }
}

// The report gets its pipelines back first; then the pipelines go before the tables they read, and
// the tables before their connection.
void TDoctorLookupTables::Restore(platform::report::Report& report) {
    for (const auto& [name, pipeline] : m_replaced)
        report.setPipeline(name, pipeline);
    m_replaced.clear();
    m_pipelines.clear();
    m_tables.clear();
    m_connection.reset();
}

} // namespace ossira5
