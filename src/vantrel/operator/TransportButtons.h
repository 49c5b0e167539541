#pragma once

#include "show/settings/ShowMode.h"

#include <QColor>
#include <QString>

#include <array>

namespace vantrel {

class OSCManager;

// The transport window's six buttons as the operator sees them, in layout order: Play, Pause,
// Stop, First, Prev and Next, each with its symbol, title, colour, own tooltip and the show
// model's command it runs.
struct TransportButtonSpec {
    QString symbol; // a name of ui/Symbols
    QString title;  // shown in upper case
    QColor color;
    QString help; // the tooltip while the button can be used
    void (OSCManager::*command)();
};

const std::array<TransportButtonSpec, 6>& transportButtons();

// All six buttons work together: only while QLab is connected and the show is in rehearsal.
bool transportEnabled(bool isConnected, ShowMode mode);

// A button's tooltip: why it cannot be used (the show mode first, then the connection), else
// its own help text.
QString transportHelpText(bool isConnected, ShowMode mode, const QString& ownHelp);

} // namespace vantrel
