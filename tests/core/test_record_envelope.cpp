/*
 * Tests the record encoding and the envelope around it. A RecordWriter/RecordReader round trip
 * covers every field type, readers given malformed lengths or bad UTF-16 must fail without
 * allocating and stay failed, and the sealing stages must invert each other. Further tests check
 * that the in-place forms match the separate stages, that one changed byte garbles everything
 * after it, and that token files are truncated on rewrite and not readable by others.
 */
#include "core/envelope.h"
#include "core/record.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

// The fields are read back in the order they were written. ok() and atEnd() together confirm that
// every byte was used. The string includes a character outside the basic plane, so a surrogate
// pair has to survive.
TEST(Record, RoundTripsEveryEncoding)
{
    RecordWriter w;
    w.writeInt32(-7);
    w.writeInt64(1234567890123LL);
    w.writeBoolean(true);
    w.writeDateTime(45000.5);
    w.writeString(QStringLiteral("Zürich \U0001F600"));
    w.writeStringList({QStringLiteral("a"), QString(), QStringLiteral("ccc")});
    RecordReader r(w.data());
    EXPECT_EQ(r.readInt32(), -7);
    EXPECT_EQ(r.readInt64(), 1234567890123LL);
    EXPECT_TRUE(r.readBoolean());
    EXPECT_DOUBLE_EQ(r.readDateTime(), 45000.5);
    EXPECT_EQ(r.readString(), QStringLiteral("Zürich \U0001F600"));
    EXPECT_EQ(r.readStringList(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("ccc")}));
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

struct HostileCase {
    const char* name;
    QByteArray bytes;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class HostileRecord : public ::testing::TestWithParam<HostileCase> {};

// Each case is named for what is wrong with its length prefix or its UTF-16 content. After the
// failed string read, a later readInt32 must return 0 and leave the reader failed.
TEST_P(HostileRecord, StringReadFailsWithoutAllocating)
{
    RecordReader r(GetParam().bytes);
    const QString s = r.readString();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(s.isEmpty());
    // Once failed, the reader stays failed.
    EXPECT_EQ(r.readInt32(), 0);
    EXPECT_FALSE(r.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRecord,
    ::testing::Values(HostileCase{"truncated_count", QByteArray("\x01\x00", 2)},
                      HostileCase{"negative_count", QByteArray("\xFF\xFF\xFF\xFF", 4)},
                      HostileCase{"giant_count", QByteArray("\xFF\xFF\xFF\x7F" "ab", 6)},
                      HostileCase{"odd_byte_count", QByteArray("\x02\x00\x00\x00" "abc", 7)},
                      HostileCase{"lone_high_surrogate", QByteArray("\x01\x00\x00\x00\x00\xD8", 6)},
                      HostileCase{"lone_low_surrogate", QByteArray("\x02\x00\x00\x00\x00\xDC\x41\x00", 8)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Record, GiantListCountIsRejected)
{
    // A list count near the Int32 maximum with only four bytes after it must give an empty list
    // and a failed reader.
    RecordReader r(QByteArray("\xFF\xFF\xFF\x7F\x00\x00\x00\x00", 8));
    EXPECT_TRUE(r.readStringList().isEmpty());
    EXPECT_FALSE(r.ok());
}

TEST(Envelope, StagesAreInverses)
{
    QByteArray plain;
    for (int i = 0; i < 1000; ++i)
        plain.append(static_cast<char>((i * 37) & 0xFF));
    EXPECT_EQ(OpenRecord(SealRecord(plain)), plain);
    QByteArray twice = plain;
    InvertStream(twice);
    InvertStream(twice);
    EXPECT_EQ(twice, plain);
    char out[3];
    // EncryptBuffer refuses when the output size given, 3, is smaller than the 4 input bytes.
    EXPECT_FALSE(EncryptBuffer(plain.constData(), 4, out, kEnvelopeConstants, 3));
}

// SealRecordInPlace must equal EncryptBuffer followed by InvertStream, and OpenRecordInPlace must
// undo it, over 4096 bytes of varied data.
TEST(Envelope, InPlaceFormsMatchTheTwoSeparateStages)
{
    QByteArray plain;
    for (int i = 0; i < 4096; ++i)
        plain.append(static_cast<char>((i * 131 + i / 7) & 0xFF));
    QByteArray expected(plain.size(), Qt::Uninitialized);
    ASSERT_TRUE(EncryptBuffer(plain.constData(), plain.size(), expected.data(), kEnvelopeConstants, expected.size()));
    InvertStream(expected);
    QByteArray data = plain;
    SealRecordInPlace(data);
    EXPECT_EQ(data, expected);
    OpenRecordInPlace(data);
    EXPECT_EQ(data, plain);
}

// Bytes 0 to 9 come back intact and byte 10 differs. Every one of the remaining 53 bytes (64 - 11)
// must differ as well, so each output byte depends on all the sealed bytes before it.
TEST(Envelope, OneFlippedByteGarblesEverythingAfterIt)
{
    const QByteArray plain(64, 'x');
    QByteArray sealed = SealRecord(plain);
    sealed[10] = static_cast<char>(sealed[10] ^ 0x01);
    const QByteArray back = OpenRecord(sealed);
    EXPECT_EQ(back.left(10), plain.left(10));
    EXPECT_NE(back[10], plain[10]);
    int differing = 0;
    for (int i = 11; i < 64; ++i)
        differing += back[i] != plain[i];
    EXPECT_EQ(differing, 64 - 11);
}

// Sealing an empty string equals sealing four zero bytes, which shows writeString emits only a
// zero four-byte count for it.
TEST(Envelope, EmptyStringIsFourConstantBytes)
{
    RecordWriter w;
    w.writeString(QString());
    const QByteArray sealed = SealRecord(w.data());
    EXPECT_EQ(sealed.size(), 4);
    EXPECT_EQ(SealRecord(QByteArray(4, '\0')), sealed);
}

// A missing file reads as empty. After a shorter rewrite the size must be 4 + 5 * 2 = 14: a
// four-byte count and two bytes per character of "short", with nothing left from the longer token.
TEST(TokenFile, MissingReadsEmptyAndShorterRewriteLeavesNoStaleBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rt_d.dt"));
    EXPECT_TRUE(ReadTokenFile(path).isEmpty());
    ASSERT_TRUE(WriteTokenFile(path, QStringLiteral("a-very-long-refresh-token-value")));
    ASSERT_TRUE(WriteTokenFile(path, QStringLiteral("short")));
    EXPECT_EQ(QFileInfo(path).size(), 4 + 5 * 2);
    EXPECT_EQ(ReadTokenFile(path), QStringLiteral("short"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}
