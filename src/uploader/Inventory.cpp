#include "uploader/Inventory.h"

#include <QThreadPool>

namespace uploader {

Inventory makeInventory(QHash<QString, QString> files)
{
    using Files = QHash<QString, QString>;
    return Inventory(new Files(std::move(files)), [](const Files* held) {
        // Gone only at the very end of the process.
        if (QThreadPool* pool = QThreadPool::globalInstance())
            pool->start([held] { delete held; });
        else
            delete held;
    });
}

} // namespace uploader
