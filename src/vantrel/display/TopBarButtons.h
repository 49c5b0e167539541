#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vantrel {

class ConnectionBlinkDot;
class OSCManager;

// A square-cornered text button of the main window's top bar: 13-point semibold text padded
// 12 × 6, a fill on the window's black (opaque, so what lies under it never shows through) and
// a 1-point outline. It takes no keyboard focus, so Space (the operator's GO
// habit) never presses it. Main thread only.
class BarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BarButton(QWidget* parent = nullptr);

    struct Look {
        QColor text;
        QColor fill;
        QColor outline;
        bool operator==(const Look&) const = default;
    };
    const Look& look() const { return m_look; }
    void setLook(const Look& look);
    void setLabel(const QString& text);
    QString label() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A mark before the text (the connection dot), shown while it is visible.
    void setLeadingMark(QWidget* mark);

private:
    QRect textRect() const;

    QWidget* m_mark = nullptr;
    Look m_look;
};

// CONNECT / CONNECTED: opens the link to QLab while it is not connected (a half-open link
// counts as not connected and is opened afresh); connected, it shows the blinking dot and
// pressing it does nothing.
class ConnectButton : public BarButton {
    Q_OBJECT
public:
    explicit ConnectButton(OSCManager& model, QWidget* parent = nullptr);
    void refresh();
    ConnectionBlinkDot* dot() const { return m_dot; }

private:
    OSCManager& m_model;
    ConnectionBlinkDot* m_dot;
};

// SHOW: switches between rehearsal and performance (the model switches a turn later); black on
// yellow in performance.
class ShowModeButton : public BarButton {
    Q_OBJECT
public:
    explicit ShowModeButton(OSCManager& model, QWidget* parent = nullptr);
    void refresh();

private:
    OSCManager& m_model;
    bool m_performance = false; // the mode the label shows; the press switches away from it
};

} // namespace vantrel
