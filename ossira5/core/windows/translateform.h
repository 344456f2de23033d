#pragma once
// Translation of a window by the text ids of its components (their tag,
// platform/ui/tag.h), and the language-changed event that follows it.
#include <QEvent>
#include <QString>

class QObject;
class QWidget;

namespace ossira5 {

// Sent to a window right after TranslateForm translated it; windows that
// build texts of their own rebuild them when they receive it.
class LanguageChangedEvent : public QEvent {
public:
    LanguageChangedEvent() : QEvent(type()) {}
    static QEvent::Type type();
};

// Nothing happens while no language texts are loaded. Otherwise the window's
// caption becomes GetText(its tag, its caption) when its tag is not 0; every
// component of the window whose tag is above 0 gets GetText(tag, its caption)
// as caption (components without a caption are left alone); then the window
// receives a LanguageChangedEvent and has handled it when this returns.
// The components of a window are its child objects, in order, without those
// of child windows (dialogs owned by it translate themselves); pop-up menus
// and their actions belong to the window.
// Components marked by KeepCaption are left alone too: their tag holds a
// number of their own (a page or a tool number), not a text id.
void TranslateForm(QWidget* window);
void KeepCaption(QObject* component);

// The caption of a component: the text of a label or button, the title of a
// group box or menu, the text of an action, the tab text of a tab page, the
// title of a window. False when the component has none.
bool CaptionOf(const QObject* component, QString& caption);
bool SetCaption(QObject* component, const QString& caption);

// Sets the named string property of a component when it has one that can be
// written; false otherwise.
bool SetStringProperty(QObject* component, const char* propertyName, const QString& text);

} // namespace ossira5
