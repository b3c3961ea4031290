/*
 * Turns a method's payload or failure into the full answer text. Both outcomes start from the same
 * envelope, add their members to it and go through one renderer, which either dumps the tree as
 * JSON or walks it into XML. The walk calls itself for nested objects and array items, and
 * collects child elements apart from the start tag, because attributes may still follow a child in
 * the member order.
 */
#include "catalogue/src/subsonic/response.h"

#include "common/text/markup.h"

#include <set>

namespace orvel::catalogue::subsonic {
namespace {

// Members that the XML form writes as child elements holding text rather than as attributes.
const std::set<std::string, std::less<>> kTextElements = {
    "biography", "notes", "musicBrainzId", "lastFmUrl", "smallImageUrl", "mediumImageUrl", "largeImageUrl",
};

std::string scalar_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_null()) return "";
    return value.dump();
}

void write_element(std::string& out, std::string_view name, const Json& node) {
    out += '<';
    out += name;
    if (!node.is_object()) {
        out += '>';
        append_markup_escaped(out, scalar_text(node));
        out += "</";
        out += name;
        out += '>';
        return;
    }
    std::string children;
    std::string text;
    for (const auto& [key, value] : node.items()) {
        // Only a scalar "value" becomes text; an object or array of that name is written as child
        // elements like any other.
        if (key == "value" && !value.is_structured()) {
            text = scalar_text(value);
        } else if (value.is_array()) {
            // Each item repeats the member's name: a "song" array of two items gives two song
            // elements, and an empty array leaves no trace.
            for (const auto& item : value) write_element(children, key, item);
        } else if (value.is_object() || kTextElements.count(key)) {
            write_element(children, key, value);
        } else if (!value.is_null()) {
            // A null member is dropped, not written as an empty attribute.
            out += ' ';
            out += key;
            out += "=\"";
            append_markup_escaped(out, scalar_text(value));
            out += '"';
        }
    }
    if (children.empty() && text.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    append_markup_escaped(out, text);
    out += children;
    out += "</";
    out += name;
    out += '>';
}

Json envelope(std::string_view status, std::string_view server_version) {
    return Json{{"status", status},
                {"version", kApiVersion},
                {"type", kServerType},
                {"serverVersion", server_version},
                {"openSubsonic", true}};
}

std::string render(Json body, Format format) {
    // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
    // would throw on it.
    if (format == Format::json)
        return Json{{"subsonic-response", std::move(body)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The namespace leads the envelope's own attributes.
    std::string element = xml_element("subsonic-response", body);
    // The offset is the length of the opening name, so this holds only while the element starts
    // with exactly that text.
    element.insert(std::string_view("<subsonic-response").size(), " xmlns=\"http://subsonic.org/restapi\"");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + element;
}

}  // namespace

Format format_named(std::string_view f) { return f == "json" || f == "jsonp" ? Format::json : Format::xml; }

std::string xml_element(std::string_view name, const Json& node) {
    std::string out;
    write_element(out, name, node);
    return out;
}

std::string render_ok(const Json& payload, Format format, std::string_view server_version) {
    auto body = envelope("ok", server_version);
    // A payload member with the same name as an envelope member, such as "status", would overwrite
    // it.
    for (const auto& [key, value] : payload.items()) body[key] = value;
    return render(std::move(body), format);
}

std::string render_failure(const Failure& failure, Format format, std::string_view server_version) {
    auto body = envelope("failed", server_version);
    body["error"] = Json{{"code", failure.code}, {"message", failure.message}};
    return render(std::move(body), format);
}

std::string content_type(Format format) {
    return format == Format::json ? "application/json; charset=utf-8" : "text/xml; charset=utf-8";
}

}  // namespace orvel::catalogue::subsonic
