#include "helpdestinations.h"

#include <poppler-qt6.h>

#include <algorithm>

namespace ossira5 {

std::optional<HelpDestination> FindNamedDestination(const QByteArray& pdf, const QString& name) {
    if (name.isEmpty() || pdf.isEmpty())
        return std::nullopt;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked())
        return std::nullopt;
    // Poppler gives a destination without page for a name it does not know.
    const auto known = [&](const std::unique_ptr<Poppler::LinkDestination>& d) {
        return d && d->pageNumber() >= 1 && d->pageNumber() <= document->numPages();
    };
    std::unique_ptr<Poppler::LinkDestination> target = document->linkDestination(name);
    if (!known(target)) {
        // The name tree may hold the name as a UTF-16 text: Poppler compares
        // the bytes, which it takes from the Latin-1 characters.
        QByteArray utf16("\xfe\xff");
        for (const QChar c : name)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        target = document->linkDestination(QString::fromLatin1(utf16));
    }
    if (!known(target))
        return std::nullopt;
    HelpDestination place;
    place.page = target->pageNumber() - 1;
    // Poppler gives the point as a share of the page's width and height,
    // measured from its top left corner.
    if (const std::unique_ptr<Poppler::Page> page = document->page(place.page)) {
        const QSizeF size = page->pageSizeF();
        const double x = target->isChangeLeft() ? target->left() * size.width() : 0;
        const double y = target->isChangeTop() ? target->top() * size.height() : 0;
        place.location = QPointF(std::clamp(x, 0.0, size.width()), std::clamp(y, 0.0, size.height()));
    }
    return place;
}

} // namespace ossira5
