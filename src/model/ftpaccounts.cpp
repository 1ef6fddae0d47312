/*
 * Adds, edits and removes the FTP accounts held in the options, validating the entered values
 * first so that refused input leaves the options untouched. Add and Edit both run
 * ValidateFtpAccountInput and then copy the values through CopyInput. IDs come from the
 * LastFTPAccountID counter, and accounts are found by ID through FindFTPAccountIndex.
 */
#include "model/ftpaccounts.h"

#include "net/curl.h"
#include "core/translation.h"

namespace corvane {

namespace {

// Name and host are trimmed, username and password are kept as typed; the port arrives already
// parsed. With no password given, a new account keeps its default value and an edited one keeps
// its current password.
void CopyInput(TFTPAccount& a, const FtpAccountInput& input, int port)
{
    a.AccName = input.AccName.trimmed();
    a.Host = input.Host.trimmed();
    a.Port = port;
    a.Username = input.Username;
    if (input.Password)
        a.Password = *input.Password;
    a.PassiveMode = input.PassiveMode;
    a.FTPS = input.FTPS;
}

} // namespace

// Checks run in the order name, host, port, and the first failure is returned; the messages quote
// the host and port exactly as entered.
QString ValidateFtpAccountInput(const FtpAccountInput& input, const TextTranslator& tr)
{
    if (input.AccName.trimmed().isEmpty())
        return tr.Translate(QStringLiteral("Please specify FTP Account Name"));
    if (net::UrlHost(input.Host).isEmpty())
        return tr.Translate(QStringLiteral("The FTP server name is not valid:")) + QLatin1Char(' ') + input.Host;
    if (!net::ParsePort(input.Port))
        return tr.Translate(QStringLiteral("The FTP port is not valid:")) + QLatin1Char(' ') + input.Port;
    return {};
}

std::optional<std::int32_t> AddFTPAccount(TOptions& options, const FtpAccountInput& input, const TextTranslator& tr,
                                         QString* error)
{
    const QString problem = ValidateFtpAccountInput(input, tr);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    TFTPAccount a;
    // With the counter at 7 the new account gets ID 8, and the counter moves to 8 only once the
    // account is appended.
    a.ID = options.LastFTPAccountID + 1;
    CopyInput(a, input, *net::ParsePort(input.Port));
    options.FTPAccounts.append(a);
    options.LastFTPAccountID = a.ID;
    return a.ID;
}

bool EditFTPAccount(TOptions& options, std::int32_t id, const FtpAccountInput& input, const TextTranslator& tr,
                    QString* error)
{
    const int index = FindFTPAccountIndex(options.FTPAccounts, id);
    if (index < 0) {
        if (error)
            *error = tr.Translate(QStringLiteral("Related FTP record no longer exists."));
        return false;
    }
    const QString problem = ValidateFtpAccountInput(input, tr);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // ParsePort is called again here; validation refuses any port it cannot parse, so it has a
    // value.
    CopyInput(options.FTPAccounts[index], input, *net::ParsePort(input.Port));
    return true;
}

bool RemoveFTPAccount(TOptions& options, std::int32_t id)
{
    const int index = FindFTPAccountIndex(options.FTPAccounts, id);
    if (index < 0)
        return false;
    // The counter is left as it is, so a removed ID is not handed out again.
    options.FTPAccounts.removeAt(index);
    return true;
}

} // namespace corvane
