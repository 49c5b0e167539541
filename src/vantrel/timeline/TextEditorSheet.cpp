/*
 * Builds the dialog that edits a text mark through the draft fields of the shared timeline state.
 * The constructor fills each control from the draft and only then connects it; from there a change
 * in a control writes its draft field and calls showDraft, which refreshes the size label and
 * repaints the preview from that same state. The mark store is touched only on accept and on
 * delete, while reject just ends the editing in the state. State and store are held by reference
 * and must outlive the dialog.
 */
#include "TextEditorSheet.h"

#include "timeline/ColorWell.h"
#include "timeline/EditorSheetButtons.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TextMarkDrawing.h"
#include "timeline/TimelineMarkEditing.h"
#include "timeline/TimelineState.h"

#include "ui/FontPicker.h"
#include "ui/FontSize.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// B, I or U: the letter in a 28-point square, lit in the accent colour while on.
class StyleToggle : public QAbstractButton {
public:
    StyleToggle(const QString& letter, const QString& help, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(letter);
        setToolTip(help);
        setCheckable(true);
        // A click on the toggle leaves the keyboard focus where it was, so typing in the text
        // field can go on.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        // Half a point in from each edge puts the one-point outline on pixel centres at ratio 1,
        // so it stays sharp and inside the widget.
        const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.fillRect(square,
                         withOpacity(isChecked() ? accent : secondary, isChecked() ? 0.25 : 0.12));
        painter.setPen(QPen(isChecked() ? accent : withOpacity(secondary, 0.35), 1));
        painter.drawRect(square);
        QFont font = systemFont(14, text() == u"B" ? QFont::Bold : QFont::Normal);
        font.setItalic(text() == u"I");
        font.setUnderline(text() == u"U");
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The draft as it will look: the text as typed ("预览" while empty), one line, no squeeze.
class TextPreview : public QWidget {
public:
    TextPreview(const TimelineState& state, QWidget* parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(QStringLiteral("preview"));
        setMinimumHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setClipRect(rect());
        const QFont font =
            textMarkFont(m_state.textDraftFont, m_state.textDraftSize, m_state.textDraftBold,
                         m_state.textDraftItalic, m_state.textDraftUnderline);
        painter.setFont(font);
        const SRGBComponents& c = m_state.textDraftColor;
        painter.setPen(QColor::fromRgbF(
            float(drawing::bounded(c.red, 0, 1, 0)), float(drawing::bounded(c.green, 0, 1, 0)),
            float(drawing::bounded(c.blue, 0, 1, 0)), float(drawing::bounded(c.alpha, 0, 1, 0))));
        const QString text =
            m_state.textDraft.isEmpty() ? QStringLiteral("预览") : m_state.textDraft;
        // Right alignment lets a text wider than the widget run out on the left, where the clip
        // cuts it, so the end being typed stays in view.
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

private:
    // Read afresh at each paint, never copied: whoever changes the draft has to call update() on
    // this widget, as showDraft does.
    const TimelineState& m_state;
};

} // namespace

TextEditorSheet::TextEditorSheet(TimelineState& state, TimelineMarkStore& store, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_store(store)
{
    setObjectName(QStringLiteral("textEditorSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(380, 280);
    useDarkSheetScheme(*this);
    const bool editing = state.editingTextID.has_value();
    setWindowTitle(editing ? QStringLiteral("文字设置") : QStringLiteral("添加文字"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    m_title = addEditorSheetTitle(*this, *column);

    m_text = new QLineEdit(this);
    m_text->setPlaceholderText(QStringLiteral("文字内容"));
    m_text->setText(state.textDraft);
    column->addWidget(m_text);

    m_font = new FontPicker(this);
    m_font->setFixedLabel(QStringLiteral("字体"));
    m_font->setFontName(state.textDraftFont);
    column->addWidget(m_font);

    auto* sizeRow = new QHBoxLayout;
    m_sizeLabel = new QLabel(this);
    sizeRow->addWidget(m_sizeLabel);
    m_size = new QSlider(Qt::Horizontal, this);
    m_size->setRange(10, 48);
    m_size->setSingleStep(1);
    m_size->setPageStep(1);
    m_size->setFocusPolicy(Qt::NoFocus);
    // The slider can't show a size outside 10 to 48. Since valueChanged isn't connected yet,
    // opening the dialog leaves such a draft alone: a size of 60 puts the handle at 48 but stays
    // 60 until the user moves it.
    m_size->setValue(
        drawing::saturatingCast<int>(drawing::bounded(state.textDraftSize, 10, 48, 14)));
    sizeRow->addWidget(m_size, 1);
    column->addLayout(sizeRow);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(QStringLiteral("颜色"), this));
    colorRow->addStretch(1);
    m_color = new ColorWell(this);
    m_color->setColor(state.textDraftColor);
    colorRow->addWidget(m_color);
    column->addLayout(colorRow);

    auto* styleRow = new QHBoxLayout;
    styleRow->setSpacing(10);
    const struct {
        const char* letter;
        const char* help;
        bool TimelineState::*value;
    } styles[] = {{"B", "加粗", &TimelineState::textDraftBold},
                  {"I", "斜体", &TimelineState::textDraftItalic},
                  {"U", "下划线", &TimelineState::textDraftUnderline}};
    for (int i = 0; i < 3; ++i) {
        auto* toggle = new StyleToggle(QString::fromUtf8(styles[i].letter),
                                       QString::fromUtf8(styles[i].help), this);
        // Set before the connection below: toggled would otherwise run showDraft while m_preview
        // does not exist yet.
        toggle->setChecked(state.*styles[i].value);
        // The lambda outlives the local styles array, so it takes its own copy of the member
        // pointer rather than a reference into the array.
        const auto member = styles[i].value;
        connect(toggle, &QAbstractButton::toggled, this, [this, member](bool on) {
            m_state.*member = on;
            showDraft();
        });
        styleRow->addWidget(toggle);
        m_styles[i] = toggle;
    }
    m_preview = new TextPreview(state, this);
    styleRow->addWidget(m_preview, 1);
    column->addLayout(styleRow);
    column->addStretch(1);

    const EditorSheetButtons buttons = addEditorSheetButtons(
        *this, *column, editing, [this] { deleteEditedText(m_state, m_store); });
    m_delete = buttons.deleteButton;
    m_cancel = buttons.cancelButton;
    m_done = buttons.doneButton;

    // From here on edits reach the draft. The controls already hold their first values, so filling
    // them has not written anything back, and the draft is shown once by hand at the end.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.textDraft = text;
        showDraft();
    });
    connect(m_font, &FontPicker::fontNameChanged, this, [this](const std::optional<QString>& name) {
        m_state.textDraftFont = name;
        showDraft();
    });
    connect(m_size, &QSlider::valueChanged, this, [this](int value) {
        m_state.textDraftSize = value;
        showDraft();
    });
    connect(m_color, &ColorWell::colorPicked, this, [this](const SRGBComponents& color) {
        m_state.textDraftColor = color;
        showDraft();
    });
    showDraft();
}

// Needs the size label and the preview to exist, so the constructor calls it last. update() only
// queues a repaint, and several changes in one pass of the event loop are painted together.
void TextEditorSheet::showDraft()
{
    // The number comes from the draft, not from the slider, so a draft of 60 reads 60 although the
    // handle stands at 48.
    const qint64 size = drawing::saturatingCast<qint64>(m_state.textDraftSize);
    m_sizeLabel->setText(QStringLiteral("大小 ") + QString::number(size));
    m_preview->update();
}

void TextEditorSheet::accept()
{
    // The draft is saved before the base class closes the dialog, so anyone who hears accepted or
    // finished already finds the mark store up to date.
    saveTextDraft(m_state, m_store);
    QDialog::accept();
}

void TextEditorSheet::reject()
{
    // The state leaves editing before the dialog closes, for the same reason as in accept; the
    // store is not passed and so stays as it was.
    cancelTextEditor(m_state);
    QDialog::reject();
}

} // namespace vantrel
