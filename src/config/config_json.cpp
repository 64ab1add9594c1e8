/*
 * Reads and writes configuration JSON while keeping fractional numbers as they were spelt. The
 * parser's events go to ConfigSaxBuilder, which stores such a number as a binary value with a
 * private subtype; the writer and the reading helpers recognise it through isRawNumber(). On a
 * parsed document is_number() is therefore false for these values, and jsonNumber() is the way to
 * read them. A failed parse gives an empty optional, not a partial document.
 */
#include "config/config_json.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace lumora {

namespace {

// Binary values never come from JSON text, so a binary of this subtype can
// stand for a number's source text without ambiguity.
constexpr std::uint8_t kRawNumberSubtype = 0x4e;

using ObjectVector = std::vector<std::pair<const std::string, Json>>;

// Builds the document like nlohmann's own DOM parser, but keeps fractional
// numbers as text, refuses deep nesting, and indexes large objects so that
// duplicate-name checks stay linear.
class ConfigSaxBuilder {
public:
    explicit ConfigSaxBuilder(Json& root) : m_root(root) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    // Also receives numbers with an exponent and integers beyond 64 bits. The double is ignored
    // and the text kept, so 1.10 is written back as 1.10, not 1.1.
    bool number_float(Json::number_float_t, const std::string& text) { return put(rawNumber(text)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name)
    {
        Frame& frame = m_stack.back();
        // Appending through the underlying vector avoids the ordered map's own search for an equal
        // name, which would walk all members on each insertion.
        auto& members = static_cast<ObjectVector&>(frame.value->get_ref<Json::object_t&>());
        // A repeated name keeps its first place and takes the last value.
        if (frame.index) {
            auto it = frame.index->find(name);
            if (it != frame.index->end()) {
                m_slot = &members[it->second].second;
                return true;
            }
        } else {
            for (auto& member : members) {
                if (member.first == name) {
                    m_slot = &member.second;
                    return true;
                }
            }
        }
        members.emplace_back(name, Json());
        // This pointer holds only until the vector grows. The parser delivers the value right
        // after its key, so no member is added to this object in between.
        m_slot = &members.back().second;
        if (frame.index) {
            frame.index->emplace(std::move(name), members.size() - 1);
        } else if (members.size() >= kIndexThreshold) {
            // Built when the 32nd member arrives, covering positions 0 to 31; smaller objects are
            // scanned. It stores positions, not pointers, because growth moves the members.
            frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < members.size(); ++i)
                frame.index->emplace(members[i].first, i);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    static constexpr std::size_t kIndexThreshold = 32;

    struct Frame {
        // Points at the root or into the parent's storage. It stays valid because the parent gains
        // no element until this container is closed.
        Json* value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    Json* slot()
    {
        if (m_stack.empty())
            return &m_root;
        Frame& frame = m_stack.back();
        if (frame.value->is_array()) {
            auto& elements = frame.value->get_ref<Json::array_t&>();
            // An array has no keys, so each value gets a new null element, which the caller then
            // overwrites.
            elements.emplace_back();
            return &elements.back();
        }
        return m_slot;
    }

    bool put(Json&& value)
    {
        *slot() = std::move(value);
        return true;
    }

    bool open(Json&& container)
    {
        // Exactly kMaxConfigJsonDepth containers may be open at once; one more returns false,
        // which stops the parse. This also bounds the recursion of writeValue() for parsed
        // documents.
        if (static_cast<int>(m_stack.size()) >= kMaxConfigJsonDepth)
            return false;
        // Taken before the push, while the top frame is still the parent.
        Json* target = slot();
        *target = std::move(container);
        m_stack.push_back(Frame{target, nullptr});
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Frame> m_stack;
    Json* m_slot = nullptr;
};

void writeString(std::string& out, const std::string& s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // The unsigned type matters: as negative chars, UTF-8 bytes would pass the control character
    // test below instead of being copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

template <typename T> void writeInteger(std::string& out, T v)
{
    // A 64-bit integer needs at most 20 characters, so to_chars() cannot run out of room. It
    // writes no terminator, hence the append up to result.ptr.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

// depth is the nesting level of the value itself: members are indented by (depth + 1) * 2 spaces
// and the closing bracket by depth * 2. At depth 1 that is 4 and 2. The caller has already written
// the indentation of the first line.
void writeValue(std::string& out, const Json& value, int depth)
{
    switch (value.type()) {
    case Json::value_t::object: {
        const auto& members = value.get_ref<const Json::object_t&>();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [name, member] : members) {
            if (!first)
                out += ",\n";
            first = false;
            out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
            writeString(out, name);
            out += ": ";
            writeValue(out, member, depth + 1);
        }
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += '}';
        return;
    }
    case Json::value_t::array: {
        const auto& elements = value.get_ref<const Json::array_t&>();
        if (elements.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : elements) {
            if (!first)
                out += ",\n";
            first = false;
            out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
            writeValue(out, element, depth + 1);
        }
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += ']';
        return;
    }
    case Json::value_t::string: writeString(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: writeInteger(out, value.get<Json::number_integer_t>()); return;
    case Json::value_t::number_unsigned: writeInteger(out, value.get<Json::number_unsigned_t>()); return;
    // Reached only by doubles put in by code, since the parser stores none.
    case Json::value_t::number_float: out += value.dump(); return;
    case Json::value_t::binary:
        if (isRawNumber(value)) {
            const auto& bytes = value.get_binary();
            out.append(bytes.begin(), bytes.end());
            return;
        }
        // Other binary data has no JSON form.
        out += "null";
        return;
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; return;
    }
}

} // namespace

std::optional<Json> parseConfigJson(std::string_view text)
{
    Json root;
    ConfigSaxBuilder builder(root);
    try {
        // False for malformed or empty text, for text left after the document, and when a handler
        // refuses, as open() does at the depth limit. The half-built root is then discarded.
        if (!Json::sax_parse(text.begin(), text.end(), &builder))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return root;
}

std::optional<Json> parseConfigJson(const QString& text)
{
    // Needs a name because the view passed on points into its bytes.
    const QByteArray utf8 = text.toUtf8();
    return parseConfigJson(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string writeConfigJson(const Json& value)
{
    std::string out;
    writeValue(out, value, 0);
    return out;
}

bool isRawNumber(const Json& value)
{
    return value.is_binary() && value.get_binary().has_subtype()
        && value.get_binary().subtype() == kRawNumberSubtype;
}

Json rawNumber(std::string_view text)
{
    // The text is not checked here and is later written out verbatim, so it must already be a
    // valid JSON number.
    return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawNumberSubtype);
}

std::optional<double> jsonNumber(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (!isRawNumber(value))
        return std::nullopt;
    const auto& bytes = value.get_binary();
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    double result = 0;
    auto parsed = std::from_chars(begin, begin + bytes.size(), result);
    // from_chars() leaves result untouched in this case, so the value is derived from the text:
    // "1e-400" gives 0 and "-1e400" gives minus infinity.
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too small for a double is zero; too large is infinity, by its sign.
        const std::string_view text(begin, bytes.size());
        const auto exponent = text.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
        const bool negative = !text.empty() && text.front() == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (parsed.ec != std::errc())
        return std::nullopt;
    return result;
}

std::string textFormOf(const Json* value)
{
    // A missing member, a null and an empty string all give the same empty text; callers that must
    // tell them apart need findMember().
    if (!value || value->is_null())
        return {};
    // Returned without quotes, so the string "1" and the number 1 have the same text form.
    if (value->is_string())
        return value->get<std::string>();
    if (isRawNumber(*value)) {
        const auto& bytes = value->get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    // Invalid UTF-8 is replaced, because dump() would throw on it by default.
    if (value->is_object() || value->is_array())
        return value->dump(-1, ' ', false, Json::error_handler_t::replace);
    return value->dump();
}

std::string memberTextForm(const Json& object, std::string_view name) { return textFormOf(findMember(object, name)); }

const Json* findMember(const Json& object, std::string_view name)
{
    // Lets callers chain lookups without checking types first. The result points into the object,
    // so adding or removing members can invalidate it.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

Json* findMember(Json& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool memberEquals(const Json& object, std::string_view name, std::string_view text)
{
    const Json* member = findMember(object, name);
    // The type is tested before get_ref(), which throws on a mismatch. A number 1 therefore does
    // not equal the text "1".
    return member && member->is_string() && member->get_ref<const std::string&>() == text;
}

} // namespace lumora
