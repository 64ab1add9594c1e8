#pragma once
// The access list of a file that holds secrets on Windows: full control for the
// user the process runs as, SYSTEM and the administrators, nobody else, and no
// entries inherited from the folder (a folder may grant Everyone read).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lumora {

namespace owner_only_sid {
inline constexpr auto system = "S-1-5-18";
inline constexpr auto administrators = "S-1-5-32-544";
} // namespace owner_only_sid

// The security descriptor, in SDDL, for a file only `userSid` (and the system's own
// accounts) may open; "P": the folder's inheritable entries do not apply.
QString ownerOnlySddl(const QString& userSid);

struct AccessEntry {
    bool allows = true; // an allow entry; deny entries take access away, never grant it
    QString sid;
};

// The SIDs other than the user, SYSTEM and the administrators that the entries let in.
QStringList strangersWithAccess(const std::vector<AccessEntry>& entries, const QString& userSid);

#ifdef Q_OS_WIN
// The string SID of the user the process runs as (its token's user), or nothing.
std::optional<QString> currentUserSid();

// Why the file's access list lets in more than the user, SYSTEM and the administrators;
// nothing when it lets in no one else. Whether the list is cut from its folder's is
// not asked: what counts is who may open the file now (and Wine, for one, reports
// neither the cut nor the administrators' entry: it derives the list from the Unix mode).
std::optional<QString> ownerOnlyAccessFault(const QString& path, const QString& userSid);
#endif

} // namespace lumora
