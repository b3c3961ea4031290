// Track snapshots kept in local storage: a song shown in a list (search, home)
// or opened from a menu leaves its record there, so that its track page can draw
// at once on a later visit.
import { safeGetStorage, safeSetStorage } from '../utils/storage.js';
import { trackSnapshot, trackSnapshotKey } from './search-data.js';

// A snapshot is written only when its text changes: showing a held reply again
// (the Search button, a repeated query) then costs no writes.
export function writeTrackSnapshot(song) {
  const key = trackSnapshotKey(song.videoId);
  const text = JSON.stringify(trackSnapshot(song));
  if (safeGetStorage(key, null) !== text) safeSetStorage(key, text);
}
