/*
 * Stands in for the platform services with objects that keep their state in memory, and wires a
 * model to a path source and a hand-driven scheduler. A test sets public fields to choose the next
 * answers, passes the object's address to the code under test, and then reads the recorded calls
 * back. Objects given the same QStringList append to it in call order; the test owns that list and
 * must keep it alive as long as they are used. Path reads are answered through Qt's event queue,
 * so a QCoreApplication must exist and its events must be processed.
 */
#pragma once

#include "uploader/QLabPathReader.h"
#include "uploader/UploaderModel.h"
#include "uploader/app/ActivationPolicy.h"
#include "uploader/app/AlertPresenter.h"
#include "uploader/app/LoginItemService.h"
#include "uploader/app/ProcessActivity.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace uploader::test {

// The platform layers as tests stand them in: each records its calls, in one shared log when
// given one, so the order of calls across them shows.

struct FakeLoginItem : LoginItemService {
    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<QString> failure;        // the next changes fail with this text
    bool requiresApprovalOnEnable = false; // an enable leaves the item waiting for approval
    std::vector<bool> requests;

    LoginItemStatus status() const override { return current; }
    std::optional<QString> setEnabled(bool enabled) override
    {
        // Recorded before the failure check, so refused requests are listed too.
        requests.push_back(enabled);
        // A failure leaves current as it was and stays in force until the test resets it.
        if (failure)
            return failure;
        if (enabled)
            current = requiresApprovalOnEnable ? LoginItemStatus::requiresApproval
                                               : LoginItemStatus::enabled;
        else
            current = LoginItemStatus::notRegistered;
        return std::nullopt;
    }
};

struct FakeActivationPolicy : ActivationPolicy {
    explicit FakeActivationPolicy(QStringList* sharedLog = nullptr)
        : log(sharedLog)
    {
    }
    QStringList* log = nullptr;
    Kind current = Kind::regular;
    std::vector<Kind> changes;

    void set(Kind kind) override
    {
        current = kind;
        // Setting the kind that already holds is recorded as well, so a test can tell a repeated
        // call from none.
        changes.push_back(kind);
        if (log)
            log->append(kind == Kind::accessory ? "policy accessory" : "policy regular");
    }
    Kind kind() const override { return current; }
};

struct FakeProcessActivity : ProcessActivity {
    explicit FakeProcessActivity(QStringList* sharedLog = nullptr)
        : log(sharedLog)
    {
    }
    QStringList* log = nullptr;
    std::uint64_t options = 0;
    QString reason;
    bool active = false;
    int ends = 0;

    void begin(std::uint64_t beginOptions, const QString& beginReason) override
    {
        options = beginOptions;
        reason = beginReason;
        active = true;
        if (log)
            log->append("activity " + beginReason);
    }
    void end() override
    {
        // The options and reason of the last begin stay readable afterwards. An end without a
        // begin is counted too.
        active = false;
        ++ends;
    }
    bool isActive() const override { return active; }
};

struct FakeAlerts : AlertPresenter {
    struct Alert {
        QString message;
        QString informativeText;
    };
    std::vector<Alert> shown;
    void warning(const QString& message, const QString& informativeText) override
    {
        shown.push_back({message, informativeText});
    }
};

// Answers each read on a later turn with the listed paths, and counts the reads.
struct CountingPathSource : QLabPathSource {
    explicit CountingPathSource(QStringList* sharedLog = nullptr)
        : log(sharedLog)
    {
    }
    QStringList* log = nullptr;
    QStringList paths;
    int reads = 0;
    void read(Done done) override
    {
        ++reads;
        // Later reads are counted but not logged, so polling does not blur the order of the
        // start-up calls.
        if (log && reads == 1)
            log->append("first read");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [paths = paths, done] {
                // The lambda holds its own copy of the paths from the time of the request.
                // Changing the field before the answer is delivered affects later reads only.
                QLabPathRead read;
                read.paths = paths;
                done(read);
            },
            Qt::QueuedConnection);
    }
};

// A model over its own settings file, whose watch is never started.
struct ModelWorld {
    // Members are built in this order and destroyed in reverse. The folder has to exist before the
    // settings path is taken from it, and the model has to go before the objects it points to.
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    CountingPathSource source;
    UploaderModel model{{&source, &scheduler, &defaults, &notifications, {}}};
};

} // namespace uploader::test
