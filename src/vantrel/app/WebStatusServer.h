#pragma once

#include "shared/ObservableObject.h"
#include "shared/Published.h"

#include <QPointer>
#include <QString>

namespace vantrel {

class OSCManager;
class UserDefaults;

// Stand-in for the LAN web service until the service itself joins the program (web/), which
// takes over this name, its construction and attach(). It reads the service's two settings and
// remembers the show model it is attached to; it listens on nothing and sends nothing.
//
// One per process, owned by AppServices. Holds the show model weakly. Main thread only.
class WebStatusServer : public ObservableObject {
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("httpServiceEnabled");
    static inline const QString portKey = QStringLiteral("httpServicePort");
    static constexpr quint16 defaultPort = 8787;

    // Reads "httpServiceEnabled" (absent: off) and "httpServicePort" (1024 to 65535, else 8787)
    // from the standard store.
    explicit WebStatusServer(QObject* parent = nullptr);
    explicit WebStatusServer(UserDefaults& defaults, QObject* parent = nullptr);

    Published<bool> isEnabled;
    Published<quint16> port;

    // Remembers the show model (weakly). Calling it again repeats this.
    void attach(OSCManager& manager);
    OSCManager* manager() const;
    // How often attach() ran; the real service shows it by its listener instead.
    int attachCount() const { return m_attachCount; }

private:
    QPointer<OSCManager> m_manager;
    int m_attachCount = 0;
};

} // namespace vantrel
