#pragma once
// The risk row as the report's templates print it: every risk 1:N within
// the display bounds of its kind, as the main window shows it (">1:50",
// "<1:10000"); the other columns as they are.
#include "report/report.h"

namespace platform::db {
class Dataset;
}

namespace ossira5 {

class TRiskPipeline final : public platform::report::DataPipeline {
public:
    explicit TRiskPipeline(platform::db::Dataset& risks) : m_rows(risks) {}
    QVariant value(const QString& field) const override { return m_rows.value(field); }
    // A risk beyond its bounds is the bound in the template's format with
    // ">" or "<" before it ("1:0" gives ">1:50"); without a format "1:N".
    QString text(const QString& field, const QString& format) const override;
    QVariant lookup(const QString& keyField, const QVariant& key, const QString& resultField) const override {
        return m_rows.lookup(keyField, key, resultField);
    }

private:
    platform::report::DatasetPipeline m_rows;
};

} // namespace ossira5
