/*
 * Collects the PostScript names of the installed fonts and publishes them as one sorted list.
 * Fontconfig's faces are first grouped by family, then postScriptNames flattens the groups, drops
 * unnamed faces, sorts and removes duplicates. The source is a replaceable function, so the same
 * path serves any list of families.
 */
#include "text/FontManager.h"

#include "shared/ThreadCheck.h"

#include <fontconfig/fontconfig.h>

#include <QMap>

#include <algorithm>
#include <memory>

namespace vantrel {

namespace {

// Orders a UTF-16 unit so that unit order matches code-point order: surrogates (code points
// above U+FFFF) move above U+E000..U+FFFF.
char16_t codePointOrderKey(char16_t unit)
{
    // Swaps the two top blocks: U+E000..U+FFFF drops to 0xD800..0xF7FF and surrogates rise to
    // 0xF800..0xFFFF. The lead surrogate 0xD83D becomes 0xF83D and so sorts after U+FF21, which
    // becomes 0xF721.
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

QString patternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    // Index 0 takes the first value where a face lists several, for instance family names in
    // different languages.
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    // The pattern owns the bytes, so they are copied into a QString that outlives the font set.
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

QList<FontFamily> fontconfigFamilies()
{
    // An empty pattern matches every font; the object set limits which properties each returned
    // face carries.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                    &FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, nullptr), &FcObjectSetDestroy);
    if (!pattern || !objects)
        return {};
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), &FcFontSetDestroy);
    if (!fonts)
        return {};

    QMap<QString, QList<QStringList>> byFamily;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* face = fonts->fonts[i];
        const QString postScriptName = patternString(face, FC_POSTSCRIPT_NAME);
        // Looking up the family before testing the name creates its entry, so a family with only
        // unnamed faces is still listed, without members.
        auto& members = byFamily[patternString(face, FC_FAMILY)];
        if (!postScriptName.isEmpty())
            members.append({postScriptName, patternString(face, FC_STYLE)});
    }
    QList<FontFamily> families;
    for (auto it = byFamily.cbegin(); it != byFamily.cend(); ++it)
        families.append({it.key(), it.value()});
    return families;
}

} // namespace

FontManager::FontManager(FontSource source, QObject* parent)
    : ObservableObject(parent), m_source(std::move(source))
{
}

FontManager& FontManager::shared()
{
    VANTREL_ASSERT_MAIN_THREAD();
    static FontManager instance(systemFontSource());
    // A second static makes the scan run once, on the first call, after the instance is fully
    // constructed.
    static const bool loaded = (instance.loadFonts(), true);
    Q_UNUSED(loaded);
    return instance;
}

FontSource FontManager::systemFontSource()
{
    return &fontconfigFamilies;
}

void FontManager::loadFonts()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // An empty source publishes an empty list, since calling an empty std::function would throw.
    availableFonts.set(postScriptNames(m_source ? m_source() : QList<FontFamily>{}));
}

QStringList FontManager::postScriptNames(const QList<FontFamily>& families)
{
    QStringList names;
    for (const FontFamily& family : families) {
        for (const QStringList& member : family.members) {
            if (!member.isEmpty() && !member.first().isEmpty())
                names.append(member.first());
        }
    }
    std::sort(names.begin(), names.end(), &FontManager::codePointLess);
    // std::unique drops only neighbouring repeats, so it relies on the sort above.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool FontManager::codePointLess(const QString& a, const QString& b)
{
    return std::lexicographical_compare(
        a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](QChar x, QChar y) {
            return codePointOrderKey(x.unicode()) < codePointOrderKey(y.unicode());
        });
}

} // namespace vantrel
