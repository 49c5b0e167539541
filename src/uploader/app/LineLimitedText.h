#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace uploader {

// The lines text takes when laid out at width in font, at most maxLines of them; when more
// would follow, the last line ends in "…" and still fits the width.
QStringList limitedLines(const QString& text, const QFont& font, double width, int maxLines);

// Plain text wrapped to the widget's width and cut after a number of lines; QLabel has no line
// limit. It takes the height of its lines at the width it is given. Main thread only.
class LineLimitedText : public QWidget {
    Q_OBJECT
public:
    explicit LineLimitedText(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The lines as drawn at the current width.
    QStringList lines() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    int m_maxLines;
    QString m_text;
};

} // namespace uploader
