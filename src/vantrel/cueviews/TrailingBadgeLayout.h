#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace vantrel {

// Flows small items (mic badges) into lines no wider than the width at hand, each item at its
// own size hint, never shrunk, split or reordered; an item wider than the width gets a line of
// its own. Lines stack from the top, each flush against the right edge or centred. The layout
// has height-for-width, so a parent layout gives it the height its lines need at the width it
// gets. The geometry rules are static functions of the item sizes, testable without widgets.
// Main thread only.
class TrailingBadgeLayout : public QLayout {
    Q_OBJECT
public:
    struct Options {
        double spacing = 0;        // between neighbours on a line
        double lineSpacing = 0;    // between lines
        bool centersLines = false; // else flush right
        bool fitsContent = false;  // report the widest line, not the whole width offered
        bool operator==(const Options&) const = default;
    };
    struct Line {
        std::vector<QSizeF> sizes;
        double width = 0;
        double height = 0;
    };

    // The lines of items of these sizes at most `maxWidth` wide (a first item always fits).
    static std::vector<Line> breakLines(const std::vector<QSizeF>& sizes, double maxWidth,
                                        double spacing);
    // The size taken when offered `proposedWidth` (none: unlimited, everything on one line).
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes,
                               std::optional<double> proposedWidth, const Options& options);
    // Where each item goes inside `bounds`, lines broken at the width of the bounds.
    static std::vector<QRectF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                     const Options& options);

    explicit TrailingBadgeLayout(const Options& options, QWidget* parent = nullptr);
    ~TrailingBadgeLayout() override;

    const Options& options() const { return m_options; }
    void setOptions(const Options& options);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> itemSizes() const; // of the items that are not hidden, in order

    QList<QLayoutItem*> m_items;
    Options m_options;
};

} // namespace vantrel
