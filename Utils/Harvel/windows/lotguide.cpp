/*
 * Builds the path of the PDF guide beside the program, checks that the file is there and hands it
 * to the desktop's opener. F1 in a window goes through the same ShowLotGuide as a direct call, so
 * a missing guide is reported alike in both cases.
 */
#include "lotguide.h"

#include "shell/documentopener.h"
#include "shell/paths.h"
#include "ui/dialogs.h"
#include "ui/helprequest.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace harvel {

QString LotGuideFile() {
    return platform::shell::withTrailingSeparator(platform::shell::programFolder()) + QStringLiteral("Lotnumbers.pdf");
}

bool ShowLotGuide(QWidget* parent) {
    const QString document = LotGuideFile();
    if (!QFileInfo(document).isFile()) {
        platform::ui::Dialogs::message(
            QStringLiteral("The guide %1 cannot be opened: the program folder does not hold it.").arg(document), parent);
        return false;
    }
    // The callback may come after this function has returned, so true means only that the file was
    // handed over. QPointer turns null if the window is gone by then.
    platform::shell::openDocument(document, parent, [document, parent = QPointer<QWidget>(parent)](const QString& why) {
        platform::ui::Dialogs::message(QStringLiteral("The guide %1 cannot be opened: %2.\nOpen the file with a "
                                                      "program for PDF documents, or have one installed.")
                                           .arg(document, why),
                                       parent);
    });
    return true;
}

void OpenLotGuideOnF1(QWidget* window) {
    platform::ui::onHelpRequest(window, [window] { ShowLotGuide(window); });
}

} // namespace harvel
