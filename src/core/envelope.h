#pragma once
// The scrambling envelope every binary file of ours passes through: an autokey byte stream
// cipher with a 16-bit state, then the inversion of every byte. It keeps casual readers out;
// it is not cryptography.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace corvane {

struct EnvelopeConstants {
    std::uint16_t multiplier;
    std::uint16_t addend;
    std::uint16_t initialState;
};

// The one set of constants used for every file; files written on one machine must open on any
// other, so these never change. The multiplier keeps the state update a permutation for every
// cipher byte, so two decryptions that differ once never fall back into step: a damaged byte
// garbles everything after it.
inline constexpr EnvelopeConstants kEnvelopeConstants{60160, 20383, 0x5CA3};

bool EncryptBuffer(const char* plain, qsizetype plainLength, char* out,
                   const EnvelopeConstants& constants, qsizetype outLength);
bool DecryptBuffer(const char* cipher, qsizetype cipherLength, char* out,
                   const EnvelopeConstants& constants, qsizetype outLength);
void InvertStream(QByteArray& stream);

// Whole-buffer conveniences over the two stages, in file order.
QByteArray SealRecord(const QByteArray& plain, const EnvelopeConstants& constants = kEnvelopeConstants);
QByteArray OpenRecord(const QByteArray& sealed, const EnvelopeConstants& constants = kEnvelopeConstants);
// The same two stages in one pass over the buffer itself, so a large storage job file is never
// held twice while it is sealed or opened.
void SealRecordInPlace(QByteArray& data, const EnvelopeConstants& constants = kEnvelopeConstants);
void OpenRecordInPlace(QByteArray& data, const EnvelopeConstants& constants = kEnvelopeConstants);

enum class RecordFileStatus { Loaded, Missing, ReadError };

struct RecordFileContents {
    RecordFileStatus status = RecordFileStatus::Missing;
    QByteArray plain; // the deciphered record when status == Loaded
};

// Writes the sealed record through a temporary file and an atomic rename, owner-only.
bool WriteRecordFile(const QString& path, QByteArray plain);
// Reads and deciphers a whole record file. Parsing is the caller's.
RecordFileContents ReadRecordFile(const QString& path);

// Single-string files (cloud tokens). A failure is reported to the events log with
// "Error loading %s. Code: 1" (decoding) or "Code: 2" (reading) and yields an empty string.
bool WriteTokenFile(const QString& path, const QString& text);
class EngineContext;
// Damage is reported in the events log of `context` when one is given.
QString ReadTokenFile(const QString& path, EngineContext* context = nullptr);

} // namespace corvane
