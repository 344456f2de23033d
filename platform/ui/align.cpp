/*
 * Lays out aligned children against the edges of their parent and keeps them there while sizes,
 * parents and visibility change. setAlign stores the alignment as a dynamic property of the
 * control and puts one shared event filter on the control and its parent; the filter then calls
 * realign. realign cuts strip after strip from a rectangle of free space, so the order of its
 * passes decides which control gets the corners. alignedContentSize goes the other way, from the
 * children to the size the parent needs.
 */
#include "ui/align.h"

#include <QEvent>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {

constexpr const char* kAlignProperty = "align";
constexpr const char* kWatchedProperty = "_alignWatched";

// Realigns a parent when it changes size and follows an aligned control to
// a new parent.
class AlignWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        switch (event->type()) {
        // The resized widget is treated as a parent here. An aligned child that realign resizes is
        // watched as well, so nested panels are laid out from the outside in.
        case QEvent::Resize: realign(w); break;
        case QEvent::ParentChange:
            // parentWidget() is already the new parent. Without the watch, later resizes of that
            // parent would not reach this filter.
            if (alignOf(w) != Align::None && w->parentWidget()) {
                watch(w->parentWidget());
                realign(w->parentWidget());
            }
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (alignOf(w) != Align::None && w->parentWidget())
                realign(w->parentWidget());
            break;
        default: break;
        }
        return false;
    }
    void watch(QWidget* w) {
        if (w->property(kWatchedProperty).toBool())
            return;
        w->setProperty(kWatchedProperty, true);
        w->installEventFilter(this);
    }
};

AlignWatcher& watcher() {
    static AlignWatcher* instance = new AlignWatcher; // lives to the end of the program
    return *instance;
}

std::vector<QWidget*> alignedChildren(QWidget* parent, Align align) {
    std::vector<QWidget*> result;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isHidden() and not !isVisible(): children of a window that is not shown yet still take
        // part.
        if (w && !w->isWindow() && !w->isHidden() && alignOf(w) == align)
            result.push_back(w);
    }
    return result;
}

} // namespace

void setAlign(QWidget* control, Align align) {
    control->setProperty(kAlignProperty, static_cast<int>(align));
    watcher().watch(control);
    // This also runs for Align::None, so that the siblings take over the strip the control gives
    // up.
    if (QWidget* parent = control->parentWidget()) {
        watcher().watch(parent);
        realign(parent);
    }
}

Align alignOf(const QWidget* control) {
    bool ok = false;
    const int value = control->property(kAlignProperty).toInt(&ok);
    if (!ok || value < static_cast<int>(Align::None) || value > static_cast<int>(Align::Client))
        return Align::None;
    return static_cast<Align>(value);
}

void realign(QWidget* parent) {
    QRect free = parent->contentsRect();
    auto top = alignedChildren(parent, Align::Top);
    // Controls with the same coordinate keep their order in the child list, because the sort is
    // stable.
    std::stable_sort(top.begin(), top.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (QWidget* w : top) {
        w->setGeometry(free.left(), free.top(), free.width(), w->height());
        free.setTop(free.top() + w->height());
    }
    auto bottom = alignedChildren(parent, Align::Bottom);
    std::stable_sort(bottom.begin(), bottom.end(), [](QWidget* a, QWidget* b) { return a->y() > b->y(); });
    for (QWidget* w : bottom) {
        // QRect::bottom() is the last row inside, hence the + 1. In a free area of 200 by 100 at
        // 0,0, a bottom control of height 10 starts at 99 + 1 - 10 = 90, and the free area then
        // ends at row 89.
        w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
        free.setBottom(free.bottom() - w->height());
    }
    auto left = alignedChildren(parent, Align::Left);
    std::stable_sort(left.begin(), left.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (QWidget* w : left) {
        // Top and bottom strips can together be taller than the parent; the free height is then
        // negative and counts as 0.
        w->setGeometry(free.left(), free.top(), w->width(), std::max(0, free.height()));
        free.setLeft(free.left() + w->width());
    }
    auto right = alignedChildren(parent, Align::Right);
    std::stable_sort(right.begin(), right.end(), [](QWidget* a, QWidget* b) { return a->x() > b->x(); });
    for (QWidget* w : right) {
        w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), std::max(0, free.height()));
        free.setRight(free.right() - w->width());
    }
    for (QWidget* w : alignedChildren(parent, Align::Client))
        w->setGeometry(free.left(), free.top(), std::max(0, free.width()), std::max(0, free.height()));
}

QSize alignedContentSize(const QWidget* parent) {
    int stackedHeight = 0, sideWidth = 0, width = 0, height = 0, sideHeight = 0, clientWidth = 0, clientHeight = 0;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        const QRect held = w->childrenRect();
        // Room is measured from the control's own corner, so space before the first child counts:
        // a child at x 10 with width 50 needs 60.
        const int heldWidth = held.isNull() ? 0 : held.right() + 1, heldHeight = held.isNull() ? 0 : held.bottom() + 1;
        switch (alignOf(w)) {
        case Align::Top:
        case Align::Bottom:
            stackedHeight += w->height();
            width = std::max(width, heldWidth);
            break;
        case Align::Left:
        case Align::Right:
            sideWidth += w->width();
            sideHeight = std::max(sideHeight, heldHeight);
            break;
        case Align::Client:
            clientWidth = std::max(clientWidth, heldWidth);
            clientHeight = std::max(clientHeight, heldHeight);
            break;
        case Align::None:
            width = std::max(width, w->x() + w->width());
            height = std::max(height, w->y() + w->height());
            break;
        }
    }
    const QMargins m = parent->contentsMargins();
    width = std::max(width, sideWidth + clientWidth) + m.left() + m.right();
    // Side and client controls share the rows between the strips, so the taller one counts. A top
    // control of 20, a left one holding 40 rows and a client one holding 30 need 20 + 40 = 60,
    // plus the margins.
    height = std::max(height, stackedHeight + std::max(sideHeight, clientHeight)) + m.top() + m.bottom();
    return {width, height};
}

} // namespace platform::ui
