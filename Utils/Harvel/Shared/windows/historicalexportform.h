#pragma once
// The historical export: every patient sampled between two dates, exported
// again (mode 2) without touching the export flags.
#include "fileactionsform.h"
#include "historicalexport.h"
#include "widgetprogress.h"

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QProgressBar;

namespace platform::ui {
class TypedDateEdit;
}

namespace harvel {

struct TSharedExportHost;

class Tf_HistoricalExport : public QDialog {
public:
    Tf_HistoricalExport(TSharedExportHost& host, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    // Date pickers in the order of the user's short date format (with a
    // four-digit year), typed as every date is.
    platform::ui::TypedDateEdit* From = nullptr;
    platform::ui::TypedDateEdit* To = nullptr;
    QLabel* lbInfo2 = nullptr;
    QLabel* lbInfo1 = nullptr;
    QLabel* PanelMSG = nullptr;
    QProgressBar* ExportProgressBar = nullptr;
    QPushButton* BExport = nullptr;
    QPushButton* BViewExportedData = nullptr;
    QPushButton* Button1 = nullptr;

    void BExportClick();
    void BViewExportedDataClick();
    // True when the text reads as a date in the order of the user's short
    // date format (two-digit years in the program's window).
    static bool IsValidDateText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString Text(const QString& section, const QString& key, const QString& defaultText) const;
    void Message(const QString& text);

    TSharedExportHost& m_host;
    std::unique_ptr<TWidgetProgressBar> m_progress;
    QDateTime m_toFilledAt; // when an empty To was filled with the current date and time
};

} // namespace harvel
