/*
 * A reversible byte transform for record files. Each output byte is the input byte XORed with the
 * high byte of a 16-bit state. The state then advances from the low byte of (plain byte + state),
 * using the multiplier and addend in EnvelopeConstants. Encrypt and Decrypt write to a separate
 * buffer of equal length, while Seal and Open also invert every bit and work in place through a
 * precomputed table. WriteRecordFile seals and writes atomically, and ReadRecordFile reads and
 * opens. Token files hold one string written with RecordWriter and read back with RecordReader.
 */
#include "core/envelope.h"

#include "core/fileio.h"
#include "core/record.h"
#include "core/translation.h"
#include "core/context.h"

#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

// Only the low byte of k counts, and the sum wraps at 256 before the 16-bit multiply-add. For
// example, p=0x10 and k=0x12F5 give sum=(0x10+0xF5)&0xFF=0x05.
std::uint16_t nextState(std::uint16_t k, unsigned char p, const EnvelopeConstants& c)
{
    const unsigned sum = (p + (k & 0xFFu)) & 0xFFu;
    return static_cast<std::uint16_t>((sum * c.multiplier + c.addend) & 0xFFFFu);
}

// The next state depends only on the low byte of (plain + state): one table look-up per byte
// instead of a multiplication, for the multi-megabyte storage job files.
struct StateTable {
    // Precomputes nextState's result for all 256 possible sums, so Seal and Open use one look-up
    // per byte.
    explicit StateTable(const EnvelopeConstants& c)
    {
        for (unsigned sum = 0; sum < 256; ++sum)
            next[sum] = static_cast<std::uint16_t>((sum * c.multiplier + c.addend) & 0xFFFFu);
    }
    std::uint16_t next[256];
};

} // namespace

bool EncryptBuffer(const char* plain, qsizetype plainLength, char* out,
                   const EnvelopeConstants& constants, qsizetype outLength)
{
    // The transform is byte for byte, so the lengths must match. On a mismatch nothing is written
    // and the function returns false.
    if (plainLength != outLength)
        return false;
    std::uint16_t k = constants.initialState;
    for (qsizetype i = 0; i < plainLength; ++i) {
        const auto p = static_cast<unsigned char>(plain[i]);
        out[i] = static_cast<char>(p ^ (k >> 8));
        // The state advances from the plain byte, not the output byte, so decryption must update
        // it from the byte it has just recovered.
        k = nextState(k, p, constants);
    }
    return true;
}

bool DecryptBuffer(const char* cipher, qsizetype cipherLength, char* out,
                   const EnvelopeConstants& constants, qsizetype outLength)
{
    if (cipherLength != outLength)
        return false;
    std::uint16_t k = constants.initialState;
    for (qsizetype i = 0; i < cipherLength; ++i) {
        // XOR with the same high byte recovers the plain byte, which then drives the same state
        // update as encryption.
        const auto p = static_cast<unsigned char>(static_cast<unsigned char>(cipher[i]) ^ (k >> 8));
        out[i] = static_cast<char>(p);
        k = nextState(k, p, constants);
    }
    return true;
}

// Flips every bit. Applying it twice restores the original stream.
void InvertStream(QByteArray& stream)
{
    char* d = stream.data();
    for (qsizetype i = 0; i < stream.size(); ++i)
        d[i] = static_cast<char>(~static_cast<unsigned char>(d[i]));
}

void SealRecordInPlace(QByteArray& data, const EnvelopeConstants& constants)
{
    const StateTable table(constants);
    char* d = data.data();
    const qsizetype n = data.size();
    std::uint16_t k = constants.initialState;
    for (qsizetype i = 0; i < n; ++i) {
        const auto p = static_cast<unsigned char>(d[i]);
        // This gives the same bytes as EncryptBuffer followed by InvertStream, in one pass. The
        // table index (p+k)&0xFF equals nextState's sum.
        d[i] = static_cast<char>(~(p ^ (k >> 8)));
        k = table.next[(p + k) & 0xFFu];
    }
}

void OpenRecordInPlace(QByteArray& data, const EnvelopeConstants& constants)
{
    const StateTable table(constants);
    char* d = data.data();
    const qsizetype n = data.size();
    std::uint16_t k = constants.initialState;
    for (qsizetype i = 0; i < n; ++i) {
        // The ~ binds before ^, so the inversion is undone first and then the XOR.
        const auto p = static_cast<unsigned char>(~static_cast<unsigned char>(d[i]) ^ (k >> 8));
        d[i] = static_cast<char>(p);
        k = table.next[(p + k) & 0xFFu];
    }
}

QByteArray SealRecord(const QByteArray& plain, const EnvelopeConstants& constants)
{
    QByteArray out = plain;
    SealRecordInPlace(out, constants);
    return out;
}

QByteArray OpenRecord(const QByteArray& sealed, const EnvelopeConstants& constants)
{
    QByteArray out = sealed;
    OpenRecordInPlace(out, constants);
    return out;
}

bool WriteRecordFile(const QString& path, QByteArray plain)
{
    // plain is a by-value parameter, so sealing in place changes only this function's own copy.
    SealRecordInPlace(plain);
    return WriteFileAtomically(path, plain);
}

RecordFileContents ReadRecordFile(const QString& path)
{
    RecordFileContents result;
    // A missing file returns the default result with no status set here.
    if (!QFileInfo::exists(path))
        return result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        result.status = RecordFileStatus::ReadError;
        return result;
    }
    QByteArray data = f.readAll();
    // This check ensures a read that failed part-way is reported as ReadError rather than opened
    // as data.
    if (f.error() != QFileDevice::NoError) {
        result.status = RecordFileStatus::ReadError;
        return result;
    }
    OpenRecordInPlace(data);
    result.status = RecordFileStatus::Loaded;
    result.plain = std::move(data);
    return result;
}

bool WriteTokenFile(const QString& path, const QString& text)
{
    RecordWriter w;
    w.writeString(text);
    return WriteRecordFile(path, w.data());
}

QString ReadTokenFile(const QString& path, EngineContext* context)
{
    const RecordFileContents file = ReadRecordFile(path);
    switch (file.status) {
    case RecordFileStatus::Missing:
        return {};
    case RecordFileStatus::ReadError:
        // Code 2 marks an unreadable file and Code 1 marks content that does not parse. The
        // message is logged only when a context is given, and every failure returns an empty
        // string.
        if (context)
            context->AddToEventsLog(context->Translate(QStringLiteral("Error loading %s. Code: 2")).replace(QLatin1String("%s"), path));
        return {};
    case RecordFileStatus::Loaded:
        break;
    }
    RecordReader r(file.plain);
    QString token = r.readString();
    if (!r.ok()) {
        if (context)
            context->AddToEventsLog(context->Translate(QStringLiteral("Error loading %s. Code: 1")).replace(QLatin1String("%s"), path));
        return {};
    }
    return token;
}

} // namespace corvane
