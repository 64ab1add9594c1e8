// Who an access list lets in besides the user, SYSTEM and the administrators.
#include "platform/owner_only_access.h"

#include <gtest/gtest.h>

using namespace lumora;

// The answer keeps the order of the entries and names each stranger once, however often it is
// listed.
TEST(OwnerOnlyAccess, StrangersAreTheAllowedSidsBeyondTheThree)
{
    const QString user = QStringLiteral("S-1-5-21-1-2-3-1001");
    // S-1-5-18 and S-1-5-32-544 are the fixed SIDs of SYSTEM and the Administrators group, the
    // same on every Windows machine.
    const AccessEntry self{true, user}, system{true, QStringLiteral("S-1-5-18")},
        admins{true, QStringLiteral("S-1-5-32-544")};
    struct Case {
        const char* name;
        std::vector<AccessEntry> entries;
        QStringList strangers;
    };
    // An empty list gives no strangers, and a deny entry is skipped even for Everyone. SIDs are
    // compared without regard to letter case.
    const std::vector<Case> cases = {
        {"the three", {self, system, admins}, {}},
        {"none at all", {}, {}},
        {"Everyone read, twice", {self, {true, "S-1-1-0"}, {true, "S-1-1-0"}}, {"S-1-1-0"}},
        {"Users and Authenticated Users", {{true, "S-1-5-32-545"}, system, {true, "S-1-5-11"}},
         {"S-1-5-32-545", "S-1-5-11"}},
        {"another user of the machine", {{true, "S-1-5-21-1-2-3-1002"}}, {"S-1-5-21-1-2-3-1002"}},
        {"a deny entry grants nothing", {self, {false, "S-1-1-0"}}, {}},
        {"SID text in lower case is still ours", {{true, user.toLower()}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strangersWithAccess(c.entries, user), c.strangers) << c.name;
}
