/*
 * Checks the redaction of secrets in log lines against fixed pairs, against a regular-expression
 * reference and with long random text. The reference takes and returns UTF-8, so results are
 * compared as bytes after conversion. Fixed and random lines are also redacted a second time,
 * which must change nothing. Whoever changes a pattern has to change the reference with it, or the
 * comparisons fail.
 */
#include "logging/safe_log_sanitizer.h"
#include "support/qt_printers.h"
#include "support/regex_redactor.h"

#include <gtest/gtest.h>
#include <random>

using lumora::SafeLogSanitizer;

TEST(SafeLogSanitizer, DocumentedCases)
{
    struct Case { QString in, out; };
    // The rows come in pairs around each pattern's edge. Only the path segment after the last
    // matching one is hidden, and "subscription" does not count as "sub". An access code needs two
    // groups of four. A UUID with version digit 6 stays, as does one touching a letter or an
    // underscore, while a hyphen beside it does not protect it. An empty value is left alone.
    const Case cases[] = {
        {"Authorization: Bearer abc.DEF-123", "Bearer [redacted]"},
        {"authorization=bearer   tok", "Bearer [redacted]"},
        {"x bearer tok rest", "x Bearer [redacted] rest"},
        {"Bearer", "Bearer"},
        {"https://h.example/api/sub/SECRET?x=1#f", "https://h.example/api/sub/[redacted]?x=1#f"},
        {"HTTP://h/Reserve/SECRET tail", "HTTP://h/Reserve/[redacted] tail"},
        {"http://h/connect/", "http://h/connect/"},
        {"https://h/a/sub/b/sub/last", "https://h/a/sub/b/sub/[redacted]"},
        {"https://h/subscription/x", "https://h/subscription/x"},
        {"https:///sub/x", "https:///sub/x"},
        {"?auth_token=abc&next=1", "?auth_token=[redacted]&next=1"},
        {"access_token=a.b token= TOKEN=Q", "access_token=[redacted] token= TOKEN=[redacted]"},
        {"code app-ab12-cd34.", "code APP-[redacted]."},
        {"APP-AB12-CD3", "APP-AB12-CD3"},
        {"id 3F2504E0-4F89-41D3-9A0C-0305E82C3301", "id [uuid-redacted]"},
        {"3f2504e0-4f89-61d3-9a0c-0305e82c3301", "3f2504e0-4f89-61d3-9a0c-0305e82c3301"},
        {"x3f2504e0-4f89-41d3-9a0c-0305e82c3301", "x3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301_", "3f2504e0-4f89-41d3-9a0c-0305e82c3301_"},
        {"-3f2504e0-4f89-41d3-9a0c-0305e82c3301-", "-[uuid-redacted]-"},
        // ECMAScript's \s includes no-break space: it ends a link.
        {QString("https://h/sub/SEC\u00A0after"), QString("https://h/sub/[redacted]\u00A0after")},
        // Case folding is ASCII only: a Kelvin sign is not a k.
        {QString("https://h/sub/x bearer \u212A"), QString("https://h/sub/[redacted] bearer \u212A")},
        {R"("secret": "9f0c2a",)", R"("secret": "[redacted]",)"},
        {R"({"SECRET":"x y"})", R"({"SECRET":"[redacted] y"})"},
        {R"("secret": "")", R"("secret": "")"},
        {R"("secret" = "x")", R"("secret" = "x")"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeLogSanitizer::redact(c.in), c.out) << c.in.toStdString();
        // The replacement text must not be taken for a new secret or grow when a line passes
        // through again.
        EXPECT_EQ(SafeLogSanitizer::redact(c.out), c.out) << "idempotent: " << c.out.toStdString();
    }
}

TEST(SafeLogSanitizer, MatchesRegexReferenceOnRealisticAndRandomLines)
{
    lumora::test::RegexRedactor reference;
    // Lines of the kind the program logs come first, so a plain mismatch shows up before the
    // random ones.
    for (const char* line : lumora::test::kRealisticLogLines) {
        const QString mine = SafeLogSanitizer::redact(QString::fromUtf8(line));
        EXPECT_EQ(mine.toStdString(), reference.redact(line)) << line;
    }
    // Random lines built from fragments that sit near every pattern's edges.
    const char* fragments[] = {"http", "https", "://", "/", "api/", "sub", "reserve", "connect", "/sub/",
                               "?", "#", " ", "\t", "bearer", "Bearer ", "authorization", ":", "=", "token",
                               "auth_", "access_", "&", "APP-", "app-", "AB12", "-", "3f2504e0", "4f89",
                               "41d3", "9a0c", "0305e82c3301", "x", "_", ".", "~", "Ж", "й", "0", "b", "8", "\n",
                               "\"secret\"", "\""};
    // The fixed seed repeats the same lines on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20261215);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int i = 0; i < 4000; ++i) {
        // Joins 1 to 40 fragments without separators, so that patterns meet, overlap and break off
        // in the middle.
        std::string line;
        for (int k = length(rng); k > 0; --k)
            line += fragments[pick(rng)];
        const QString mine = SafeLogSanitizer::redact(QString::fromUtf8(line));
        // Stops at the first differing line instead of reporting up to 4000 of them.
        ASSERT_EQ(mine.toStdString(), reference.redact(line)) << line;
        ASSERT_EQ(SafeLogSanitizer::redact(mine), mine) << line;
    }
}

// Scanners tend to go wrong at the edges; random lines reach them only by chance.
TEST(SafeLogSanitizer, MatchesRegexReferenceAtTheStartAndEndOfTextAndLines)
{
    lumora::test::RegexRedactor reference;
    // match is the whole text put into the line; secret is the part that must be gone afterwards.
    // For the UUID its last group stands for the whole.
    struct Sample { const char* secret; const char* match; };
    const Sample samples[] = {
        {"S3CRET", "https://lumora.example/api/sub/S3CRET"},
        {"S3CRET", "http://h/connect/S3CRET"},
        {"eyJ.S3CRET", "Authorization: Bearer eyJ.S3CRET"},
        {"S3CRET", "bearer S3CRET"},
        {"S3CRET", "auth_token=S3CRET"},
        {"S3CRET", "token=S3CRET"},
        {"S51N-LBWV", "APP-S51N-LBWV"},
        {"S51N-LBWV", "app-s51n-lbwv"},
        {"0305e82c3301", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
        {"5EC", "\"secret\": \"5EC"},
    };
    // Ten samples in eight placements give 80 lines, with the match at the start or end of the
    // text, before LF, CRLF or a tab, and after a line break.
    const char* placements[] = {"%s", "%s tail", "head %s", "head, %s\nnext line", "head %s\r\nnext",
                                "first\n%s", "first\n%s\n", "%s\t"};
    for (const Sample& sample : samples) {
        for (const char* placement : placements) {
            std::string line = placement;
            // The marker is replaced as plain text, two characters long; nothing here is a printf
            // format.
            line.replace(line.find("%s"), 2, sample.match);
            const QString mine = SafeLogSanitizer::redact(QString::fromUtf8(line));
            EXPECT_EQ(mine.toStdString(), reference.redact(line)) << line;
            // Agreement alone would also hold if both sides missed the secret, so its absence is
            // checked separately. Letter case is ignored because one sample is in lower case while
            // its secret is listed in upper case.
            EXPECT_FALSE(mine.contains(QString::fromUtf8(sample.secret), Qt::CaseInsensitive)) << line;
        }
    }
    // The line from the field: an access code that ends the line.
    EXPECT_EQ(SafeLogSanitizer::redact(QStringLiteral("outbound connection to www.youtube.com:443, APP-S51N-LBWV")),
              QStringLiteral("outbound connection to www.youtube.com:443, APP-[redacted]"));
}

TEST(SafeLogSanitizer, GarbageNeverCrashes)
{
    QString garbage;
    std::mt19937 rng(7);
    // Random 16-bit units, so NUL, control characters and broken surrogate pairs all may occur.
    for (int i = 0; i < 200000; ++i)
        garbage.append(QChar(char16_t(rng() & 0xFFFF))); // lone surrogates included
    // Ends the text right where a secret would begin, so the scan has to stop there without
    // reading on.
    garbage += "https://h/sub/";
    const QString out = SafeLogSanitizer::redact(garbage);
    EXPECT_FALSE(out.isEmpty());
    // The lengths are given because the bytes contain a NUL, at which a plain C string would end:
    // 3 + 15 = 18 before and 3 + 24 = 27 after. The two invalid bytes decode alike on both sides.
    EXPECT_EQ(SafeLogSanitizer::redact(QString::fromUtf8(QByteArray("\xff\xfe\x00https://h/sub/x", 18))),
              QString::fromUtf8(QByteArray("\xff\xfe\x00https://h/sub/[redacted]", 27)));
}
