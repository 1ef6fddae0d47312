#pragma once
// A data folder of its own for every test, and the small builders the job-file tests share.

#include "core/clock.h"
#include "core/context.h"
#include "core/envelope.h"
#include "core/record.h"
#include "reporting/eventslog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane::testing {

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        engine_.config.dataFolder = dir_.path();
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    void writeSealed(const QString& name, const QByteArray& plain) const
    {
        ASSERT_TRUE(WriteRecordFile(path(name), plain));
    }
    // The events-log lines since the last call, without their date-time stamps.
    QStringList events()
    {
        QStringList out;
        for (const QString& line : engine_.events.Flush()) {
            const qsizetype sep = line.indexOf(QStringLiteral(": "));
            out.append(sep < 0 ? line : line.mid(sep + 2));
        }
        return out;
    }

    QTemporaryDir dir_;
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    EngineContext engine_{clock};
};

} // namespace corvane::testing
