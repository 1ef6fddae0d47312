#pragma once
// The rules for the FTP accounts kept in the options: new IDs come from a counter stored with
// the options, so an ID is never handed out twice, even after removals.

#include "core/options.h"

#include <optional>

namespace corvane {

// The account values as a user enters them; the port as text so a bad one can be refused
// before anything changes.
struct FtpAccountInput {
    QString AccName;
    QString Host;
    QString Port = QStringLiteral("21");
    QString Username;
    std::optional<QString> Password; // unset: keep the current password (edit) / none (add)
    bool PassiveMode = true;
    bool FTPS = false;
};

// Checks the input; an empty text when it can be stored, else the reason ("Please specify FTP
// Account Name", an invalid host or port).
QString ValidateFtpAccountInput(const FtpAccountInput& input, const TextTranslator& tr);

// Appends a new account with ID LastFTPAccountID + 1 and advances the counter. nullopt (and no
// change at all) when the input is refused; `error` gets the reason.
std::optional<std::int32_t> AddFTPAccount(TOptions& options, const FtpAccountInput& input, const TextTranslator& tr,
                                         QString* error = nullptr);
// Replaces the values of account `id`; false (no change) when it is missing or the input refused.
bool EditFTPAccount(TOptions& options, std::int32_t id, const FtpAccountInput& input, const TextTranslator& tr,
                    QString* error = nullptr);
// Removes account `id`; the following accounts move up one place. False when it is missing.
bool RemoveFTPAccount(TOptions& options, std::int32_t id);

} // namespace corvane
