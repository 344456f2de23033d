#pragma once
// The text id of a component ("Tag"): a dynamic property of the object. A tag
// of 0 or below means that the component is not translated; captions built at
// run time carry -1.
#include <QObject>

namespace platform::ui {

inline constexpr const char* kTagProperty = "tag";

void setTag(QObject* object, int tag);
// 0 when the object carries no tag (or one that is not an integer).
int tag(const QObject* object);

} // namespace platform::ui
