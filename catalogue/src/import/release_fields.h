// How the tags of one file become a track of a release: the credited artists, the album artists
// (Various Artists for a compilation that names none), the disc (from a disc folder when the tags have
// none), sort names, genres and ids.
#pragma once

#include "catalogue/src/import/import_store.h"
#include "catalogue/src/import/tag_reader.h"

namespace orvel::catalogue {

// Fills the title, artists, release and disc fields of `track` (whose source_path is set) from `tags`.
void release_fields_from_tags(ImportedTrack& track, const SourceTags& tags);

}  // namespace orvel::catalogue
