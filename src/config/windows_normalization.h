#pragma once
// The rewrite that makes one configuration document run on Windows with a
// system TUN interface and exactly one server node.
#include "config/config_json.h"

#include <string>

namespace lumora {

// Edits config in place for the node tag; never fails on an unexpected shape.
void normalizeSingBoxForWindows(Json& config, const std::string& nodeTag);

} // namespace lumora
