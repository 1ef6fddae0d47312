#pragma once
// Starting another program. Always an executable and a list of arguments, handed over as they
// are: no shell sees them, so no argument can change what runs.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvane::platform {

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running when the object goes keeps running; it is not waited for.
    ~ChildProcess() = default;
    ChildProcess(ChildProcess&&) = default;
    ChildProcess& operator=(ChildProcess&&) = default;

    // Starts `program` (a path) with `arguments` and this process's environment. A program
    // that cannot be started gives a child that is not running().
    static ChildProcess Start(const QString& program, const QStringList& arguments);

    bool started() const { return id_ > 0; }
    // The system's process identifier.
    std::int64_t id() const { return id_; }

    // Without waiting: the exit code once the child has ended (-1 when a signal or a failure
    // ended it), nothing while it runs.
    std::optional<int> poll();
    // Asks the child to end and waits until it has.
    void terminate();

private:
    std::int64_t id_ = 0;
    std::optional<int> exit_;
};

} // namespace corvane::platform
