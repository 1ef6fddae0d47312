#include "core/envelope.h"

#include "core/fileio.h"
#include "core/record.h"
#include "core/translation.h"
#include "reporting/eventslog.h"

#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

std::uint16_t nextState(std::uint16_t k, unsigned char p, const EnvelopeConstants& c)
{
    const unsigned sum = (p + (k & 0xFFu)) & 0xFFu;
    return static_cast<std::uint16_t>((sum * c.multiplier + c.addend) & 0xFFFFu);
}

} // namespace

bool EncryptBuffer(const char* plain, qsizetype plainLength, char* out,
                   const EnvelopeConstants& constants, qsizetype outLength)
{
    if (plainLength != outLength)
        return false;
    std::uint16_t k = constants.initialState;
    for (qsizetype i = 0; i < plainLength; ++i) {
        const auto p = static_cast<unsigned char>(plain[i]);
        out[i] = static_cast<char>(p ^ (k >> 8));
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
        const auto p = static_cast<unsigned char>(static_cast<unsigned char>(cipher[i]) ^ (k >> 8));
        out[i] = static_cast<char>(p);
        k = nextState(k, p, constants);
    }
    return true;
}

void InvertStream(QByteArray& stream)
{
    char* d = stream.data();
    for (qsizetype i = 0; i < stream.size(); ++i)
        d[i] = static_cast<char>(~static_cast<unsigned char>(d[i]));
}

QByteArray SealRecord(const QByteArray& plain, const EnvelopeConstants& constants)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    EncryptBuffer(plain.constData(), plain.size(), out.data(), constants, out.size());
    InvertStream(out);
    return out;
}

QByteArray OpenRecord(const QByteArray& sealed, const EnvelopeConstants& constants)
{
    QByteArray inverted = sealed;
    InvertStream(inverted);
    QByteArray out(inverted.size(), Qt::Uninitialized);
    DecryptBuffer(inverted.constData(), inverted.size(), out.data(), constants, out.size());
    return out;
}

bool WriteRecordFile(const QString& path, const QByteArray& plain)
{
    return WriteFileAtomically(path, SealRecord(plain));
}

RecordFileContents ReadRecordFile(const QString& path)
{
    RecordFileContents result;
    if (!QFileInfo::exists(path))
        return result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        result.status = RecordFileStatus::ReadError;
        return result;
    }
    const QByteArray sealed = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        result.status = RecordFileStatus::ReadError;
        return result;
    }
    result.status = RecordFileStatus::Loaded;
    result.plain = OpenRecord(sealed);
    return result;
}

bool WriteTokenFile(const QString& path, const QString& text)
{
    RecordWriter w;
    w.writeString(text);
    return WriteRecordFile(path, w.data());
}

QString ReadTokenFile(const QString& path)
{
    const RecordFileContents file = ReadRecordFile(path);
    switch (file.status) {
    case RecordFileStatus::Missing:
        return {};
    case RecordFileStatus::ReadError:
        AddToEventsLog(Translate(QStringLiteral("Error loading %s. Code: 2")).replace(QLatin1String("%s"), path));
        return {};
    case RecordFileStatus::Loaded:
        break;
    }
    RecordReader r(file.plain);
    QString token = r.readString();
    if (!r.ok()) {
        AddToEventsLog(Translate(QStringLiteral("Error loading %s. Code: 1")).replace(QLatin1String("%s"), path));
        return {};
    }
    return token;
}

} // namespace corvane
