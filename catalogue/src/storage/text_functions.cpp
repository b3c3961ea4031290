/*
 * Makes the shared text direction test callable from SQL on a given connection. SQLite calls the
 * wrapper with one argument, which it passes on as UTF-8, answering 1, 0 or NULL.
 */
#include "catalogue/src/storage/text_functions.h"

#include "common/text/direction.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace orvel::catalogue {
namespace {

void runs_right_to_left_sql(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    // Text before size: reading it may convert the value to UTF-8 and change its byte count.
    const auto* text = sqlite3_value_text(args[0]);
    auto size = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
    std::string_view view(text ? reinterpret_cast<const char*>(text) : "", text ? size : 0);
    sqlite3_result_int(context, runs_right_to_left(view) ? 1 : 0);
}

}  // namespace

Result<void> register_text_functions(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets indexes use the function; SQLITE_INNOCUOUS lets views and triggers
    // call it even when the schema is not trusted.
    if (int rc = sqlite3_create_function_v2(db, "runs_right_to_left", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            runs_right_to_left_sql, nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
        return make_error(std::string("failed to register runs_right_to_left: ") + sqlite3_errstr(rc));
    return {};
}

}  // namespace orvel::catalogue
