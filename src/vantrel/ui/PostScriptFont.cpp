/*
 * Builds a QFont for a PostScript name by asking fontconfig for the family and style of the
 * matching face. The answer, found or not, goes into a cache keyed by the name alone, and the size
 * is applied afterwards, so one lookup serves every size.
 */
#include "PostScriptFont.h"

#include "FontSize.h"

#include "shared/ThreadCheck.h"

#include <fontconfig/fontconfig.h>

#include <QHash>

#include <memory>

namespace vantrel {
namespace {

struct Face {
    QString family;
    QString style;
};

QString patternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    // The string belongs to the pattern; the QString is a copy that outlives it.
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// Qt resolves fonts by family and style; fontconfig knows which face carries a PostScript name.
std::optional<Face> lookUpFace(const QString& postScriptName)
{
    const QByteArray name = postScriptName.toUtf8();
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr), &FcObjectSetDestroy);
    if (!pattern || !objects ||
        !FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME,
                            reinterpret_cast<const FcChar8*>(name.constData())))
        return std::nullopt;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), &FcFontSetDestroy);
    if (!fonts)
        return std::nullopt;
    // Several faces may match: the first with a family wins, and one without is passed over, as
    // the QFont is built from the family.
    for (int i = 0; i < fonts->nfont; ++i) {
        Face face{patternString(fonts->fonts[i], FC_FAMILY), patternString(fonts->fonts[i], FC_STYLE)};
        if (!face.family.isEmpty())
            return face;
    }
    return std::nullopt;
}

} // namespace

std::optional<QFont> fontWithPostScriptName(const QString& postScriptName, double points)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (postScriptName.isEmpty())
        return std::nullopt;
    static QHash<QString, std::optional<Face>> cache;
    auto it = cache.find(postScriptName);
    if (it == cache.end())
        it = cache.insert(postScriptName, lookUpFace(postScriptName));
    // An empty entry is a remembered miss, so fontconfig is not asked again for that name.
    if (!*it)
        return std::nullopt;

    QFont font((*it)->family);
    // Without a style, Qt picks the face within the family.
    if (!(*it)->style.isEmpty())
        font.setStyleName((*it)->style);
    return withPointSize(font, points);
}

} // namespace vantrel
