#pragma once
// Everything that depends on "now" takes a Clock, so schedules, due tests and file stamps can
// be tested at a chosen moment.

#include <QDateTime>
#include <atomic>
#include <mutex>

namespace corvane {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The process's real clock, for callers that were not handed one.
const Clock& systemClock();

// A clock the tests set and advance by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime now() const override
    {
        std::lock_guard g(lock_);
        return now_;
    }
    void set(QDateTime t)
    {
        std::lock_guard g(lock_);
        now_ = std::move(t);
    }
    void advanceSeconds(qint64 s)
    {
        std::lock_guard g(lock_);
        now_ = now_.addSecs(s);
    }
    void advanceMSecs(qint64 ms)
    {
        std::lock_guard g(lock_);
        now_ = now_.addMSecs(ms);
    }

private:
    mutable std::mutex lock_;
    QDateTime now_;
};

} // namespace corvane
