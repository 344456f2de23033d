#pragma once
// The more-data window: every field of the current examination record on six
// pages (personal, pregnancy, scan, marker, risk and birth data), each control
// editing its field of the main data module's record datasets.
#include <QDialog>
#include <vector>

class QTabWidget;

namespace ossira5 {

class TDM;

class Tf_MoreData : public QDialog {
public:
    explicit Tf_MoreData(TDM& dm, QWidget* parent = nullptr);
    ~Tf_MoreData() override;

    QTabWidget* PageControl1;
    // A data-aware control of a page: a lookup list names its lookup field
    // and writes the key field behind it.
    struct Control {
        int page; // 1 to 6
        QString fieldName;
        QWidget* widget;
    };
    // The controls of all pages, page by page in the order they are laid out.
    const std::vector<Control>& Controls() const { return m_controls; }
    // The first control of a field on a page; null when the page has none.
    QWidget* ControlOf(int page, const QString& fieldName) const;

    static constexpr int kPageCount = 6;

protected:
    // An entry still pending in the focused control is written before the
    // window closes; one that its field refuses keeps the window open.
    void done(int r) override;

private:
    std::vector<Control> m_controls;
};

// The more-data window while it is shown; null otherwise.
extern Tf_MoreData* f_MoreData;

// Shows the window modally at page `page` (1 to 6), its left edge 20 pixels
// left of the main window's and its top 50 pixels below, and releases it when
// it closes. A page outside 1 to 6 is reported and nothing is shown.
void ShowMoreDataPage(int page, const QWidget* mainWindow);

} // namespace ossira5
