#pragma once

#include "shared/ObservableObject.h"
#include "shared/Published.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrel {

// One installed font family as the font source reports it: each member is one face, a list
// whose first element is the face's PostScript name (then its style name).
struct FontFamily {
    QString name;
    QList<QStringList> members;
};

// Lists the installed font families with their faces.
using FontSource = std::function<QList<FontFamily>()>;

// The PostScript names of the installed font faces, for the font pickers.
//
// Main thread only. The shared instance scans the system's fonts once, synchronously, on first
// access and is never refreshed: fonts installed while the program runs appear after a restart.
class FontManager : public ObservableObject {
    Q_OBJECT
public:
    // Starts with an empty list; loadFonts() fills it from source.
    explicit FontManager(FontSource source, QObject* parent = nullptr);

    // The process's instance over systemFontSource(), loaded before it is handed out.
    static FontManager& shared();
    // The faces fontconfig knows, grouped by their first family name.
    static FontSource systemFontSource();

    // Every face's PostScript name once, in code-point order (upper case before lower case;
    // not locale-aware). A face without a name contributes nothing.
    Published<QStringList> availableFonts{this};

    // Reads the source and publishes the sorted names (one publication).
    void loadFonts();

    // The names of families' faces, de-duplicated and sorted as availableFonts keeps them.
    static QStringList postScriptNames(const QList<FontFamily>& families);
    // Plain code-point order of two texts (UTF-16 surrogate pairs compared as their code point).
    static bool codePointLess(const QString& a, const QString& b);

private:
    FontSource m_source;
};

} // namespace vantrel
