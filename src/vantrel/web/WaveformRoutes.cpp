/*
 * Turns waveform requests into store calls and JSON bodies. A read checks the id's form, resolves
 * it to a path through the id table, looks the path up in the store and thins both channels before
 * writing them out. Uploads go to the store as raw bytes, while a removal body is parsed here
 * first. write() decides where such a change runs, but the methods that change the store don't
 * call it themselves, so the caller has to wrap them.
 */
#include "WaveformRoutes.h"

#include "web/WaveformIdTable.h"
#include "web/WaveformStoreAccess.h"

#include "shared/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vantrel {
namespace {

constexpr std::size_t pagePoints = 2000;

// Accepts just the form idOf() produces, so "ABCDEF0123456789" fails on its upper-case letters and
// never reaches the table.
bool isWaveformId(const QString& id)
{
    return id.size() == 16 && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

QByteArray notReady()
{
    return QByteArrayLiteral(R"({"ready":false})");
}

std::optional<QJsonObject> jsonObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::vector<float> downsampleWaveform(std::span<const float> values)
{
    const std::size_t n = values.size();
    if (n <= pagePoints)
        return {values.begin(), values.end()};
    std::vector<float> result(pagePoints, 0.0f);
    for (std::size_t i = 0; i < pagePoints; ++i) {
        // Integer division spreads the remainder over the buckets. With n = 5000, bucket 0 takes
        // values 0 and 1, bucket 1 takes 2 to 4, and bucket 1999 ends at 5000. As n is above 2000
        // here, no bucket is empty, and each bucket begins where the one before it ended.
        const std::size_t begin = i * n / pagePoints;
        const std::size_t end = (i + 1) * n / pagePoints;
        for (std::size_t j = begin; j < end; ++j)
            if (values[j] > result[i])
                result[i] = values[j];
    }
    return result;
}

WaveformRoutes::WaveformRoutes(WaveformStoreAccess& store, const WaveformIdTable& ids,
                               Writer writer)
    : m_store(store)
    , m_ids(ids)
    , m_writer(std::move(writer))
{
}

void WaveformRoutes::write(std::function<bool()> write, std::function<void(bool)> done) const
{
    // Both callables move into one job, so done gets the verdict straight after the write, on the
    // same thread and before a serial writer starts its next job.
    auto run = [write = std::move(write), done = std::move(done)] { done(write()); };
    if (m_writer)
        m_writer(std::move(run));
    else
        run();
}

QByteArray WaveformRoutes::waveformResponse(const QString& id) const
{
    if (!isWaveformId(id))
        return notReady();
    const auto path = m_ids.path(id);
    if (!path)
        return notReady();
    const auto envelope = m_store.lookup(*path);
    if (!envelope)
        return notReady();

    JsonWriter json;
    json.beginObject()
        .field("ready", true)
        .field("duration", envelope->duration)
        .field("stereo", envelope->stereo)
        .key("left")
        .array(downsampleWaveform(envelope->left))
        .key("right")
        .array(downsampleWaveform(envelope->right))
        .endObject();
    return json.take();
}

QByteArray WaveformRoutes::neededList() const
{
    JsonWriter json;
    json.beginObject().key("paths").beginArray();
    for (const QString& path : m_store.neededPaths())
        json.value(path);
    json.endArray().endObject();
    return json.take();
}

QByteArray WaveformRoutes::inventory() const
{
    const QHash<QString, QString> files = m_store.fingerprints();
    // QHash has no defined key order; sorting makes equal inventories give equal bodies.
    QStringList names = files.keys();
    names.sort();
    JsonWriter json;
    json.beginObject().key("files").beginObject();
    for (const QString& name : names)
        json.key(name).value(files.value(name));
    json.endObject().endObject();
    return json.take();
}

bool WaveformRoutes::storeOneWaveform(const QByteArray& body) const
{
    return m_store.storeItem(body);
}

bool WaveformRoutes::storeBatch(const QByteArray& body) const
{
    return m_store.storeBatch(body);
}

bool WaveformRoutes::removeWaveforms(const QByteArray& body) const
{
    const auto request = jsonObject(body);
    if (!request)
        return false;

    QStringList candidates;
    if (const QJsonValue path = request->value(QLatin1String("path")); path.isString())
        candidates.append(path.toString());
    if (const QJsonValue paths = request->value(QLatin1String("paths")); paths.isArray()) {
        const QJsonArray array = paths.toArray();
        // One entry that is not a string discards the whole array, but a valid "path" still
        // counts: {"path":"a.wav","paths":["b.wav",3]} removes a.wav alone.
        if (std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); }))
            for (const QJsonValue& v : array)
                candidates.append(v.toString());
    }

    QStringList removal;
    for (const QString& candidate : candidates)
        if (QString trimmed = candidate.trimmed(); !trimmed.isEmpty())
            removal.append(std::move(trimmed));
    // The result tells whether there was a path to remove, not whether the store held it.
    if (removal.isEmpty())
        return false;
    m_store.remove(removal);
    return true;
}

} // namespace vantrel
