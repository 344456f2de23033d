#include "helpdestinations.h"
#include "helppdfreader.h"

#include <QRectF>
#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

namespace ossira5 {

using pdf::kMaxDepth;
using pdf::kMaxTreeNodes;
using pdf::PdfFile;
using pdf::PdfObject;

namespace {

QString textOf(const QByteArray& s) {
    if (s.size() >= 2 && uchar(s[0]) == 0xfe && uchar(s[1]) == 0xff) {
        QString out;
        for (qsizetype i = 2; i + 1 < s.size(); i += 2)
            out += QChar(char16_t((uchar(s[i]) << 8) | uchar(s[i + 1])));
        return out;
    }
    return QString::fromLatin1(s);
}

// The named destinations, in the order the file lists them.
class DestinationIndex {
public:
    explicit DestinationIndex(const PdfFile& file) : m_file(file) {
        const PdfObject* root = file.root();
        if (!root)
            return;
        if (const PdfObject* dests = file.get(root, "Dests"); dests && dests->is(PdfObject::Type::Dict))
            for (size_t i = 0; i < dests->keys.size(); ++i)
                m_names.emplace_back(QString::fromLatin1(dests->keys[i]), &dests->items[i]);
        if (const PdfObject* names = file.get(root, "Names"))
            nameTree(file.get(names, "Dests"), 0);
    }

    const PdfObject* find(const QString& name) const {
        for (const auto& [n, value] : m_names)
            if (n == name)
                return value;
        for (const auto& [n, value] : m_names)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return nullptr;
    }

private:
    void nameTree(const PdfObject* node, int depth) {
        if (!node || !node->is(PdfObject::Type::Dict) || depth > kMaxDepth || ++m_nodes > kMaxTreeNodes)
            return;
        if (const PdfObject* names = m_file.resolve(node->get("Names")); names && names->is(PdfObject::Type::Array))
            for (size_t i = 0; i + 1 < names->items.size(); i += 2) {
                const PdfObject* key = m_file.resolve(&names->items[i]);
                if (key && key->is(PdfObject::Type::String))
                    m_names.emplace_back(textOf(key->text), &names->items[i + 1]);
            }
        if (const PdfObject* kids = m_file.resolve(node->get("Kids")); kids && kids->is(PdfObject::Type::Array))
            for (const PdfObject& kid : kids->items)
                nameTree(m_file.resolve(&kid), depth + 1);
    }

    const PdfFile& m_file;
    std::vector<std::pair<QString, const PdfObject*>> m_names;
    int m_nodes = 0;
};

struct PageInfo {
    int index;
    QRectF mediaBox; // in PDF units, origin at the bottom left
};

QRectF boxOf(const PdfFile& file, const PdfObject* box) {
    if (!box || !box->is(PdfObject::Type::Array) || box->items.size() != 4)
        return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const PdfObject* n = file.resolve(&box->items[i]);
        if (!n || !n->is(PdfObject::Type::Number))
            return {};
        v[i] = n->number;
    }
    return QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])).normalized();
}

// The pages in order, by the object number of each page.
void collectPages(const PdfFile& file, const PdfObject* node, int number, QRectF inherited, int depth,
                  std::map<int, PageInfo>& pages, QSet<int>& seen, int& count) {
    const PdfObject* d = file.resolve(node);
    if (!d || !d->is(PdfObject::Type::Dict) || depth > kMaxDepth || count > kMaxTreeNodes)
        return;
    if (const QRectF box = boxOf(file, file.resolve(d->get("MediaBox"))); !box.isEmpty())
        inherited = box;
    const PdfObject* kids = file.resolve(d->get("Kids"));
    const PdfObject* type = d->get("Type");
    const bool isTree = kids && kids->is(PdfObject::Type::Array) &&
                        !(type && type->is(PdfObject::Type::Name) && type->text == "Page");
    if (!isTree) {
        if (number > 0)
            pages.emplace(number, PageInfo{count, inherited});
        ++count;
        return;
    }
    for (const PdfObject& kid : kids->items) {
        const int kidNumber = kid.is(PdfObject::Type::Ref) ? kid.ref : 0;
        if (kidNumber > 0 && seen.contains(kidNumber))
            continue;
        if (kidNumber > 0)
            seen.insert(kidNumber);
        collectPages(file, &kid, kidNumber, inherited, depth + 1, pages, seen, count);
    }
}

double numberOr(const PdfFile& file, const PdfObject& array, size_t index, double fallback, bool& given) {
    given = false;
    if (index >= array.items.size())
        return fallback;
    const PdfObject* n = file.resolve(&array.items[index]);
    if (!n || !n->is(PdfObject::Type::Number))
        return fallback;
    given = true;
    return n->number;
}

} // namespace

std::optional<HelpDestination> FindNamedDestination(const QByteArray& pdf, const QString& name) {
    if (name.isEmpty() || pdf.indexOf("%PDF") < 0)
        return std::nullopt;
    const PdfFile file(pdf);
    const PdfObject* target = file.resolve(DestinationIndex(file).find(name));
    if (target && target->is(PdfObject::Type::Dict))
        target = file.resolve(target->get("D"));
    if (!target || !target->is(PdfObject::Type::Array) || target->items.empty())
        return std::nullopt;

    std::map<int, PageInfo> pages;
    QSet<int> seen;
    int count = 0;
    const PdfObject* root = file.root();
    const PdfObject* tree = root ? root->get("Pages") : nullptr;
    collectPages(file, tree, tree && tree->is(PdfObject::Type::Ref) ? tree->ref : 0, {}, 0, pages, seen, count);

    const PdfObject& pageRef = target->items.front();
    HelpDestination place;
    QRectF box;
    if (pageRef.is(PdfObject::Type::Ref)) {
        const auto it = pages.find(pageRef.ref);
        if (it == pages.end())
            return std::nullopt;
        place.page = it->second.index;
        box = it->second.mediaBox;
    } else if (pageRef.isInteger() && pageRef.number >= 0 && pageRef.number < count) {
        place.page = int(pageRef.number); // a page number, as destinations into other files give it
    } else {
        return std::nullopt;
    }
    // The point of the fit kinds that name one, measured from the top left.
    const PdfObject* fit = target->items.size() > 1 ? file.resolve(&target->items[1]) : nullptr;
    const QByteArray kind = fit && fit->is(PdfObject::Type::Name) ? fit->text : QByteArray();
    bool hasLeft = false, hasTop = false;
    double left = 0, top = 0;
    if (kind == "XYZ") {
        left = numberOr(file, *target, 2, 0, hasLeft);
        top = numberOr(file, *target, 3, 0, hasTop);
    } else if (kind == "FitH" || kind == "FitBH") {
        top = numberOr(file, *target, 2, 0, hasTop);
    } else if (kind == "FitV" || kind == "FitBV") {
        left = numberOr(file, *target, 2, 0, hasLeft);
    } else if (kind == "FitR") {
        left = numberOr(file, *target, 2, 0, hasLeft);
        top = numberOr(file, *target, 5, 0, hasTop);
    }
    const double x = hasLeft && !box.isEmpty() ? left - box.left() : 0;
    const double y = hasTop && !box.isEmpty() ? box.bottom() - top : 0; // bottom(): the upper edge in PDF units
    place.location = QPointF(std::max(0.0, x), std::max(0.0, y));
    return place;
}

} // namespace ossira5
