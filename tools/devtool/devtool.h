#pragma once
// Subcommand registry of lumora-devtool. A subcommand reads one JSON object and
// returns one JSON value; a BadArgument becomes {"error": ...} and exit code 2.
#include <QString>
#include <nlohmann/json.hpp>
#include <functional>
#include <stdexcept>
#include <string>

namespace lumora::devtool {

using Json = nlohmann::ordered_json;
using Command = std::function<Json(const Json& args)>;

class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Registrar {
    Registrar(const char* name, Command command);
};

// Argument readers: throw BadArgument when the member is missing or of the wrong type.
QString stringArg(const Json& args, const char* name);
// A string argument that may also be null (returned as a null QString).
QString optionalStringArg(const Json& args, const char* name);
long long intArg(const Json& args, const char* name);
const Json& anyArg(const Json& args, const char* name);

inline Json toJson(const QString& s) { return s.toStdString(); }

} // namespace lumora::devtool

#define LUMORA_DEVTOOL_CONCAT2(a, b) a##b
#define LUMORA_DEVTOOL_CONCAT(a, b) LUMORA_DEVTOOL_CONCAT2(a, b)
#define LUMORA_DEVTOOL_COMMAND(name, fn) \
    static ::lumora::devtool::Registrar LUMORA_DEVTOOL_CONCAT(lumoraDevtoolCommand, __LINE__)(name, fn)
