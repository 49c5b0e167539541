#pragma once

namespace vantrel {

// Makes SIGINT and SIGTERM end the application's event loop normally (QCoreApplication::quit),
// so quit handlers run and pending settings are written, as a desktop session expects at logout.
// Call once, after the application object exists.
void quitOnTerminationSignals();

} // namespace vantrel
