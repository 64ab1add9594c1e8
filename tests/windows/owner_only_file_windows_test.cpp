// A file written owner-only gets an access list of its own: in a folder whose
// inherited list lets Everyone read, the file lets in exactly its user, SYSTEM and
// the administrators, and no entry comes from the folder.
#include "platform/owner_only_access.h"
#include "platform/verified_file_write.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

using namespace lumora;

namespace {

constexpr auto everyone = "S-1-1-0";

struct ReadBack {
    bool read = false;
    bool isProtected = false;
    QSet<QString> allowed; // SIDs of the allow entries
};

ReadBack accessListOf(const QString& path)
{
    ReadBack result;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    if (GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return result;
    result.read = dacl != nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    result.isProtected = control & SE_DACL_PROTECTED;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
            result.allowed.insert(QString::fromWCharArray(text));
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return result;
}

// Wine 8 keeps no security descriptor for a file: it answers with one made from the
// Unix mode (the user and SYSTEM for the owner bits, Everyone for the others' bits),
// so the administrators' entry and the cut from the folder show only on Windows.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A folder that passes Everyone read on to every file made in it.
bool makeFolderReadableByEveryone(const QString& path, const QString& userSid)
{
    const std::wstring sddl =
        QStringLiteral("D:(A;OICI;FA;;;%1)(A;OICI;FA;;;SY)(A;OICI;FR;;;WD)").arg(userSid).toStdWString();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const bool made = CreateDirectoryW(QDir::toNativeSeparators(path).toStdWString().c_str(), &attributes);
    LocalFree(descriptor);
    return made;
}

} // namespace

TEST(OwnerOnlyFile, GetsExactlyTheUserSystemAndAdministratorsInAFolderOpenToEveryone)
{
    const auto user = currentUserSid();
    ASSERT_TRUE(user.has_value());
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(makeFolderReadableByEveryone(folder, *user));

    // The fixture does what it should: a file made the ordinary way lets Everyone in,
    // and the check names it.
    const QString ordinary = folder + QStringLiteral("/ordinary.json");
    ASSERT_EQ(writeFileVerified(ordinary, "{}"), std::nullopt);
    const ReadBack inherited = accessListOf(ordinary);
    ASSERT_TRUE(inherited.read);
    ASSERT_TRUE(inherited.allowed.contains(QString::fromLatin1(everyone)));
    const auto fault = ownerOnlyAccessFault(ordinary, *user);
    ASSERT_TRUE(fault.has_value());

    // Written anew and over an older file: both times its own list.
    const QString secret = folder + QStringLiteral("/lumora-sing-box.json");
    for (const QByteArray& content : {QByteArray("{\"secret\": 1}"), QByteArray("{\"secret\": 2, \"more\": true}")}) {
        const auto notWritten = writeFileVerified(secret, content, FileReaders::OwnerOnly);
        ASSERT_FALSE(notWritten.has_value()) << notWritten->detail.toStdString();
        const ReadBack own = accessListOf(secret);
        ASSERT_TRUE(own.read);
        const QSet<QString> three{*user, QString::fromLatin1(owner_only_sid::system),
                                  QString::fromLatin1(owner_only_sid::administrators)};
        if (underWine()) {
            EXPECT_TRUE(own.allowed.contains(*user));
            EXPECT_TRUE(three.contains(own.allowed)) << QStringList(own.allowed.values()).join(' ').toStdString();
        } else {
            EXPECT_TRUE(own.isProtected);
            EXPECT_EQ(own.allowed, three);
        }
        EXPECT_EQ(ownerOnlyAccessFault(secret, *user), std::nullopt);
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("lumora-sing-box.json"), QStringLiteral("ordinary.json")}));
}
