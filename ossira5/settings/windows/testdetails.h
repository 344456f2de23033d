#pragma once
// The parameters of one risk test (the current row of the main data module's
// TblTests): the likelihood-ratio means, deviations and correlations, or the
// discriminant function. The window changes nothing.
#include <QDialog>

class QGroupBox;
class QPushButton;

namespace ossira5 {

class TF_TestDetails : public QDialog {
public:
    explicit TF_TestDetails(QWidget* parent = nullptr);
    ~TF_TestDetails() override;

    QGroupBox* GroupLikelihood;   // "Likelihood ratio"
    QGroupBox* GroupDiscriminant; // "Discriminant function"
    QPushButton* BitBtn1;         // Close

    // Locates the test of that Index in TblTests and shows it modally; a
    // test that is not there shows nothing. With `modal` false the window is
    // only filled (for tests and pictures).
    void ShowTestDetails(qint32 Index, bool modal = true);

protected:
    bool event(QEvent* e) override;

private:
    bool m_mirrored = false;
};

// The window of the run, created on first use.
extern TF_TestDetails* F_TestDetails;

} // namespace ossira5
