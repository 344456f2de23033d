#pragma once
// TF_QRStat
// The printout of a statistic: one A4 page with the laboratory's letterhead,
// the statistic's title lines and the result chart drawn as vectors.
#include <QObject>
#include <QString>
#include <memory>

namespace platform::report {
class Report;
}

namespace ossira5 {

class TfRes;

class TF_QRStat : public QObject {
public:
    explicit TF_QRStat(QObject* parent = nullptr);
    ~TF_QRStat() override;

    // Lays the page out for the result window's run; its chart is painted
    // into the page when the page is generated.
    platform::report::Report& Build(TfRes& res);
    // Previews the page, or prints it on the printer.
    void Print(TfRes& res, bool preview);

    std::unique_ptr<platform::report::Report> QuickRep1;
};

} // namespace ossira5
