#include "AppIcon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// The icon is compiled into this static library; the linker keeps it only when this
// registration is referenced.
static void registerAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace vantrel {

QIcon applicationIcon()
{
    static const bool registered = (registerAppResources(), true);
    Q_UNUSED(registered);
    QSvgRenderer renderer(QStringLiteral(":/vantrel/vantrel.svg"));
    if (!renderer.isValid())
        return {};
    QIcon icon;
    // Drawn here rather than through an icon-engine plugin, which may not be installed.
    for (const int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace vantrel
