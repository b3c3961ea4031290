// The database schema as a list of numbered steps; PRAGMA user_version records how many have run.
#pragma once

#include "catalogue/src/storage/sqlite.h"

namespace orvel::catalogue {

// Brings the database up to the newest schema, one step per transaction.
Result<void> migrate(Database& db);

int schema_version_latest();

}  // namespace orvel::catalogue
