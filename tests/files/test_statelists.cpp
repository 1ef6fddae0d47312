/*
 * Checks two helpers of the files job's state lists. ListIndex must give the first position of
 * each exact, case-sensitive text, or -1. FileTimeText turns a nanosecond count since the epoch
 * into local time and must match, character for character, the layout an snprintf call builds here
 * from localtime_r.
 */
#include "jobs/files/statelists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

using namespace corvane;

TEST(ListIndex, FindsFirstPositionOfEachTextAndNothingElse)
{
    QStringList list;
    for (int i = 0; i < 1000; ++i)
        list.append(QStringLiteral("d/f%1.txt").arg(i));
    list.append(QStringLiteral("d/f7.txt")); // a repeat keeps the first position
    list.append(QStringLiteral("D/F7.TXT")); // case differs: another file
    const ListIndex index(list);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(index.indexOf(list.at(i)), i);
    EXPECT_EQ(index.indexOf(QStringLiteral("D/F7.TXT")), 1001);
    EXPECT_EQ(index.indexOf(QStringLiteral("d/f1000.txt")), -1);
    EXPECT_FALSE(index.contains(QString()));
    EXPECT_EQ(ListIndex().indexOf(QStringLiteral("x")), -1);
    EXPECT_EQ(ListIndex(QStringList{QString()}).indexOf(QString()), 0);
}

TEST(FileTimeText, MatchesTheStoredLayoutDigitForDigit)
{
    // The lists compare these texts with the ones older runs stored, so every zero counts.
    for (const timespec t : {timespec{0, 0}, timespec{1700000000, 5000000}, timespec{1700000000, 999999999},
                             timespec{946684799, 70000000}, timespec{4102444800, 123456789}}) {
        struct tm local {};
        const time_t seconds = t.tv_sec;
        localtime_r(&seconds, &local);
        char expected[48];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(t.tv_nsec / 1000000));
        EXPECT_EQ(FileTimeText(std::int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec), QString::fromLatin1(expected)) << t.tv_sec;
    }
}
