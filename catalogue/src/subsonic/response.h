// The Subsonic answer envelope: every method's payload inside `subsonic-response`, written as XML (the
// default) or JSON (f=json). Payloads are built once as JSON trees and turned into XML by rule: a
// scalar member is an attribute, an object member a child element, an array member repeated child
// elements, a member named "value" the element's text, and the few members that the XML form carries
// as text elements (biography, notes, image addresses) child elements with text.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orvel::catalogue::subsonic {

using Json = nlohmann::json;

inline constexpr const char* kApiVersion = "1.16.1";
inline constexpr const char* kServerType = "orvel";

enum class Format { xml, json };

// The documented error codes.
enum ErrorCode : int {
    kGeneric = 0,
    kMissingParameter = 10,
    kWrongCredentials = 40,
    kTokenNotSupported = 41,
    kMechanismNotSupported = 42,
    kConflictingMechanisms = 43,
    kInvalidApiKey = 44,
    kNotAuthorised = 50,
    kNotFound = 70,
};

struct Failure {
    int code = kGeneric;
    std::string message;
};

// "json" (and "jsonp", answered as plain JSON) give JSON; anything else XML.
Format format_named(std::string_view f);

// The whole answer body: `payload`'s members inside the envelope.
std::string render_ok(const Json& payload, Format format, std::string_view server_version);
std::string render_failure(const Failure& failure, Format format, std::string_view server_version);
std::string content_type(Format format);

// One element named `name` from `node` (an object), for the XML form; exposed for tests.
std::string xml_element(std::string_view name, const Json& node);

}  // namespace orvel::catalogue::subsonic
