#pragma once
// The plain record encoding shared by every enveloped file: little-endian Int32/Int64,
// one-byte Booleans, date-times as doubles, strings as a UTF-16 code-unit count followed by
// UTF-16LE text, string lists as a count followed by strings.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace corvane {

class RecordWriter {
public:
    void writeInt32(std::int32_t v);
    void writeInt64(std::int64_t v);
    void writeBoolean(bool v);
    void writeByte(std::uint8_t v) { buffer_.append(static_cast<char>(v)); }
    void writeDateTime(double v);
    void writeString(const QString& s);
    void writeStringList(const QStringList& list);
    void writeRaw(const QByteArray& bytes) { buffer_.append(bytes); }
    // Sizing the buffer once keeps a large record from being copied as it grows.
    void reserve(qsizetype bytes) { buffer_.reserve(bytes); }
    // Bytes writeStringList takes for list.
    static qsizetype EncodedSize(const QStringList& list);

    const QByteArray& data() const { return buffer_; }
    QByteArray take() { return std::move(buffer_); }

private:
    QByteArray buffer_;
};

// Reads a record from untrusted bytes. The first failure (truncation, a negative or oversized
// count, invalid UTF-16) makes the reader fail for good: every later read returns a neutral
// value, so callers read a whole layout and check ok() once. Counts are checked against the
// bytes left before anything is allocated.
class RecordReader {
public:
    explicit RecordReader(QByteArray bytes) : bytes_(std::move(bytes)) {}

    std::int32_t readInt32();
    std::int64_t readInt64();
    bool readBoolean();
    std::uint8_t readByte(); // a one-byte enumeration
    double readDateTime();
    QString readString();
    QStringList readStringList();

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ >= bytes_.size(); }
    qsizetype remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    qsizetype position() const { return pos_; }
    void fail() { ok_ = false; }

private:
    bool take(qsizetype n, const char** out);

    QByteArray bytes_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

} // namespace corvane
