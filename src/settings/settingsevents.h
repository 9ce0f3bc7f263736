#pragma once

#include <QString>

#include <functional>

class QObject;

// The events through which the list editors ask their host. Each is a plain
// member the host assigns; an empty one is simply not called.

// Something was changed; the sender is the object that changed.
using TNotifyEvent = std::function<void(QObject *sender)>;

// Asks the host about one name. `allow` is true on entry; the host refuses by
// clearing it and may replace the name.
using TAccountEvent = std::function<void(QObject *sender, QString &name, bool &allow)>;

// What an editor is busy with: 0 idle, 1 editing, 2 deleting.
using TEditStateEvent = std::function<void(QObject *sender, quint8 state)>;
