#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

namespace vantrel {

class LocalizedString;

// The About panel: the program's icon, its name and its version line ("version" from the text
// table, then " 1.0"), centred in a 400 × 300 frame with 30 of margin around it. Without an
// application icon it shows the blue "play.circle.fill" symbol instead. The version line follows
// the interface language. Main thread only.
class AboutView : public QWidget {
    Q_OBJECT
public:
    // The shared text table and the application's icon.
    explicit AboutView(QWidget* parent = nullptr);
    AboutView(LocalizedString& texts, const QIcon& applicationIcon, QWidget* parent = nullptr);

    static constexpr int iconSide = 128;
    static constexpr int fallbackSymbolSide = 64;

    QLabel* iconLabel() const { return m_icon; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }
    bool showsApplicationIcon() const { return m_showsApplicationIcon; }

private:
    void refresh();

    LocalizedString& m_texts;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_version;
    bool m_showsApplicationIcon = false;
};

} // namespace vantrel
