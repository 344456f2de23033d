#pragma once
// TFitWindow: the frame the median window and the weight-regression window
// share. Both choose a marker, show its list in force in a "Parameter"
// group, select measurements with the same exclusions, display a fit, print
// it and apply it with the same buttons; each keeps its own display options,
// chart, fit and apply.
#include "medians/windows/selectionwidgets.h"

#include <QDialog>
#include <QVariantList>
#include <memory>
#include <optional>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

namespace platform::db {
class DataSource;
class Query;
} // namespace platform::db
namespace platform::ui {
class WorkProgress;
}

namespace ossira5 {

class TDM;

// What a display was made of: the marker, the exclusions and every other
// input the window reads for it (the list's dates and levels, the boxes, the
// texts typed).
struct TDisplayInputs {
    int Marker = 0;
    TMeasurementExclusions Exclude;
    QVariantList Others;
    bool operator==(const TDisplayInputs&) const = default;
};

class TFitWindow : public QDialog {
public:
    // The marker choice and the group of the chosen marker's list in force.
    QComboBox* cbParameter = nullptr;
    std::unique_ptr<platform::db::Query> AdsQuery1; // the lists in force, one per marker
    QGroupBox* gbParameter = nullptr;
    // The selection's exclusion boxes (cbExcludeMult ... in GroupBox2).
    medianwidgets::ExclusionGroups Exclusions;
    // Display, Print, Apply, Close, Help.
    QPushButton *BitBtn1 = nullptr, *BtnPrint = nullptr, *BtnUseNew = nullptr, *BitBtn3 = nullptr,
                *BitBtn4 = nullptr;

    ~TFitWindow() override;

    // Refills the marker list and shows the window's first state.
    virtual void FormShow() = 0;
    // The chosen marker's id; 0 when none is chosen.
    int ChosenMarker() const;
    // The inputs of a display as they stand now.
    virtual TDisplayInputs DisplayInputs() const = 0;
    // Whether the display on screen was made of the inputs as they stand now
    // (false when there is none, or after an input changed).
    bool DisplayMatchesInputs() const;
    // A display or an apply is running.
    bool Busy() const { return m_busy; }

protected:
    // The window's name, caption text id and title, mirrored in a
    // right-to-left language, and its marker query `markerSql`.
    TFitWindow(TDM& dm, const char* name, int tagId, const char* title, const QString& markerSql,
               QWidget* parent);

    // The left column beside `root`, the window's layout: the marker list
    // above the "Parameter" group, whose grid the window fills. The column
    // scrolls where the window is lower than its selection (a screen of 768
    // pixels), the buttons below it stay in view.
    QVBoxLayout* addSelectionColumn(QHBoxLayout*& root, QGridLayout*& parameterGrid);
    // The calculation options with the exclusions (the origin box where the
    // window offers it), not yet placed.
    void addExclusions(bool withOrigin);
    // The buttons under the selection, outside its scrolling; the column
    // they stand in, for what goes below them.
    QVBoxLayout* addButtons(QVBoxLayout* column);

    // The display now on screen is made of the inputs as they stand: what it
    // offers (Print, Apply) stays offered until one of them changes.
    void displayShown();
    // No display is on screen (or it is cleared).
    void displayCleared() { m_shownInputs.reset(); }
    // An input of the display on screen changed: the window withdraws what
    // the display offered (its Print and Apply), since Print and Apply take
    // only what is shown.
    virtual void displayWithdrawn() = 0;
    // An apply refused, the inputs having changed after the display: Apply
    // goes off and the window says why.
    void refuseChangedInputs();
    // Called at each change of an input (the exclusions and the list's row
    // are watched here, the window connects its own): withdraws the display
    // when it no longer matches the inputs. Nothing while the window is busy.
    void inputChanged();
    // Watches the exclusion boxes and the fields of the list's data source.
    void watchInputs(platform::db::DataSource* list);
    // Writes the change typed into the focused data-aware control; false when
    // the field refused it (the control said why).
    bool commitTypedChange();
    // The window busy while one lives (its own changes of the list are not
    // the user's, and it does not close), with the progress of a long step.
    class BusyScope {
    public:
        explicit BusyScope(TFitWindow& w);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        platform::ui::WorkProgress& progress() { return *m_progress; }

    private:
        TFitWindow& m_window;
        bool m_was;
        std::unique_ptr<platform::ui::WorkProgress> m_progress;
    };
    // The text of the progress after `read` measurements.
    static QString measurementsReadText(qint64 read);

    // FormShow when the window is shown by the program; the layout mirrored
    // at its first activation, and `activated` at every one.
    // FormShow and `activated` when the window is shown by the program; the
    // layout mirrored at its first activation, and `activated` at every
    // activation but a return from one of the program's messages (none after
    // a show that failed).
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    // Not while busy: a step in progress ends first (its progress window
    // can cancel it).
    void done(int r) override;
    virtual void activated() {}

    TDM& m_dm;
    bool m_busy = false;

private:
    void fitSelectionWidth();
    bool m_mirrored = false;
    bool m_showFailed = false;
    QScrollArea* m_selectionScroll = nullptr;
    QVBoxLayout* m_side = nullptr;
    std::optional<TDisplayInputs> m_shownInputs;
    platform::db::DataSource* m_watched = nullptr;
    int m_watchId = 0;
};

} // namespace ossira5
