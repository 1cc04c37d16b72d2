// What a window tells a screen reader without moving the focus: the fee
// and what changed it, and messages said at once (accessibility.hpp).
#pragma once

class QAccessibleInterface;
class QObject;

namespace tarmuno::ui {

// The interface of the element an announcement appears as, where Qt has no
// announcement event of its own (before 6.8); none for any other object.
QAccessibleInterface* NotificationAccessibleFor(QObject* object);

}  // namespace tarmuno::ui
