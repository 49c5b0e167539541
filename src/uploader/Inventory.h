#pragma once

#include <QHash>
#include <QString>

#include <memory>

namespace uploader {

// What a Vantrel holds, as its inventory answer lists it: lower-cased file name to fingerprint.
// Read off the main thread, shared read-only, and freed off it too, whoever lets it go last: a
// list of 200,000 files takes a tenth of a second to free, which the main thread must not pay.
// Null when no usable answer came.
using Inventory = std::shared_ptr<const QHash<QString, QString>>;

// Shares the files as an inventory; its last holder hands the freeing to the global thread pool.
Inventory makeInventory(QHash<QString, QString> files);

} // namespace uploader
