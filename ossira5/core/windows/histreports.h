#pragma once
// The report history of one examination: the archived reports of the
// current row of the patient list, each shown again as it was printed.
#include "core/sharedfiles.h"

#include <QBuffer>
#include <QDialog>
#include <QString>

class QLabel;
class QPdfDocument;
class QPushButton;

namespace platform::ui {
class DBEdit;
class DBGrid;
} // namespace platform::ui

namespace ossira5 {

class TDM;

// One archived report: its pages read from the archive, shown again as
// they were printed in the report preview, from which they print (its Print
// button, Ctrl+P).
class Tf_ArchivePreview : public QObject {
public:
    explicit Tf_ArchivePreview(QObject* parent = nullptr);

    QPdfDocument* Document;

    // Loads the archive file; a file that is missing or cannot be read is
    // reported with a message that names it: false.
    bool Open(const QString& FileName);
    // Loads the archived report `Name` from its bytes (read from the
    // database folder or the server); bytes that are no PDF document are
    // reported with a message that names it: false.
    bool Open(const QByteArray& Data, const QString& Name);
    QString FileName() const { return m_fileName; }
    // The preview's title and the name its printing goes by (a PDF's name);
    // the archive's file name when empty.
    QString Title;
    // The report preview of the pages loaded (nothing without them).
    void Show();

private:
    QString m_fileName;
    QBuffer m_data;
};

class Tf_HistReports : public QDialog {
public:
    // The window works on the data module's patient list (its current row)
    // and its query qryHistReports.
    explicit Tf_HistReports(TDM& dm, QWidget* parent = nullptr);
    ~Tf_HistReports() override;

    platform::ui::DBEdit* DBEdit1; // last name
    platform::ui::DBEdit* DBEdit2; // first name
    platform::ui::DBEdit* DBEdit3; // patient code
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    platform::ui::DBGrid* DBGrid1;
    QPushButton* BitBtn7;  // Report
    QPushButton* BitBtn15; // Close

    void FormCreate();
    // Lists the archived reports of the list row's examination; when the
    // list cannot be opened the user is told and the window closes.
    void FormActivate();
    // Shows the chosen archived report; with no report listed the button is disabled.
    void BitBtn7Click();
    void BitBtn15Click();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void FormClose();
    TDM& m_dm;
    bool m_mirrored = false;
};

} // namespace ossira5
