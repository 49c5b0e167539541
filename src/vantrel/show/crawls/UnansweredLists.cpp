/*
 * Builds the warning text for cue lists or containers that QLab never answered about, naming one
 * by its label, and recognises such a text later by its opening words.
 */
#include "show/crawls/UnansweredLists.h"

namespace vantrel {
namespace {

constexpr qsizetype longestName = 30;

// A name as one short line: line breaks and tabs become spaces, runs of spaces one.
QString oneLine(const QString& name)
{
    QString line = name.simplified();
    if (line.size() > longestName) {
        // Cut between characters, never inside a surrogate pair.
        qsizetype cut = longestName;
        // When the 30th unit is a high surrogate, 29 are kept; the ellipsis comes on top.
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line = line.left(cut) + QStringLiteral("…");
    }
    return line;
}

} // namespace

QString UnansweredLists::text(const QString& consequence) const
{
    // Unknown cue lists outrank any container, and this text leaves `consequence` out.
    if (cueLists)
        return QStringLiteral("QLab 没有回答这个工作区有哪些 CUE 列表");
    if (containers.isEmpty())
        return {};
    QString where = containers.front();
    // The count includes the container already named: three labels read as the first plus "等 3 处".
    if (containers.size() > 1)
        where += QStringLiteral("等 %1 处").arg(containers.size());
    return QStringLiteral("QLab 没有回答") + where + QStringLiteral("里有哪些 CUE，") + consequence;
}

bool isUnansweredText(const QString& text)
{
    // Both texts built above open this way, so rewording either opening must keep this prefix.
    return text.startsWith(QStringLiteral("QLab 没有"));
}

QString containerLabel(int listPosition, const QString& name, const std::optional<QString>& number)
{
    if (listPosition > 0)
        return QStringLiteral("第 %1 个 CUE 列表").arg(listPosition);
    const QString shown = oneLine(name);
    if (!shown.isEmpty())
        return QStringLiteral("「") + shown + QStringLiteral("」");
    if (number && !oneLine(*number).isEmpty())
        return QStringLiteral("「") + oneLine(*number) + QStringLiteral("」");
    return QStringLiteral("一个 CUE 组");
}

} // namespace vantrel
