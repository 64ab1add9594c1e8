#pragma once
// Rewrites the legacy forms of a service document (sing-box 1.8 to 1.12) into
// the dialect the packaged core reads without any deprecated-option switch,
// keeping what the service meant. What has no current form is left out, each
// with one log line.
#include "config/config_json.h"

#include <string>
#include <vector>

namespace lumora {

struct DialectNotes {
    // One line per migrated or left-out form, in the order they were met.
    std::vector<std::string> m_lines;
    // Forms the document loses: items and rules with no current equivalent,
    // rules naming a tag that does not exist, outbounds of removed types.
    int m_leftOut = 0;

    void migrated(std::string line) { m_lines.push_back(std::move(line)); }
    void leftOut(std::string line)
    {
        m_lines.push_back(std::move(line));
        ++m_leftOut;
    }
};

// Edits the document in place; never fails on an unexpected shape. Runs once
// per document, before the per-node rewrite.
void migrateToCurrentDialect(Json& config, DialectNotes& notes);

} // namespace lumora
