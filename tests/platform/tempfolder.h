/*
 * Gives each test its own temporary folder, which QTemporaryDir removes with the fixture, and
 * helpers that name, write, read and list files inside it.
 */
#pragma once
// A temporary folder per test with small helpers to fill and read it.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane::platform {

class TempFolderTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    void Write(const QString& name, const QByteArray& content) const
    {
        QFile f(Path(name));
        // An ASSERT here ends only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        // A file that cannot be opened reads as an empty array, so a missing file compares equal
        // to empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList Names() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

} // namespace corvane::platform
