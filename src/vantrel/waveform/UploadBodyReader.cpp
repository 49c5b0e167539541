/*
 * Reads an upload's JSON as a stream of parser events rather than as a whole document, so a body
 * that breaks a limit is refused at that point. A stack of frames tells each event which object or
 * list it falls into. Values an item uses are gathered in a draft, which decodeUploadedWaveform
 * turns into a waveform: for a list element when its object closes, for the top-level object in
 * result(). Both are read by the same rules, because a batch body without a usable item list is
 * taken as a single item.
 */
#include "UploadBodyReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace vantrel {
namespace {

using Json = nlohmann::json;

enum class ItemKey { none, path, paths, levels, number, fingerprint, waveforms };

ItemKey itemKey(const std::string& key, bool batchTop)
{
    if (key == "path")
        return ItemKey::path;
    if (key == "paths")
        return ItemKey::paths;
    if (key == "left" || key == "right")
        return ItemKey::levels;
    if (key == "duration" || key == "stereo" || key == "leftPeak" || key == "rightPeak")
        return ItemKey::number;
    if (key == "fingerprint")
        return ItemKey::fingerprint;
    // Only the top object of a batch may hold the item list. Elsewhere the key counts as unknown,
    // so item lists never nest and one m_element is enough.
    if (batchTop && key == "waveforms")
        return ItemKey::waveforms;
    return ItemKey::none;
}

// One item object while it is read: the keys an item uses, with what decodeUploadedWaveform
// needs of their values. A value of a kind the key never accepts is kept as null, which the
// decoder refuses the same way; texts that no rule reads are kept empty.
struct ItemDraft {
    QJsonObject object;
    QString key;
    ItemKey kind = ItemKey::none;
    // Counts "path" and the elements of "paths" together, repeated keys included.
    int pathCount = 0;
};

// The SAX events of the body, checked against the limits as they come. Returning false stops
// the parse at once.
class Handler final : public nlohmann::json_sax<Json> {
public:
    explicit Handler(UploadBodyReader::Shape shape)
        : m_shape(shape)
    {
    }

    // Call once, after a successful parse, as it moves the items out. An empty vector means the
    // body was read but nothing in it decoded to a waveform.
    std::optional<std::vector<UploadedWaveform>> result()
    {
        if (!m_finished)
            return std::nullopt;
        // One element that is no object rules out the whole list, and the top-level object is
        // decoded instead.
        if (m_shape == UploadBodyReader::Shape::batch && m_hasItemList && m_itemsAreObjects)
            return std::move(m_items);
        std::vector<UploadedWaveform> single;
        if (auto waveform = decodeUploadedWaveform(m_top.object))
            single.push_back(std::move(*waveform));
        return single;
    }

    bool null() override { return scalar(QJsonValue(QJsonValue::Null)); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(double(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(double(value)); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool binary(binary_t&) override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

    bool string(string_t& text) override
    {
        if (m_frames.empty())
            return false;
        Frame& frame = m_frames.back();
        if (frame.kind == Kind::item) {
            ItemDraft& item = *frame.item;
            // The limits are checked on the UTF-8 bytes first, so a text that is too long is never
            // converted.
            if (item.kind == ItemKey::path)
                return addPath(item, text) && set(item, QString::fromUtf8(text));
            if (item.kind == ItemKey::fingerprint) {
                if (text.size() > size_t(WaveformUpload::fingerprintByteLimit))
                    return false;
                return set(item, QString::fromUtf8(text));
            }
            // The decoder still sees that a text stood here, but its content is not copied.
            return set(item, QString());
        }
        if (frame.kind == Kind::pathList)
            return addPath(*frame.owner, text) && element(frame, QString::fromUtf8(text));
        return scalar(QString());
    }

    bool key(string_t& name) override
    {
        Frame& frame = m_frames.back(); // keys come only inside an object
        // Keys inside a skipped object must not touch the item around it, whose current key is
        // still needed.
        if (frame.kind != Kind::item)
            return true;
        ItemDraft& item = *frame.item;
        item.kind =
            itemKey(name, frame.item == &m_top && m_shape == UploadBodyReader::Shape::batch);
        item.key = item.kind == ItemKey::none ? QString() : QString::fromStdString(name);
        if (item.kind == ItemKey::waveforms) // the last "waveforms" decides, as in an object
            m_hasItemList = false;
        return true;
    }

    bool start_object(std::size_t) override
    {
        if (m_frames.empty()) {
            m_frames.push_back({Kind::item, &m_top});
            return true;
        }
        Frame& frame = m_frames.back();
        if (frame.kind == Kind::itemList) {
            if (!countItem())
                return false;
            // A fresh draft, so that no key of the previous element carries over into this one.
            m_element = ItemDraft();
            m_frames.push_back({Kind::item, &m_element});
            return true;
        }
        return container();
    }

    bool end_object() override
    {
        // Copied, because pop_back() destroys the frame that is still needed below.
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        // Once an element was no object the list is not used, so later elements are not decoded.
        if (frame.kind == Kind::item && frame.item == &m_element && m_itemsAreObjects) {
            if (auto waveform = decodeUploadedWaveform(m_element.object))
                m_items.push_back(std::move(*waveform));
            m_element = ItemDraft();
        }
        // Closing the outermost object empties the stack; a nested one leaves frames behind.
        m_finished = m_frames.empty();
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (m_frames.empty())
            return false; // only an object is an upload
        Frame& frame = m_frames.back();
        if (frame.kind == Kind::item) {
            ItemDraft& item = *frame.item;
            switch (item.kind) {
            case ItemKey::paths:
                m_frames.push_back({Kind::pathList, nullptr, &item});
                return true;
            case ItemKey::levels:
                m_frames.push_back({Kind::levelList, nullptr, &item});
                return true;
            // A repeated "waveforms" key starts the list over, but m_itemCount runs on, so the
            // item limit covers all the lists of a body together.
            case ItemKey::waveforms:
                m_hasItemList = true;
                m_itemsAreObjects = true;
                m_items.clear();
                m_frames.push_back({Kind::itemList});
                return true;
            default:
                break;
            }
        }
        return container();
    }

    bool end_array() override
    {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        // The item's key is still the one that opened the list, as nothing inside a list changes
        // it.
        if (frame.kind == Kind::pathList || frame.kind == Kind::levelList)
            return set(*frame.owner, frame.array);
        return true;
    }

private:
    enum class Kind { item, itemList, pathList, levelList, skipped };
    struct Frame {
        Kind kind;
        ItemDraft* item = nullptr;  // Kind::item: the item being read
        ItemDraft* owner = nullptr; // lists: the item the list belongs to
        QJsonArray array = {};      // lists: the elements kept
        int count = 0;              // elements met
    };

    // An array or object where no item rule reads one: walked through, kept as null.
    bool container()
    {
        // Used only before the push_back below, which may reallocate m_frames and leave this
        // reference dangling.
        Frame& frame = m_frames.back();
        bool ok = true;
        if (frame.kind == Kind::itemList) {
            ok = countItem();
            m_itemsAreObjects = false;
        } else if (frame.kind != Kind::skipped) {
            // In a path list this counts as one path, in a level list as one value, so nested
            // containers count against the limits too.
            ok = scalar(QJsonValue(QJsonValue::Null));
        }
        m_frames.push_back({Kind::skipped});
        return ok;
    }

    bool scalar(const QJsonValue& value)
    {
        if (m_frames.empty())
            return false; // a bare value is no upload
        Frame& frame = m_frames.back();
        switch (frame.kind) {
        case Kind::item:
            return set(*frame.item, value.isString() ? QJsonValue(QString()) : value);
        case Kind::itemList:
            m_itemsAreObjects = false;
            return countItem();
        case Kind::pathList:
            // An element that is no text still counts as a path, which bounds a list made up of
            // nulls or numbers.
            return addPath(*frame.owner, {}) && element(frame, QJsonValue(QJsonValue::Null));
        case Kind::levelList:
            return element(
                frame, value.isDouble() || value.isBool() ? value : QJsonValue(QJsonValue::Null));
        case Kind::skipped:
            return true;
        }
        return true;
    }

    bool set(ItemDraft& item, const QJsonValue& value)
    {
        // Inserting replaces an earlier value, so the last of several equal keys decides.
        if (item.kind != ItemKey::none && item.kind != ItemKey::waveforms)
            item.object.insert(item.key, value);
        return true;
    }

    bool element(Frame& frame, const QJsonValue& value)
    {
        ++frame.count;
        if (frame.kind == Kind::levelList) {
            // Passing this limit refuses the body, whereas passing maximumLevels only stops the
            // keeping of values.
            if (frame.count > WaveformUpload::valuesPerChannelLimit)
                return false;
            if (frame.count > WaveformUpload::maximumLevels)
                return true; // counted, not kept: the reader takes the first ones only
        }
        frame.array.append(value);
        return true;
    }

    static bool addPath(ItemDraft& item, const std::string& text)
    {
        // Counted before comparing: exactly pathsPerItemLimit paths pass and the next one stops
        // the parse.
        return ++item.pathCount <= WaveformUpload::pathsPerItemLimit &&
               text.size() <= size_t(WaveformUpload::pathByteLimit);
    }

    // Counts each element met, objects or not.
    bool countItem() { return ++m_itemCount <= WaveformUpload::itemsPerRequestLimit; }

    const UploadBodyReader::Shape m_shape;
    std::vector<Frame> m_frames;
    ItemDraft m_top;
    ItemDraft m_element;
    std::vector<UploadedWaveform> m_items;
    int m_itemCount = 0;
    bool m_hasItemList = false;
    bool m_itemsAreObjects = true;
    bool m_finished = false;
};

} // namespace

// Gives nothing when the text is not valid JSON, its top-level value is no object or a limit is
// passed.
std::optional<std::vector<UploadedWaveform>> UploadBodyReader::read(QByteArrayView json,
                                                                    Shape shape)
{
    Handler handler(shape);
    const char* begin = json.data();
    // strict: the text after the top-level value may only be white space.
    if (!Json::sax_parse(begin, begin + json.size(), &handler, Json::input_format_t::json, true))
        return std::nullopt;
    return handler.result();
}

} // namespace vantrel
