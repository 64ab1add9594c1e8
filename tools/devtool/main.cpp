/*
 * Runs one subcommand per process: the first command-line argument picks it, standard input
 * supplies its arguments, and the result leaves as one line of JSON on standard output. Registrar
 * objects fill a map from names to functions during static initialisation, so main only has to
 * look up and call. The argument readers throw on bad input, and main turns that into the error
 * answer.
 */
#include "devtool.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>

namespace lumora::devtool {

namespace {
std::map<std::string, Command>& registry()
{
    // A function-local static is built on first use. Registrars in other source files may run in
    // any order, and a plain global map might not exist yet when the first one does.
    static std::map<std::string, Command> commands;
    return commands;
}

// The reference points into args, so it must not outlive that object.
const Json& member(const Json& args, const char* name)
{
    if (!args.is_object() || !args.contains(name))
        throw BadArgument(std::string("missing argument \"") + name + "\"");
    return args.at(name);
}
} // namespace

// Registering a name twice replaces the earlier command silently.
Registrar::Registrar(const char* name, Command command) { registry()[name] = std::move(command); }

QString stringArg(const Json& args, const char* name)
{
    const Json& v = member(args, name);
    if (!v.is_string())
        throw BadArgument(std::string("argument \"") + name + "\" must be a string");
    return QString::fromStdString(v.get<std::string>());
}

QString optionalStringArg(const Json& args, const char* name)
{
    // Only a missing or null member gives the null QString; a number or a list still throws in
    // stringArg.
    if (!args.is_object() || !args.contains(name) || args.at(name).is_null())
        return QString();
    return stringArg(args, name);
}

long long intArg(const Json& args, const char* name)
{
    const Json& v = member(args, name);
    if (!v.is_number_integer())
        throw BadArgument(std::string("argument \"") + name + "\" must be an integer");
    return v.get<long long>();
}

const Json& anyArg(const Json& args, const char* name) { return member(args, name); }

} // namespace lumora::devtool

using namespace lumora::devtool;

static int fail(const std::string& message)
{
    Json error = {{"error", message}};
    std::cout << error.dump() << std::endl;
    return 2;
}

int main(int argc, char** argv)
{
    // Rendering subcommands need a GUI application; it runs offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return fail("unknown subcommand");
    auto it = registry().find(argv[1]);
    if (it == registry().end())
        return fail("unknown subcommand");

    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    Json args = Json::parse(input, nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return fail("input must be one JSON object");
    try {
        Json result = it->second(args);
        // Invalid UTF-8 in a result is replaced instead of making dump throw.
        std::cout << result.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
        return 0;
    } catch (const BadArgument& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
