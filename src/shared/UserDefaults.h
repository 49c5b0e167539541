#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>

namespace vantrel {

// The program's persistent settings: a typed key-value store kept in one JSON file.
//
// Each value keeps its kind across restarts: boolean, integer, double, string, data, array and
// dictionary (arrays and dictionaries nest these kinds). Keys are kept verbatim, "/" and "."
// included. Writes change the store at once and are saved once per event-loop turn, on quit,
// on destruction and on synchronize().
//
// Several programs may share one file (two Vantrels on one machine). A save therefore puts only
// the keys this store changed since it last saved (values set to something else, keys removed)
// into the file as it is on disk at that moment, and leaves every other key as the file holds
// it: read, merge, write a new file, rename, all under an advisory lock on "<file>.lock". A
// write of the value a key already holds is no change. The store keeps showing its own values:
// what another program writes is read at the next start, not while this one runs.
//
// A file that cannot be read is renamed aside ("<file>.unreadable-<time>"), at load or when a
// save finds it so; it is never overwritten. At load the store then starts empty; a save then
// writes everything the store holds. Thread-safe.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    enum class Kind { Boolean, Integer, Double, String, Data, Array, Dictionary };

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The process's own store, over standardFilePath(). Created on first use.
    static UserDefaults& standard();
    // $VANTREL_DEFAULTS_FILE when set, else "defaults.json" in a configuration folder named
    // after the application (~/.config/Vantrel/defaults.json). A file an earlier version left
    // in ~/.config/<organization>/<application>/ is moved there first.
    static QString standardFilePath();
    // Replaces the process's store (tests, and programs that choose their own file).
    static void setStandardFile(const QString& filePath);

    QString filePath() const { return m_filePath; }
    // Where an unreadable file was moved at load, empty when none was.
    QString setAsidePath() const;

    bool contains(const QString& key) const;
    std::optional<Kind> kindOf(const QString& key) const;
    QVariant value(const QString& key) const; // invalid QVariant when absent
    QStringList keys() const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setArray(const QString& key, const QVariantList& value);
    void setDictionary(const QString& key, const QVariantMap& value);
    // Stores a value of one of the seven kinds; returns false (and stores nothing) otherwise.
    bool setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Readers. Each gives no value when the key is absent or its value does not qualify.
    // A text: a stored text, or a stored number as its decimal text.
    std::optional<QString> text(const QString& key) const;
    // A number: a stored integer or double.
    std::optional<double> number(const QString& key) const;
    // An integer from min to max: a stored integer, or a double holding a whole number, in range.
    std::optional<qint64> integer(const QString& key, qint64 min, qint64 max) const;
    // Converts exactly to a boolean: a stored boolean, or the number 0 or 1.
    std::optional<bool> exactBool(const QString& key) const;
    // The lenient boolean reading: absent is false; numbers are true when not zero; the texts
    // "yes", "true" (any case) and non-zero integers are true.
    bool boolValue(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Writes pending changes now. Returns false when the file could not be written; the changes
    // then stay pending.
    bool synchronize();

    static std::optional<Kind> kindOfValue(const QVariant& value);

private:
    void load();
    void store(const QString& key, QVariant value);
    void scheduleSave(int delayMs = 0);
    bool setAside();

    const QString m_filePath;
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values;
    QSet<QString> m_changed; // keys set or removed since the last save
    QString m_setAsidePath;
    bool m_saveScheduled = false;
    bool m_writable = true;
};

} // namespace vantrel
