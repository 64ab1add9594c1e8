/*
 * Checks the server list a user picks from and the order in which VPN nodes are tried. Stored
 * codes are migrated to current ones, and looking up an unlisted code gives AUTO. Node tags are
 * turned into country titles and progress texts, and discovered nodes can replace the built-in
 * list. The tests call free functions on in-memory values and share no state.
 */
#include "config/server_catalogue.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The same "{}" config serves for each candidate, because the catalogue functions tested here are
// judged by tags alone.
QList<PreparedVpnCandidate> candidates(const QStringList& tags)
{
    QList<PreparedVpnCandidate> list;
    for (const QString& tag : tags)
        list.append(PreparedVpnCandidate(tag, QStringLiteral("{}")));
    return list;
}

QStringList tagsOf(const QList<PreparedVpnCandidate>& list)
{
    QStringList tags;
    for (const auto& candidate : list)
        tags.append(candidate.tag());
    return tags;
}

TEST(ServerCatalogue, BuiltInOptionsAndLookup)
{
    const QList<ServerOption> expected = {
        {"AUTO", "Автоматически", "Лучший доступный сервер Lumora"},
        {"DE-Reality", "Германия", "DE-Reality"},
        {"SW-Reality", "Швеция", "SW-Reality"},
        {"FI-Reality", "Финляндия", "FI-Reality"},
    };
    EXPECT_EQ(builtInServerOptions(), expected);
    EXPECT_EQ(serverByCode("FI-Reality"), expected[3]);
    // An unlisted code gives the AUTO entry. The match is case-sensitive, so "de-reality" falls
    // back too, although "DE-Reality" exists.
    EXPECT_EQ(serverByCode("de-1"), expected[0]);
    EXPECT_EQ(serverByCode("de-reality"), expected[0]);
}

TEST(ServerCatalogue, MigratesStoredCodes)
{
    // Old two-letter codes are matched after trimming and without regard to case: " Fi " becomes
    // FI-Reality. Unknown codes are only trimmed, so " de-1 " becomes de-1, and a blank value
    // becomes AUTO.
    const std::pair<QString, QString> cases[] = {
        {"nl", "AUTO"},       {"NL", "AUTO"},     {"de", "DE-Reality"},   {" Fi ", "FI-Reality"},
        {" se ", "SW-Reality"}, {"SW", "SW-Reality"}, {"", "AUTO"},       {"   ", "AUTO"},
        {"fi-reality-2", "fi-reality-2"}, {" de-1 ", "de-1"}, {"AUTO", "AUTO"},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(migrateServerCode(stored), expected) << stored.toStdString();
}

TEST(ServerCatalogue, NodeTitles)
{
    // A country is recognised by a whole word between separators, so "node_de" and "de\tx" match
    // while "desk-1" and "fi1" keep their own text. In "fi-de-1" Germany wins, although fi comes
    // first.
    const std::pair<QString, QString> cases[] = {
        {"de-reality-1", "Германия"}, {"node_de", "Германия"},   {"DE Frankfurt", "Германия"},
        {"germany-2", "Германия"},    {"fi-2", "Финляндия"},     {"finland", "Финляндия"},
        {"se-1", "Швеция"},           {"sw_2", "Швеция"},        {"sweden-1", "Швеция"},
        {"fi-de-1", "Германия"},      {"de\tx", "Германия"},     {"desk-1", "desk-1"},
        {"fi1", "fi1"},               {"Reality-X", "Reality-X"}, {"Финляндия Хельсинки", "Финляндия Хельсинки"},
    };
    for (const auto& [tag, title] : cases)
        EXPECT_EQ(nodeTitle(tag), title) << tag.toStdString();
}

TEST(ServerCatalogue, ConnectionStageTexts)
{
    struct Case {
        QString tag;
        QString first;
        QString later;
    };
    const Case cases[] = {
        {"de-1", "Подключаемся к Германии…", "Пробуем Германию…"},
        {"se-1", "Подключаемся к Швеции…", "Пробуем Швецию…"},
        {"finland-3", "Подключаемся к Финляндии…", "Пробуем Финляндию…"},
        {"us-1", "Подключаемся к us-1…", "Пробуем us-1…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nodeConnectionStage(c.tag, false), c.first);
        EXPECT_EQ(nodeConnectionStage(c.tag, true), c.later);
    }
    EXPECT_TRUE(nodeConnectionStage("us-1", false).endsWith(QChar(0x2026)));
}

TEST(ServerCatalogue, OrdersCandidatesForConnection)
{
    struct Case {
        const char* name;
        QStringList tags;
        QString last;
        QString selected;
        QStringList expected;
    };
    // One tag moves to the front and the rest keep their order: last node d turns a b c d e into d
    // a b c e. With a selected code other than AUTO the last node is ignored, even when the
    // selection matches nothing.
    const Case cases[] = {
        {"auto prefers the last good node", {"a", "b", "c", "d", "e"}, "d", "AUTO", {"d", "a", "b", "c", "e"}},
        {"auto without a last node", {"a", "b", "c"}, "", "AUTO", {"a", "b", "c"}},
        {"selected server wins over the last node", {"a", "b", "c"}, "b", "c", {"c", "a", "b"}},
        {"selected code matching nothing", {"a", "b", "c"}, "b", "DE-Reality", {"a", "b", "c"}},
        {"already first", {"a", "b"}, "a", "AUTO", {"a", "b"}},
        {"tags compare exactly", {"a", "B"}, "b", "AUTO", {"a", "B"}},
        {"single candidate", {"a"}, "z", "z", {"a"}},
        {"none", {}, "a", "AUTO", {}},
    };
    for (const Case& c : cases) {
        const auto input = candidates(c.tags);
        EXPECT_EQ(tagsOf(orderVpnCandidatesForConnection(input, c.last, c.selected)), c.expected) << c.name;
        // The result is a new list; the caller's input must keep its order.
        EXPECT_EQ(tagsOf(input), c.tags) << c.name;
    }
}

TEST(ServerCatalogue, DiscoveredNodesReplaceTheCatalogue)
{
    const auto options = discoveredServerOptions(candidates({"de-1", "fi-1"}));
    const QList<ServerOption> expected = {
        builtInServerOptions().front(),
        {"de-1", "Германия", "de-1"},
        {"fi-1", "Финляндия", "fi-1"},
    };
    EXPECT_EQ(options, expected);
    // DE-Reality is not among the discovered codes de-1 and fi-1, so the selection falls back to
    // AUTO.
    EXPECT_EQ(selectedCodeAfterDiscovery(options, "DE-Reality"), "AUTO");
    EXPECT_EQ(selectedCodeAfterDiscovery(options, "de-1"), "de-1");
    EXPECT_EQ(selectedCodeAfterDiscovery(options, "AUTO"), "AUTO");
}

} // namespace
} // namespace lumora
