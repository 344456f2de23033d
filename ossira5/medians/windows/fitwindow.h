#pragma once
// TFitWindow: the frame the median window and the weight-regression window
// share. Both choose a marker, show its list in force in a "Parameter"
// group, select measurements with the same exclusions, display a fit, print
// it and apply it with the same buttons; each keeps its own display options,
// chart, fit and apply.
#include "medians/windows/selectionwidgets.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

namespace platform::db {
class Query;
}

namespace ossira5 {

class TDM;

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

    // Refills the marker list and shows the window's first state.
    virtual void FormShow() = 0;
    // The chosen marker's id; 0 when none is chosen.
    int ChosenMarker() const;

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

    // FormShow and `activated` when the window is shown by the program; the
    // layout mirrored at its first activation, and `activated` at every
    // activation but a return from one of the program's messages (none after
    // a show that failed).
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    virtual void activated() {}

    TDM& m_dm;

private:
    void fitSelectionWidth();
    bool m_mirrored = false;
    bool m_showFailed = false;
    QScrollArea* m_selectionScroll = nullptr;
    QVBoxLayout* m_side = nullptr;
};

} // namespace ossira5
