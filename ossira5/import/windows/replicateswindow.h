#pragma once
// TDownloadForm1
// Step 1 of the import: the user chooses one result of a replicate group.
#include "importdialog.h"

#include "import/importdecisions.h"

namespace ossira5 {

class TDownloadForm1 : public TImportDialog {
public:
    explicit TDownloadForm1(QWidget* parent = nullptr);
    // The line chosen (an element of group.lines), -1 when the user cancelled.
    int ChooseReplicate(const TReplicateGroup& group, const std::vector<TKvtLine>& lines);

    QLabel* LbPatName;
    QLabel* LbHighlightImport;
    QTableWidget* wwDBGrid1;
    QPushButton* BtnImport1;
    QPushButton* BtnCancel;
};

} // namespace ossira5
