/*
 * Reads the crash-test counter once and ends the process when the count of storage operations
 * reaches it.
 */
#include "platform/testseam.h"

#include <QString>
#include <QtGlobal>

namespace corvane::platform {

TestSeam::TestSeam()
{
    bool ok = false;
    const qint64 n = qEnvironmentVariable("CORVANE_TEST_KILL_AFTER_STORAGE_OPERATIONS").toLongLong(&ok);
    // A value that is not a number, is zero or is negative leaves the seam off.
    killAfter_ = ok && n > 0 ? n : 0;
}

void TestSeam::countStorageOperation()
{
    // With N = 3 the third call ends the process. While the seam is off, nothing is counted.
    if (killAfter_ > 0 && ++operations_ >= killAfter_)
        EndProcessAbruptly();
}

} // namespace corvane::platform
