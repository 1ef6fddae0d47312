/*
 * Wraps the platform file copy into a CopyOutcome: platform statuses map one to one onto
 * CopyStatus, and the step at which the platform copy stopped picks the wording of a one-line
 * error naming the source or target involved. CopyToNewFile passes the caller's progress, cancel
 * and buffering options through, removes a half-written target after any failure except one at
 * creation, and returns the byte count on success.
 */
#include "storage/localcopy.h"

#include "platform/filesystem.h"

#include <QFileInfo>

#include <system_error>

namespace corvane {

namespace {

CopyOutcome Fail(CopyStatus status, const QString& what, const QString& path, const std::error_code& error)
{
    return {status, QStringLiteral("%1 %2: %3").arg(what, path, platform::ErrorText(error))};
}

CopyStatus StatusOf(platform::CopyStatus status)
{
    switch (status) {
    case platform::CopyStatus::Ok: return CopyStatus::Ok;
    case platform::CopyStatus::SourceMissing: return CopyStatus::SourceMissing;
    case platform::CopyStatus::SourceUnreadable: return CopyStatus::SourceUnreadable;
    case platform::CopyStatus::SourceFailed: return CopyStatus::SourceFailed;
    case platform::CopyStatus::TargetFailed: return CopyStatus::TargetFailed;
    case platform::CopyStatus::Cancelled: return CopyStatus::Cancelled;
    }
    // Any value outside the known platform statuses becomes SourceFailed.
    return CopyStatus::SourceFailed;
}

CopyOutcome Describe(const platform::CopyResult& r, const QString& source, const QString& target)
{
    const CopyStatus status = StatusOf(r.status);
    // The step decides which file the message names; a CreateTarget failure names the target, as
    // in "Cannot create a file in the folder of /d/x: <system text>".
    switch (r.step) {
    case platform::CopyStep::None:
        break;
    case platform::CopyStep::OpenSource:
        return Fail(status, QStringLiteral("Cannot open"), source, r.error);
    case platform::CopyStep::ReadSource:
        return Fail(status, QStringLiteral("Cannot read"), source, r.error);
    case platform::CopyStep::NotAFile:
        return Fail(status, QStringLiteral("Not a regular file"), source, r.error);
    case platform::CopyStep::CreateTarget:
        return Fail(status, QStringLiteral("Cannot create a file in the folder of"), target, r.error);
    case platform::CopyStep::Transfer:
        return Fail(status, QStringLiteral("Cannot copy"), source, r.error);
    case platform::CopyStep::WriteTarget:
        return Fail(status, QStringLiteral("Cannot write"), target, r.error);
    case platform::CopyStep::CheckTarget:
        return Fail(status, QStringLiteral("Cannot read"), target, r.error);
    case platform::CopyStep::Incomplete:
        // Reports the byte counts instead of a system error, as in "The copy of /s/a is
        // incomplete: 10 of 20 bytes."
        return {status, QStringLiteral("The copy of %1 is incomplete: %2 of %3 bytes.").arg(source).arg(r.copied).arg(r.expected)};
    }
    // With no step recorded, only cancellation gets a text; any other status keeps an empty
    // message.
    if (status == CopyStatus::Cancelled)
        return {status, QStringLiteral("The copy was cancelled.")};
    return {status, QString()};
}

} // namespace

CopyOutcome CopyToNewFile(const QString& source, const QString& target, const TransferOptions& options)
{
    const platform::CopyResult copied =
        platform::CopyFileContents(source, target, {options.progress, options.cancelled, options.noBuffering});
    if (!copied.ok()) {
        // A name that clashed at creation is someone else's; any other failure may have left
        // what we wrote (or nothing, which the removal shrugs off).
        if (copied.step != platform::CopyStep::CreateTarget)
            (void)platform::RemoveFile(target);
        return Describe(copied, source, target);
    }
    // On success the error text stays empty and bytes holds the count the platform copy reports.
    return {CopyStatus::Ok, QString(), copied.copied};
}

} // namespace corvane
