/*
 * Holds fixed tables of bare host names, without scheme, port or leading dot, from which the DNS
 * and route rule builders make their JSON arrays. The direct list is written once and reused: the
 * suffix table is computed from it and a short zone list, so a name added there reaches both. The
 * sizes are part of the array types here and in the extern declarations, so adding or removing a
 * name means changing them together.
 */
#include "config/domain_lists.h"

namespace lumora {

namespace {
// A surplus name does not compile, while a missing one leaves an empty view at the end, which
// would be written into the rules like a name.
constexpr std::array<std::string_view, 64> kRussianDirectDomains = {
    // Gosuslugi, Goskey
    "gosuslugi.ru", "esia.gosuslugi.ru", "goskey.ru",
    // Federal Tax Service
    "nalog.gov.ru", "lkfl2.nalog.ru", "nalog.ru", "lknpd.nalog.ru",
    // Banks
    "vtb.ru", "sberbank.ru", "sber.ru", "tbank.ru", "tinkoff.ru", "alfabank.ru", "gazprombank.ru",
    "raiffeisen.ru", "open.ru", "psbank.ru", "sovcombank.ru", "banki.ru", "pochtabank.ru", "mtsbank.ru",
    "rshb.ru",
    // Marketplaces
    "wildberries.ru", "wb.ru", "ozon.ru", "megamarket.ru",
    // Yandex
    "yandex.ru", "ya.ru", "taxi.yandex.ru", "market.yandex.ru", "maps.yandex.ru", "disk.yandex.ru",
    "mail.yandex.ru", "music.yandex.ru", "cloud.yandex.ru", "eda.yandex.ru",
    // VK
    "vk.com", "vk.ru", "vkontakte.ru",
    // MAX messenger
    "max.ru", "platform-api.max.ru", "business.max.ru", "dev.max.ru",
    // Mail group mail
    "mail.ru", "inbox.ru", "bk.ru", "list.ru",
    // Russian Post, delivery, travel, classifieds
    "pochta.ru", "sbermarket.ru", "samokat.ru", "rzd.ru", "tutu.ru", "avito.ru", "cian.ru",
    "domclick.ru", "drom.ru",
    // Chestny ZNAK labelling
    "chestnyznak.ru", "xn--80ajghhoc2aj1c8b.xn--p1ai", "markirovka.ru", "crpt.ru",
    // Moscow portal, Mir, YooKassa, YooMoney
    "mos.ru", "mironline.ru", "yookassa.ru", "yoomoney.ru"};

// Zones stand without a dot. Matched as a suffix, "ru" already covers an entry such as ozon.ru,
// while vk.com lies outside the zones and depends on its own entry. The xn-- form is Punycode, the
// ASCII spelling that DNS uses for internationalised names.
constexpr std::array<std::string_view, 3> kRussianZones = {"ru", "su", "xn--p1ai"};

// The size is the sum of both inputs, 3 + 64 = 67. One running index fills the array, so the zones
// take 0 to 2 and the domains 3 to 66; growing either list means raising 67 as well.
constexpr std::array<std::string_view, 67> zonesThenDomains()
{
    std::array<std::string_view, 67> all{};
    std::size_t i = 0;
    for (auto zone : kRussianZones)
        all[i++] = zone;
    for (auto domain : kRussianDirectDomains)
        all[i++] = domain;
    return all;
}
} // namespace

// A const at namespace scope is normally local to its source file; the extern declaration in the
// included header is what lets other files link to it.
const std::array<std::string_view, 64> russianDirectDomains = kRussianDirectDomains;

const std::array<std::string_view, 67> russianDirectSuffixes = zonesThenDomains();

const std::array<std::string_view, 61> proxiedDomains = {
    // YouTube
    "youtube.com", "youtu.be", "ytimg.com", "googlevideo.com", "youtubei.googleapis.com",
    "youtube.googleapis.com",
    // Telegram
    "telegram.org", "t.me", "telegram.me", "telegram.dog", "telegra.ph", "cdn-telegram.org", "tdesktop.com",
    // Instagram
    "instagram.com", "cdninstagram.com",
    // Facebook
    "facebook.com", "fbcdn.net", "fbsbx.com", "messenger.com",
    // X
    "x.com", "twitter.com", "t.co", "twimg.com",
    // TikTok
    "tiktok.com", "tiktokcdn.com", "tiktokv.com", "byteoversea.com",
    // Discord
    "discord.com", "discord.gg", "discordapp.com", "discordapp.net",
    // Reddit
    "reddit.com", "redd.it", "redditmedia.com", "redditstatic.com",
    // Twitch
    "twitch.tv", "twitchcdn.net", "ttvnw.net", "jtvnw.net",
    // Netflix
    "netflix.com", "nflxvideo.net", "nflximg.net", "nflxext.com", "nflxso.net",
    // OpenAI
    "chatgpt.com", "chat.openai.com", "openai.com", "oaistatic.com", "oaiusercontent.com",
    // Anthropic
    "claude.ai", "anthropic.com",
    // Google AI
    "gemini.google.com", "bard.google.com", "aistudio.google.com", "makersuite.google.com",
    "generativelanguage.googleapis.com", "ai.google.dev",
    // GitHub
    "github.com", "githubusercontent.com", "githubassets.com", "github.io"};

} // namespace lumora
