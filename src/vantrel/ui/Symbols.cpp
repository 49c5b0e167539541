#include "Symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// The symbols are compiled into this static library; the linker keeps them only when this
// registration is referenced.
static void registerSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace vantrel {
namespace {

QString symbolPath(const QString& name)
{
    static const bool registered = (registerSymbolResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

} // namespace

bool hasSymbol(const QString& name)
{
    return !name.isEmpty() && QFile::exists(symbolPath(name));
}

QPixmap symbolPixmap(const QString& name, const QSize& size, const QColor& color, qreal devicePixelRatio)
{
    if (!hasSymbol(name) || size.isEmpty())
        return {};
    QSvgRenderer renderer(symbolPath(name));
    if (!renderer.isValid())
        return {};

    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF fitted = renderer.defaultSize();
        fitted.scale(image.size(), Qt::KeepAspectRatio);
        const QRectF target((image.width() - fitted.width()) / 2, (image.height() - fitted.height()) / 2,
                            fitted.width(), fitted.height());
        renderer.render(&painter, target);
        // The drawing is black; keep its coverage and take the tint's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(std::move(image));
}

} // namespace vantrel
