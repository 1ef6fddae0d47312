/*
 * Implements the record encoding: writers append fixed-width little-endian values and counted
 * UTF-16LE strings to one buffer, and readers consume the same layout through take, the only place
 * the read position moves. Once take refuses, ok_ stays false and every later read returns a
 * neutral value without touching the bytes. String and list readers check each count against the
 * bytes left before allocating, then check surrogate pairing.
 */
#include "core/record.h"

#include <bit>
#include <cstring>

namespace corvane {

namespace {

template <typename T>
void appendLittleEndian(QByteArray& out, T value)
{
    // One append per value: a byte at a time dominated the cost of writing a large record.
    using U = std::make_unsigned_t<T>;
    // Working on the unsigned type makes the right shift fill with zeros: the Int32 -2 is
    // 0xFFFFFFFE and goes out as the bytes FE FF FF FF.
    U u = static_cast<U>(value);
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<char>(u & 0xFF);
        u = static_cast<U>(u >> 8);
    }
    out.append(bytes, static_cast<qsizetype>(sizeof(T)));
}

template <typename T>
T parseLittleEndian(const char* p)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    // Walks from the last byte to the first, shifting each in below the earlier ones: the bytes 01
    // 02 00 00 give 0x0201, that is 513.
    for (std::size_t i = sizeof(T); i-- > 0;)
        u = static_cast<U>((u << 8) | static_cast<unsigned char>(p[i]));
    return static_cast<T>(u);
}

bool isValidUtf16(const char16_t* text, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i];
        // A high surrogate must be directly followed by a low one, and the pair is skipped
        // together; a lone low surrogate, or a high one at the end, fails the string.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

void RecordWriter::writeInt32(std::int32_t v) { appendLittleEndian(buffer_, v); }
void RecordWriter::writeInt64(std::int64_t v) { appendLittleEndian(buffer_, v); }
void RecordWriter::writeBoolean(bool v) { buffer_.append(v ? '\1' : '\0'); }

void RecordWriter::writeDateTime(double v)
{
    std::uint64_t bits = 0;
    // The double's bit pattern is stored unchanged as eight bytes; readDateTime copies it back the
    // same way.
    std::memcpy(&bits, &v, sizeof bits);
    appendLittleEndian(buffer_, bits);
}

void RecordWriter::writeString(const QString& s)
{
    // The count is in UTF-16 code units, not bytes: "ab" becomes 02 00 00 00 61 00 62 00.
    writeInt32(static_cast<std::int32_t>(s.size()));
    if constexpr (std::endian::native == std::endian::little) {
        buffer_.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    } else {
        for (QChar c : s)
            appendLittleEndian(buffer_, c.unicode());
    }
}

qsizetype RecordWriter::EncodedSize(const QStringList& list)
{
    // Mirrors writeStringList: four bytes for the list count, then four plus two per code unit for
    // each string, so ["ab", ""] takes 4 + 8 + 4 = 16.
    qsizetype n = 4;
    for (const QString& s : list)
        n += 4 + s.size() * 2;
    return n;
}

void RecordWriter::writeStringList(const QStringList& list)
{
    writeInt32(static_cast<std::int32_t>(list.size()));
    for (const QString& s : list)
        writeString(s);
}

bool RecordReader::take(qsizetype n, const char** out)
{
    // Comparing n with the bytes left, rather than adding n to pos_, cannot overflow.
    if (!ok_ || n < 0 || n > bytes_.size() - pos_) {
        ok_ = false;
        return false;
    }
    *out = bytes_.constData() + pos_;
    pos_ += n;
    return true;
}

std::int32_t RecordReader::readInt32()
{
    const char* p = nullptr;
    return take(4, &p) ? parseLittleEndian<std::int32_t>(p) : 0;
}

std::int64_t RecordReader::readInt64()
{
    const char* p = nullptr;
    return take(8, &p) ? parseLittleEndian<std::int64_t>(p) : 0;
}

bool RecordReader::readBoolean()
{
    const char* p = nullptr;
    if (!take(1, &p))
        return false;
    // Older writers only ever wrote 0 or 1; anything else is still "true" the way they read it.
    return *p != 0;
}

std::uint8_t RecordReader::readByte()
{
    const char* p = nullptr;
    if (!take(1, &p))
        return 0;
    return static_cast<std::uint8_t>(*p);
}

double RecordReader::readDateTime()
{
    const char* p = nullptr;
    if (!take(8, &p))
        return 0.0;
    const std::uint64_t bits = parseLittleEndian<std::uint64_t>(p);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QString RecordReader::readString()
{
    const std::int32_t count = readInt32();
    if (!ok_)
        return {};
    // Checked against the bytes left after the count, before allocating: with 10 bytes left a
    // count of 6 needs 12 and fails, so the take below cannot fail.
    if (count < 0 || static_cast<qsizetype>(count) > (bytes_.size() - pos_) / 2) {
        ok_ = false;
        return {};
    }
    const char* p = nullptr;
    take(static_cast<qsizetype>(count) * 2, &p);
    QString s(count, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(s.data());
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d, p, static_cast<std::size_t>(count) * 2);
    } else {
        for (std::int32_t i = 0; i < count; ++i)
            d[i] = parseLittleEndian<char16_t>(p + 2 * i);
    }
    if (!isValidUtf16(d, count)) {
        ok_ = false;
        return {};
    }
    return s;
}

QStringList RecordReader::readStringList()
{
    const std::int32_t count = readInt32();
    if (!ok_)
        return {};
    // Every string takes at least its four-byte count, which bounds a hostile count.
    if (count < 0 || static_cast<qsizetype>(count) > (bytes_.size() - pos_) / 4) {
        ok_ = false;
        return {};
    }
    QStringList list;
    list.reserve(count);
    for (std::int32_t i = 0; i < count && ok_; ++i)
        list.append(readString());
    // One bad string empties the whole list rather than returning the strings read before it.
    return ok_ ? list : QStringList{};
}

} // namespace corvane
