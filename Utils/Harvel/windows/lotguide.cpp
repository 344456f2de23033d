#include "lotguide.h"

#include "shell/paths.h"
#include "ui/dialogs.h"
#include "ui/helprequest.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace harvel {

QString LotGuideFile() {
    return platform::shell::withTrailingSeparator(platform::shell::programFolder()) + QStringLiteral("Lotnumbers.pdf");
}

bool ShowLotGuide(QWidget* parent) {
    const QString document = LotGuideFile();
    if (QFileInfo(document).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        return true;
    platform::ui::Dialogs::message(QStringLiteral("The document %1 cannot be opened.").arg(document), parent);
    return false;
}

void OpenLotGuideOnF1(QWidget* window) {
    platform::ui::onHelpRequest(window, [window] { ShowLotGuide(window); });
}

} // namespace harvel
