// Server playlists as data: the user's list from the catalogue, stored songs
// turned into song records and back, the liked-songs playlist, the record of
// recently opened playlists, and what the playlist view shows and looks up
// (song counts, suggestions, the edit dialog's change, a song's details).
import { state } from '../state.js';
import { safeGetList, safeSetJSON } from '../utils/storage.js';
import { accountFetch, jsonRequest, withUserQuery } from '../auth/session.js';
import { asText } from '../utils/values.js';

export const LIKED_SONGS_NAME = 'Liked Songs';
export const RECENT_PLAYLISTS_KEY = 'orvel_recent_playlists';
export const RECENT_PLAYLISTS_LIMIT = 6;

// A stored song as a song record; nothing for a song without a track id.
export function playlistSongRecord(stored) {
  if (!stored || typeof stored !== 'object') return null;
  const videoId = asText(stored.videoId).trim();
  if (!videoId) return null;
  return {
    videoId,
    title: asText(stored.title),
    thumb: asText(stored.thumbnail || stored.thumb),
    channel: asText(stored.channel || stored.artist),
    duration: asText(stored.duration),
  };
}

export function playlistSongRecords(songs) {
  return (Array.isArray(songs) ? songs : []).map(playlistSongRecord).filter(Boolean);
}

// The body that adds a song record to a playlist.
export function storedSongBody(song) {
  return {
    videoId: asText(song?.videoId),
    title: asText(song?.title),
    thumbnail: asText(song?.thumb),
    artist: asText(song?.channel),
  };
}

// Adds a song record to a playlist; answers the catalogue's reply.
export function postPlaylistSong(playlistId, song) {
  return accountFetch(`/playlists/${playlistId}/songs`, jsonRequest('POST', storedSongBody(song)));
}

export function playlistsOf(reply) {
  return Array.isArray(reply?.playlists)
    ? reply.playlists.filter((entry) => entry && typeof entry === 'object')
    : [];
}

// The id of the first playlist named exactly "Liked Songs", or null.
export function findLikedSongsId(playlists) {
  const liked = (Array.isArray(playlists) ? playlists : []).find(
    (entry) => entry?.name === LIKED_SONGS_NAME,
  );
  return liked ? liked.id : null;
}

export function songCount(playlist) {
  return Array.isArray(playlist?.songs) ? playlist.songs.length : 0;
}

// The user's playlists reply. Throws on a network failure, a refusal or a body
// that is not JSON; a reply without `playlists` counts as an empty list.
export async function fetchPlaylistsReply({ askToLogIn = true } = {}) {
  const reply = await accountFetch(withUserQuery('/playlists'), {}, { askToLogIn });
  const body = await reply.json();
  if (!reply.ok) throw new Error(asText(body?.error) || `status ${reply.status}`);
  return body && typeof body === 'object' ? body : {};
}

// ---- recently opened playlists ----

export function readRecentPlaylists() {
  return safeGetList(RECENT_PLAYLISTS_KEY).filter((entry) => entry && typeof entry === 'object');
}

// `list` with `playlist` in front, no older entry with its id, at most the limit.
export function withRecentPlaylist(list, playlist) {
  const entry = { id: playlist.id, title: asText(playlist.name), image: asText(playlist.image) };
  const others = (Array.isArray(list) ? list : []).filter((item) => item?.id !== entry.id);
  return [entry, ...others].slice(0, RECENT_PLAYLISTS_LIMIT);
}

export function saveRecentPlaylist(playlist) {
  safeSetJSON(RECENT_PLAYLISTS_KEY, withRecentPlaylist(readRecentPlaylists(), playlist));
}

// ---- creating ----

// Asks the catalogue for a new playlist of the user's; answers its record, or
// undefined when the catalogue refused. A network failure rejects.
export async function postNewPlaylist(name) {
  const reply = await accountFetch(
    '/playlists',
    jsonRequest('POST', { name, username: state.currentUser ?? '' }),
  );
  if (!reply.ok) return undefined;
  return reply.json();
}

// ---- the liked-songs guarantee ----

// Makes sure the user has a "Liked Songs" playlist and caches its id. `create`
// makes one (answering its record or nothing). Failures are the caller's to ignore.
export async function ensureLikedSongsPlaylist(playlists, create) {
  if (
    state.likedSongsPlaylistId !== null &&
    state.likedSongsPlaylistId !== undefined &&
    state.likedSongsPlaylistId !== ''
  ) {
    return state.likedSongsPlaylistId;
  }
  const user = state.currentUser;
  const found = findLikedSongsId(playlists);
  if (found !== null && found !== undefined) {
    setLikedSongsPlaylistId(found);
    return found;
  }
  const created = await create(LIKED_SONGS_NAME);
  // A creation that another user's sign-in overtook belongs to no one on screen.
  if (created && created.id !== undefined && state.currentUser === user)
    setLikedSongsPlaylistId(created.id);
  return state.likedSongsPlaylistId;
}

// ---- the account's playlist fields of `state` ----

/** @param {number|string|null} id the "Liked Songs" playlist's id; null while unknown */
export function setLikedSongsPlaylistId(id) {
  state.likedSongsPlaylistId = id;
}

/** @param {Set<string>} ids the track ids in "Liked Songs" */
export function setLikedSongIds(ids) {
  state.likedSongIds = ids;
}

/**
 * @param {string} id
 * @param {boolean} liked
 */
export function markSongLiked(id, liked) {
  if (liked) state.likedSongIds.add(id);
  else state.likedSongIds.delete(id);
}

/** @param {number|string|null} id the playlist on screen */
export function setCurrentPlaylistId(id) {
  state.currentPlaylistId = id;
}

// A signed-out page keeps none of the account's playlists.
export function forgetPlaylists() {
  state.likedSongsPlaylistId = null;
  state.likedSongIds = new Set();
  state.currentPlaylistId = null;
}

// ---- what the playlist view shows and asks ----

export function songCountLabel(count) {
  return `${count} song${count === 1 ? '' : 's'}`;
}

// The track of a recommendations item as a song record; null without a track id.
export function suggestionSong(item) {
  if (!item || typeof item !== 'object') return null;
  const snippet = item.snippet && typeof item.snippet === 'object' ? item.snippet : {};
  const rawId = item.id && typeof item.id === 'object' ? item.id.videoId : item.id;
  const videoId = asText(rawId).trim();
  if (!videoId) return null;
  return {
    videoId,
    title: asText(snippet.title || item.name) || 'Unknown',
    thumb: asText(snippet.thumbnails?.medium?.url || item.album_pic),
    channel: asText(snippet.channelTitle || item.artist),
    duration: asText(item.duration_formatted || item.duration),
  };
}

// The change the edit dialog asks for: the name, and the description and
// picture when they differ from the playlist's.
export function playlistChange(playlist, name, description, image) {
  const change = { name };
  if (description !== asText(playlist?.description)) change.description = description;
  if (image !== asText(playlist?.image)) change.image = image;
  return change;
}

// Fills in a stored song's artist and duration from the catalogue's search.
export async function lookUpSong(song) {
  try {
    const reply = await fetch(`/api/search?q=${encodeURIComponent(song.title)}`);
    const body = await reply.json();
    const tracks = Array.isArray(body?.tracks) ? body.tracks : [];
    const match = tracks.find((track) => asText(track?.id).trim() === song.videoId);
    if (!match) return;
    if (match.artist) song.channel = asText(match.artist);
    if (!song.duration && match.duration_formatted)
      song.duration = asText(match.duration_formatted);
  } catch {
    // the row keeps what the playlist stored
  }
}
