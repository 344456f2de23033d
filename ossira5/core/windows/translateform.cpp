/*
 * Puts the texts of the loaded language into a window's captions. TranslateForm sets the window's
 * title, walks the object tree below it and sends the window a LanguageChangedEvent last. For a
 * tagged component the walk reads the current caption, passes it with the id to GetText and writes
 * the result back. Reading and writing find the caption's place through the same two helpers, so a
 * new kind of component needs adding only there.
 */
#include "translateform.h"

#include "core/translation.h"

#include "ui/tag.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>

namespace ossira5 {

namespace {

// The tab widget whose page `component` is, with the page's index.
QTabWidget* tabOf(const QObject* component, int& index) {
    const auto* page = qobject_cast<const QWidget*>(component);
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent.
    if (!page || !qobject_cast<QStackedWidget*>(page->parentWidget()))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    if (!tabs)
        return nullptr;
    index = tabs->indexOf(const_cast<QWidget*>(page));
    return index >= 0 ? tabs : nullptr;
}

// The string property that holds the caption of a component; null when none.
const char* captionProperty(const QObject* component) {
    if (qobject_cast<const QAction*>(component) || qobject_cast<const QAbstractButton*>(component) ||
        qobject_cast<const QLabel*>(component))
        return "text";
    // A menu is also a window, so this test must come before the one for windowTitle.
    if (qobject_cast<const QMenu*>(component) || qobject_cast<const QGroupBox*>(component))
        return "title";
    if (const auto* w = qobject_cast<const QWidget*>(component); w && w->isWindow())
        return "windowTitle";
    return nullptr;
}

// Child windows other than pop-ups own their components themselves.
bool ownsItsComponents(const QObject* o) {
    const auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && w->windowType() != Qt::Popup;
}

constexpr const char* kKeepsCaptionProperty = "keepsCaption";

void translateComponents(QObject* parent) {
    for (QObject* child : parent->children()) {
        if (const int id = platform::ui::tag(child); id > 0 && !child->property(kKeepsCaptionProperty).toBool()) {
            QString caption;
            if (CaptionOf(child, caption))
                SetCaption(child, GetText(id, caption));
        }
        // Decided apart from the caption: a tagged child dialog gets its own title above, while
        // its contents wait for a TranslateForm call on the dialog.
        if (!ownsItsComponents(child))
            translateComponents(child);
    }
}

} // namespace

QEvent::Type LanguageChangedEvent::type() {
    // 1400 (1000 + 0x190) is only a request; Qt hands out another number if it is taken, so
    // compare events with type() and not with a constant.
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User + 0x190));
    return t;
}

bool SetStringProperty(QObject* component, const char* propertyName, const QString& text) {
    if (!component)
        return false;
    const QMetaObject* meta = component->metaObject();
    const int index = meta->indexOfProperty(propertyName);
    if (index < 0)
        return false;
    const QMetaProperty p = meta->property(index);
    if (!p.isWritable() || p.metaType().id() != QMetaType::QString)
        return false;
    return p.write(component, text);
}

bool CaptionOf(const QObject* component, QString& caption) {
    int index = -1;
    // Tab pages come first, since a page that is itself a label or a group box would otherwise
    // give its own text instead of the tab's.
    if (auto* tabs = tabOf(component, index)) {
        caption = tabs->tabText(index);
        return true;
    }
    const char* property = captionProperty(component);
    if (!property)
        return false;
    caption = component->property(property).toString();
    return true;
}

bool SetCaption(QObject* component, const QString& caption) {
    int index = -1;
    if (auto* tabs = tabOf(component, index)) {
        tabs->setTabText(index, caption);
        return true;
    }
    const char* property = captionProperty(component);
    return property && SetStringProperty(component, property, caption);
}

void KeepCaption(QObject* component) { component->setProperty(kKeepsCaptionProperty, true); }

void TranslateForm(QWidget* window) {
    if (!window || !LanguageLibraryLoaded())
        return;
    if (const int id = platform::ui::tag(window); id != 0)
        window->setWindowTitle(GetText(id, window->windowTitle()));
    translateComponents(window);
    // Sent last and handled before sendEvent returns, so the window's handler already sees the new
    // texts.
    LanguageChangedEvent changed;
    QCoreApplication::sendEvent(window, &changed);
}

} // namespace ossira5
