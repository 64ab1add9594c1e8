#include "platform/owner_only_access.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

namespace lumora {

QString ownerOnlySddl(const QString& userSid)
{
    // FA: all file access rights.
    return QStringLiteral("D:P(A;;FA;;;%1)(A;;FA;;;SY)(A;;FA;;;BA)").arg(userSid);
}

QStringList strangersWithAccess(const std::vector<AccessEntry>& entries, const QString& userSid)
{
    const QStringList trusted{userSid, QString::fromLatin1(owner_only_sid::system),
                              QString::fromLatin1(owner_only_sid::administrators)};
    QStringList strangers;
    for (const AccessEntry& entry : entries) {
        if (entry.allows && !trusted.contains(entry.sid, Qt::CaseInsensitive) && !strangers.contains(entry.sid))
            strangers << entry.sid;
    }
    return strangers;
}

#ifdef Q_OS_WIN

namespace {

QString sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("<unreadable SID>");
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

} // namespace

std::optional<QString> currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::optional<QString> sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        sid = sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    CloseHandle(token);
    return sid;
}

std::optional<QString> ownerOnlyAccessFault(const QString& path, const QString& userSid)
{
    const std::wstring native = path.toStdWString();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS)
        return QStringLiteral("its access list cannot be read (error %1)").arg(status);
    std::optional<QString> fault;
    if (!dacl) {
        fault = QStringLiteral("it has no access list: everyone may open it");
    } else {
        std::vector<AccessEntry> entries;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace))
                continue;
            const auto* header = static_cast<ACE_HEADER*>(ace);
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                entries.push_back({true, sidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)});
            } else if (header->AceType != ACCESS_DENIED_ACE_TYPE) {
                // Object or callback entries are never ours: count them as letting someone in.
                entries.push_back({true, QStringLiteral("<entry of type %1>").arg(header->AceType)});
            }
        }
        const QStringList strangers = strangersWithAccess(entries, userSid);
        if (!strangers.isEmpty())
            fault = QStringLiteral("its access list lets in %1").arg(strangers.join(QStringLiteral(", ")));
    }
    LocalFree(descriptor);
    return fault;
}

#endif

} // namespace lumora
