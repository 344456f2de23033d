#pragma once
// The statistics window: the saved statistic definitions (OsStats) on one
// page, the definition of one statistic on the other; a run fills Temp and
// shows the evaluation in the result window.
#include "statistics/evaluation.h"
#include "statistics/printlines.h"
#include "statistics/statdefinition.h"

#include <QColor>
#include <QDialog>
#include <QPointF>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QAbstractSeries;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace platform::ui {
class TypedDateEdit;
}

namespace platform::db {
class DataSource;
class Query;
class Table;
} // namespace platform::db
namespace platform::ui {
class DBGrid;
class DBNavigator;
} // namespace platform::ui

namespace ossira5 {

class TDM;
class TComBox;
class TfRes;
class StatRunProgress;

class Tf_Statistics : public QDialog {
public:
    explicit Tf_Statistics(TDM& dm, QWidget* parent = nullptr);
    ~Tf_Statistics() override;

    QStackedWidget* Notebook1;
    QWidget* GridPage;
    QWidget* ControlsPage;
    platform::ui::DBGrid* DBGrid1;
    platform::ui::DBNavigator* DBNavigator1;
    QPushButton* btnDelete;
    QPushButton* btnLoadNew;
    QPushButton* btnLoadOld;
    QPushButton* NewButton;
    QLineEdit* edName;
    TComBox* DescripCombo;
    QComboBox* GraphCombo;
    QPushButton* btnColor;
    QLabel* Shape1; // the colour swatch
    QGroupBox* RangeGroup;
    QRadioButton* RangeDate;
    QRadioButton* RangeLast;
    QComboBox* DateCombo;
    QCheckBox* FromCheck;
    platform::ui::TypedDateEdit* FromDate;
    QCheckBox* ToCheck;
    platform::ui::TypedDateEdit* ToDate;
    QSpinBox* edMes;
    QComboBox* GroupCombo;
    QSpinBox* edEach;
    QLabel* lblEach;
    QLabel* lblMethod;
    QComboBox* MethodCombo;
    QPushButton* Button1; // Back
    QPushButton* btnSave;
    QPushButton* btnRun;
    QPushButton* BitBtn2; // Close
    QPushButton* BitBtn3; // Help
    TfRes* fRes;
    std::unique_ptr<platform::db::Query> StatQuery;
    std::unique_ptr<platform::db::Table> TblStats;
    std::unique_ptr<platform::db::DataSource> SrcStats;

    // The chosen parameter's catalogue columns and cut-off.
    QString ParamTable, ParamField, PositiveCompare, CutOffSection, CutOffEntry;
    int CutOff = 0;
    QStringList SeriesClassNames;
    QColor Color{255, 0, 0};
    // The mark texts of the points of a rate run ("%" appended by the chart).
    QStringList MarkTexts;

    void FormShow();
    void DescripComboChange();
    void RangeGroupClick();
    void GroupComboChange();
    void edMesChange();
    void btnColorClick();
    // Saves the statistic as it is set; false when the save failed (shown).
    bool btnSaveClick();
    // Runs the statistic; false when it could not run (the user was told why).
    bool btnRunClick();
    void btnLoadNewClick(bool loadNew);
    void btnDeleteClick();
    void NewButtonClick();
    void Button1Click();
    void DBGrid1TitleClick(int column);
    void Notebook1PageChanged();
    void BitBtn3Click();
    void WMLangChanged();
    bool IsStatModified() const;
    void FillTempLastMeasurements();

    // The definition as the controls hold it; none without a parameter.
    std::optional<StatDefinition> Definition() const;
    StatCaptions Captions() const;
    // Fills the result window from Temp, shows it modally and takes its series down again.
    void BuildStatisticChart();
    // Appends one point a group to the result series: its value at the group's
    // position (bars: one bar a group), in the series' colour.
    void AddResultPoints(const std::vector<StatPoint>& points);
    // The series class of a graph type's name ("TPointSeries", ...); null for an unknown name.
    static QAbstractSeries* CreateSeries(const QString& className);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void paintSwatch();
    void fillRangeAndGraphLists();
    void fillMethods();
    void setPage(QWidget* page);
    // The scatter's points as the chart takes them (each date's moment and
    // the value), by series: made before the chart is touched, letting the
    // run's events through and its Cancel end it (StatRunCancelled).
    using ScatterPoints = std::vector<std::vector<QPointF>>;
    ScatterPoints scatterPoints(const StatEvaluation& e);
    void chartResult(const StatDefinition& d, const StatCaptions& c, const StatEvaluation& e, ScatterPoints points);

    TDM& m_dm;
    std::unique_ptr<StatRunProgress> m_progress; // while a run lasts
    std::optional<StatParameter> m_parameter;
    bool m_paramModified = false, m_graphModified = false, m_dateKindModified = false, m_groupModified = false,
         m_fromModified = false, m_toModified = false, m_countModified = false, m_methodModified = false;
    bool m_mirrored = false;
    bool m_filling = false;
};

extern Tf_Statistics* f_Statistics;

// The special-functions menu's statistics: a new window, shown modally and freed.
void Statistics1Click(TDM& dm, QWidget* parent = nullptr);

} // namespace ossira5
