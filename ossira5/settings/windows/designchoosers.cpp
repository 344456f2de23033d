/*
 * Builds both pages of design choosers from one table, which gives each kind its object names,
 * caption and page. A single loop turns every entry into a column of caption, list, picture and
 * preview button. The new widgets are stored in the caller's own pointers through the slots, and
 * only then is the callback run for that kind, so it can connect them.
 */
#include "designchoosers.h"

#include "core/translation.h"

#include "ui/tag.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace ossira5 {

void AddDesignChoosers(QTabWidget* pages, const QString& firstCaption, const QString& secondCaption,
                       const std::array<DesignChooserSlot, 6>& places,
                       const std::function<void(int kind, QComboBox*, QLabel*, QPushButton*)>& connectKind) {
    auto* first = new QWidget;
    auto* second = new QWidget;
    pages->addTab(first, firstCaption);
    pages->addTab(second, secondCaption);
    struct Kind {
        const char *comboName, *imageName;
        int textId;
        const char* caption;
        QWidget* page;
    };
    // The position here is the kind number, which also indexes `places` and goes to connectKind.
    // The column on a page is counted apart: Double Test is kind 2 but stands in column 0 of the
    // first page.
    const Kind kinds[] = {
        {"ComboBox1", "Image1", 3, "Triple Test", second},
        {"ComboBox2", "Image2", 400343, "Triple + NT", second},
        {"ComboBox3", "Image3", 4, "Double Test", first},
        {"ComboBox4", "Image4", 400472, "Double + NT", first},
        {"ComboBox5", "Image5", 400591, "Quadruple Test", second},
        {"ComboBox6", "Image6", 400590, "Quadruple + NT", second},
    };
    auto* firstGrid = new QGridLayout(first);
    auto* secondGrid = new QGridLayout(second);
    int firstColumn = 0, secondColumn = 0;
    for (int kind = 0; kind < 6; ++kind) {
        const Kind& k = kinds[kind];
        const DesignChooserSlot& place = places[static_cast<size_t>(kind)];
        QGridLayout* grid = k.page == first ? firstGrid : secondGrid;
        int& column = k.page == first ? firstColumn : secondColumn;
        grid->addWidget(new QLabel(GetText(k.textId, QLatin1String(k.caption)), k.page), 0, column);
        // The slot is const, but its members are references, so this sets the caller's pointer.
        place.list = new QComboBox(k.page);
        place.list->setObjectName(QLatin1String(k.comboName));
        place.list->setMinimumWidth(150);
        grid->addWidget(place.list, 1, column);
        place.image = new QLabel(k.page);
        place.image->setObjectName(QLatin1String(k.imageName));
        place.image->setFixedSize(121, 161);
        place.image->setScaledContents(true);
        place.image->setFrameShape(QFrame::Box);
        grid->addWidget(place.image, 2, column);
        place.preview = new QPushButton(GetText(330041, QStringLiteral("Preview")), k.page);
        place.preview->setObjectName(QLatin1String(place.previewName));
        platform::ui::setTag(place.preview, 330041);
        grid->addWidget(place.preview, 3, column);
        ++column;
        connectKind(kind, place.list, place.image, place.preview);
    }
    // Row 4 and the column after the last chooser are empty and take the spare room, which keeps
    // the choosers at the top left.
    firstGrid->setRowStretch(4, 1);
    secondGrid->setRowStretch(4, 1);
    firstGrid->setColumnStretch(firstColumn, 1);
    secondGrid->setColumnStretch(secondColumn, 1);
}

} // namespace ossira5
