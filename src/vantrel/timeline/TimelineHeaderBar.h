#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/SwitchToggle.h"

class QLabel;

namespace vantrel {

// A plain button showing one of our symbols, white, centred in a fixed frame. Takes no focus.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, QSize frame, double glyphPoints, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);

    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QSize m_frame;
    double m_glyphPoints;
    QColor m_tint = Qt::white;
};

// The timeline window's controls row: the workspace title (one line, elided), the refresh
// button (disabled while the scan runs), the horizontal and vertical zoom groups and the
// Follow switch "跟随". It stops 48 points before the window's right edge, clear of the pin.
// It only reports clicks; the view owns the state. Main thread only.
class TimelineHeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int pinClearance = 48;

    explicit TimelineHeaderBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setRefreshEnabled(bool enabled);
    void setFollowing(bool following);

    QLabel& title() const { return *m_title; }
    SymbolButton& refreshButton() const { return *m_refresh; }
    SwitchToggle& followSwitch() const { return *m_follow; }

signals:
    void refreshClicked();
    void zoomOutHorizontallyClicked();
    void zoomInHorizontallyClicked();
    void zoomOutVerticallyClicked();
    void zoomInVerticallyClicked();
    void followToggled(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* zoomGroup(const QString& help, const QString& axisSymbol, const char* outSignal,
                       const char* inSignal);
    void elideTitle();

    QLabel* m_title;
    QString m_fullTitle;
    SymbolButton* m_refresh;
    SwitchToggle* m_follow;
};

} // namespace vantrel
