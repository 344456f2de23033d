/*
 * Fills the lists of report designs, selects the configured ones, loads their pictures, and shows
 * a single design large in a modal window. The three list functions belong in that order: a
 * selection needs filled lists, and the pictures follow each list's current text. They keep no
 * state of their own; f_Design holds the one preview window, which is made when first needed and
 * used again for each later design.
 */
#include "designwindow.h"

#include "core/dm.h"
#include "core/settings.h"
#include "core/translation.h"
#include "core/windows/helpviewer.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "ui/helprequest.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;

Tf_Design* f_Design = nullptr;

void FillDesignCombos(const TDesignCombos& combos) {
    // Cleared before the test for the data module, so that without one the lists end up empty and
    // not with old names.
    for (QComboBox* c : combos)
        c->clear();
    if (!DM)
        return;
    const auto lists = DesignNamesByKind(DM->tblDesigns, Settings.Language.Language);
    for (int k = 0; k < kDesignKindCount; ++k) {
        combos[k]->addItems(lists[k]);
        // Filled, a list has no item selected until one is chosen: a
        // configured design it lacks is not taken for its first item.
        combos[k]->setCurrentIndex(-1);
    }
}

void SelectConfiguredDesigns(const TDesignCombos& combos) {
    const auto names = ConfiguredDesignNames();
    for (int k = 0; k < kDesignKindCount; ++k) {
        QStringList items;
        for (int i = 0; i < combos[k]->count(); ++i)
            items << combos[k]->itemText(i);
        // The index found in `items` is also the row in the list, because the copy keeps its
        // order.
        const int at = ConfiguredDesignIndex(items, names[k]);
        if (at >= 0)
            combos[k]->setCurrentIndex(at);
    }
}

void LoadDesignPicture(QLabel* image, const QString& name) {
    const QString path = DesignPicturePath(name);
    // Stays null when there is no path, and setting it then clears the picture shown before.
    QPixmap picture;
    if (!path.isEmpty())
        picture.load(path);
    image->setPixmap(picture); // an unreadable picture shows none
}

void LoadDesignPreviews(const TDesignCombos& combos, const TDesignImages& images) {
    for (int k = 0; k < kDesignKindCount; ++k)
        LoadDesignPicture(images[k], combos[k]->currentText());
}

Tf_Design::Tf_Design(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("f_Design"));
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    setWindowTitle(QStringLiteral("Design"));
    platform::ui::setTag(this, 400341);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setFixedSize(363, 483);
    Image1->setFrameShape(QFrame::Box);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    platform::ui::setTag(BitBtn1, 41500);
    BitBtn1->setDefault(true);
    BitBtn3 = new QPushButton(QStringLiteral("&Hilfe"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    platform::ui::setTag(BitBtn3, 4138);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Image1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    platform::ui::onHelpRequest(this, guarded([this] { BitBtn3Click(); }));
    m_mirrored = false;
    TranslateForm(this);
}

// Another instance may be the one registered, so the pointer is cleared only if it names this
// window.
Tf_Design::~Tf_Design() {
    if (f_Design == this)
        f_Design = nullptr;
}

bool Tf_Design::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

void Tf_Design::LoadDesignPreview(const QString& Name) { LoadDesignPicture(Image1, Name); }

void Tf_Design::BitBtn3Click() { ShowHelp(QStringLiteral("ReferringDoctorsDesign")); }

void ShowDesignPreview(const QString& name, QWidget* /*parent*/) {
    if (!f_Design)
        f_Design = new Tf_Design(); // lives for the run, beside every window that shows it
    // The picture is loaded first because exec() returns only when the window is closed. Closing
    // hides the window without deleting it. It has no parent, so it also outlives the window that
    // asked for the preview.
    f_Design->LoadDesignPreview(name);
    f_Design->exec();
}

} // namespace ossira5
