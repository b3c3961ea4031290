// Pure pieces of search: the request address, reading a search reply, the song
// records and track snapshots built from it, and the recent-search list. Nothing
// here touches the page, so every rule can be checked on its own.
import { loudnessOf } from '../player/loudness-values.js';
import { asText, isRecord } from '../utils/values.js';

export const SEARCH_DEBOUNCE_MS = 250;
export const RECENT_SEARCH_LIMIT = 20;
export const SEARCH_TABS = ['tracks', 'artists', 'albums'];
export const TRACK_SNAPSHOT_PREFIX = 'qen_track_';

// Search boxes hand in whatever they hold; absent counts as empty.
export function normaliseQuery(query) {
  return asText(query).trim();
}

// The request carries the text alone: the catalogue has no keys for the search
// preferences. The page applies them itself: at most the chosen number of
// results per list (`limitSearchReply`), and results open on the default tab
// until another is picked (the settings set `searchActiveTab`).
export function searchRequestPath(query) {
  return `/api/search?q=${encodeURIComponent(query)}`;
}

export function resultsLabel(query) {
  return `Results for "${query}"`;
}

// A reply of JSON null (or anything that is not an object) counts as three empty
// lists. A real object is kept as it came, so that a reply without `tracks` can be
// told apart later (the Search rail button then shows the empty search view).
export function normaliseSearchReply(reply) {
  if (reply === null || typeof reply !== 'object') return { tracks: [], artists: [], albums: [] };
  return reply;
}

// The reply with each of its lists cut to at most `max` entries; other fields,
// and lists that are not lists, stay as they came.
export function limitSearchReply(reply, max) {
  if (reply === null || typeof reply !== 'object' || !Number.isInteger(max) || max <= 0)
    return reply;
  const limited = { ...reply };
  for (const key of SEARCH_TABS) {
    if (Array.isArray(reply[key])) limited[key] = reply[key].slice(0, max);
  }
  return limited;
}

// One list of a reply; a missing list, or one that is not a list, is empty.
export function replyList(reply, key) {
  const list = reply !== null && typeof reply === 'object' ? reply[key] : undefined;
  return Array.isArray(list) ? list : [];
}

export function hasTracksField(reply) {
  return isRecord(reply) && 'tracks' in reply;
}

/**
 * A song as every list of the page holds it (search, pages, playlists, queue,
 * history): the catalogue's track id and the texts a row shows.
 * @typedef {object} SongRecord
 * @property {string} videoId the catalogue's track id
 * @property {string} title
 * @property {string} thumb the artwork's address, or ""
 * @property {string} channel the artists' names, comma-separated
 * @property {string} [artist] the same names, where a list keeps them under this name
 * @property {string} duration "m:ss", or ""
 * @property {string} [album]
 * @property {string} [artistPic]
 */

/**
 * The song record of one reply track, or null when it has no usable id.
 * @param {any} item
 * @returns {SongRecord | null}
 */
export function searchSongRecord(item) {
  if (item === null || typeof item !== 'object') return null;
  const videoId = asText(item.id).trim();
  if (!videoId) return null;
  const song = {
    videoId,
    title: asText(item.name) || 'Unknown',
    thumb: asText(item.album_pic),
    channel: asText(item.artist),
    duration: asText(item.duration_formatted),
  };
  if (item.artist_pic) song.artistPic = asText(item.artist_pic);
  if (item.album) song.album = asText(item.album); // named in the desktop's media controls
  const loudness = loudnessOf(item);
  if (loudness) Object.assign(song, loudness);
  return song;
}

export function searchSongRecords(items) {
  if (!Array.isArray(items)) return [];
  return items.map(searchSongRecord).filter((song) => song !== null);
}

export function trackSnapshot(song) {
  return {
    title: asText(song.title),
    artist: asText(song.channel),
    cover: asText(song.thumb),
    duration: asText(song.duration),
    ...loudnessOf(song), // kept so that a track restored after a restart is levelled too
  };
}

export function trackSnapshotKey(videoId) {
  return `${TRACK_SNAPSHOT_PREFIX}${videoId}`;
}

// The record of a search as shown now: the query plus what was playing (or last
// restored) at that moment.
export function recentSearchRecord(query, nowPlaying) {
  return {
    query,
    title: asText(nowPlaying.currentSongTitle),
    artist: asText(nowPlaying.currentArtist),
    thumb: asText(nowPlaying.currentThumb),
  };
}

// Newest first, one record per query (exact comparison), at most `limit` records.
export function withRecentSearch(list, record, limit = RECENT_SEARCH_LIMIT) {
  const others = (Array.isArray(list) ? list : []).filter(
    (entry) => entry !== null && typeof entry === 'object' && entry.query !== record.query,
  );
  return [record, ...others].slice(0, limit);
}

// What a recent-search row shows.
export function recentSearchRow(record, fallbackThumb) {
  return {
    title: asText(record.title) || asText(record.query),
    subtitle: asText(record.artist),
    thumb: asText(record.thumb) || fallbackThumb,
  };
}

// What a results tab says when the reply holds nothing for it.
const NOTHING_FOUND_NOUNS = { tracks: 'songs', artists: 'artists', albums: 'albums' };
export function nothingFoundText(tab, query) {
  return `No ${NOTHING_FOUND_NOUNS[tab] ?? 'results'} found for "${normaliseQuery(query)}".`;
}

export function tabLabel(key) {
  return key.charAt(0).toUpperCase() + key.slice(1);
}

function hasValue(value) {
  return value !== undefined && value !== null && asText(value).trim() !== '';
}

export function albumSubtitle(album) {
  const artist = asText(album.artist);
  return hasValue(album.year) ? `${artist} \u00b7 ${asText(album.year)}` : artist;
}

// One artwork of the catalogue is drawn blurred wherever a search row shows it.
const blurredArtworkPath = '4e4aec29/deff/466e/9ea1/c47916d5960b/640x640.jpg';

export function isBlurredArtwork(address) {
  return asText(address).endsWith(blurredArtworkPath);
}
