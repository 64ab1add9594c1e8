/*
 * Checks how a version text and a separate build text combine into one AppVersion, how such values
 * are ordered, compared and hashed, and that the version packaged with the program can be parsed.
 */
#include "version/app_version.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <unordered_set>

using lumora::AppVersion;

TEST(AppVersion, ParseTable)
{
    struct Case { QString version, build; std::optional<QString> display; };
    // An empty display means that parsing must fail. A build argument replaces a "+9" suffix only
    // when it is positive: 17 wins, 0 and -3 do not. Without a suffix the argument is used even if
    // it is -3, and text that is no number counts as 0. Unicode spaces around the version are
    // trimmed, inner ones are refused, and so is a number too large to hold.
    const Case cases[] = {
        {"1.4.2", "17", "1.4.2+17"},
        {"1.4.2+9", "", "1.4.2+9"},
        {"1.4.2+9", "17", "1.4.2+17"},
        {"1.4.2+9", "0", "1.4.2+9"},
        {"1.4.2+9", "-3", "1.4.2+9"},
        {"1.4.2", "0", "1.4.2+0"},
        {"1.4.2", "-3", "1.4.2+-3"},
        {"1.4.2", "abc", "1.4.2+0"},
        {"1.4.2", " +5 ", "1.4.2+5"},
        {"  1.4.2 \t", "", "1.4.2+0"},
        {QString("\u00A01.4.2\u3000"), "", "1.4.2+0"},
        {"1.4", "", std::nullopt},
        {"1.4.2-beta", "", std::nullopt},
        {"v1.4.2", "", std::nullopt},
        {"1.4.2+", "", std::nullopt},
        {"1. 4.2", "", std::nullopt},
        {QString("１.4.2"), "", std::nullopt}, // full-width digit is not \d
        {"99999999999999999999.0.0", "", std::nullopt},
        {"", "", std::nullopt},
        {QString::fromUtf8("\xff\xfe garbage"), "\x01", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = AppVersion::tryParse(c.version, c.build);
        ASSERT_EQ(v.has_value(), c.display.has_value()) << c.version.toStdString();
        if (v) {
            EXPECT_EQ(v->display(), *c.display) << c.version.toStdString();
        }
    }
    EXPECT_EQ(AppVersion::tryParse("1.4.2", "17")->versionName(), "1.4.2");
}

TEST(AppVersion, OrderingEqualityAndHash)
{
    auto v = [](const char* text) { return *AppVersion::tryParse(text, ""); };
    // Parts are compared as numbers: as text, "1.10.0" would sort before "1.9.9".
    EXPECT_TRUE(v("1.10.0").isNewerThan(v("1.9.9")));
    EXPECT_TRUE(v("1.4.2+18").isNewerThan(v("1.4.2+17")));
    EXPECT_TRUE(v("2.0.0+0").isNewerThan(v("1.99.99+999")));
    EXPECT_FALSE(v("1.4.2+17").isNewerThan(v("1.4.2+17")));
    EXPECT_EQ(v("1.9.9").compareTo(v("1.10.0")), -1);
    EXPECT_EQ(v("1.4.2+17"), v("1.4.2+17"));
    EXPECT_FALSE(v("1.4.2+17") == v("1.4.2+0"));
    EXPECT_EQ(qHash(v("1.4.2+17")), qHash(v("1.4.2+17")));
    // The build belongs to equality, so +17 and +0 stay apart while the repeated +17 collapses,
    // leaving two.
    std::unordered_set<AppVersion> set{v("1.4.2+17"), v("1.4.2+17"), v("1.4.2+0")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(AppVersion, KnownAndInstalled)
{
    EXPECT_FALSE(AppVersion{}.isKnown());
    // A build number alone is enough to make a version known, even with 0.0.0 in front.
    EXPECT_TRUE(AppVersion::tryParse("0.0.0+1", "")->isKnown());
    const auto installed = lumora::readPackageVersion();
    const auto parsed = AppVersion::tryParse(installed.version, installed.build);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->isKnown());
}
