#include "text/LocalizedString.h"

namespace vantrel {

// Each row: key, then Simplified Chinese, Traditional Chinese, English, Japanese.
const std::vector<LocalizedStringRow>& LocalizedString::tableRows()
{
    static const std::vector<LocalizedStringRow> rows{
        {"version", {"版本", "版本", "Version", "バージョン"}},
        {"font", {"字体", "字體", "Font", "フォント"}},
        {"systemDefault", {"系统默认", "系統預設", "System Default", "システムデフォルト"}},
        {"micReminderRows", {"%d 行", "%d 行", "%d row(s)", "%d 行"}},
        {"seconds", {"秒", "秒", "sec", "秒"}},
        {"percent", {"%", "%", "%", "%"}},
    };
    return rows;
}

} // namespace vantrel
