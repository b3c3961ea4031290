// Lyrics from the catalogue: one request per track id, kept for the most
// recently asked tracks, shared by the playing track's load and the prefetches.
import { state } from '../state.js';
import { asText, getLyricsKey } from '../utils/helpers.js';
import { noLyricsElement } from './lyrics-markup.js';

// The details the lyrics request carries besides the id: those of the playing
// track by default.
function nowPlayingDetails() {
  return {
    name: state.currentSongTitle,
    artist: state.currentArtist,
    album: state.currentAlbum,
    duration: state.currentDuration,
  };
}

// A listed song's own details, so that a prefetch describes the track it asks for.
function songDetails(song) {
  return {
    name: song.title,
    artist: song.channel || song.artist,
    album: song.album || 'Unknown',
    duration:
      song.duration === undefined || song.duration === null || song.duration === ''
        ? '0'
        : song.duration,
  };
}

export function lyricsAddress(key, details) {
  const query = [
    ['id', key],
    ['name', details.name],
    ['artist', details.artist],
    ['album', details.album],
    ['duration', details.duration],
  ]
    .map(([name, value]) => `${name}=${encodeURIComponent(asText(value))}`)
    .join('&');
  return `/api/lyrics?${query}`;
}

// Answers the payload, or null when the track has no lyrics or the request failed.
async function requestLyrics(key, details) {
  try {
    const response = await fetch(lyricsAddress(key, details), {
      cache: 'no-store',
    });
    if (!response.ok) return null;
    const body = await response.json();
    if (!body || typeof body !== 'object' || typeof body.lyrics !== 'string' || body.lyrics === '')
      return null;
    return { lyrics: body.lyrics, isRightToLeft: Boolean(body.isRightToLeft) };
  } catch {
    return null;
  }
}

// How many tracks' lyrics the page keeps: every list shown prefetches a few, so
// that an unbounded cache would grow with each search of a long session.
export const LYRICS_CACHE_LIMIT = 100;

// The lyrics payload of a track, or null. One request per key: callers that ask
// while it is under way share it; a successful answer is kept (the
// LYRICS_CACHE_LIMIT tracks asked for last), a failed one is forgotten so that
// the next call asks again. `details` (name, artist, album, duration) default to
// the playing track's.
export async function getLyrics(id, details) {
  const key = getLyricsKey(id);
  if (!key) return null;
  let request = state.lyricsCache.get(key);
  // Asked for again: it moves to the newest end, the map's order being the order of use.
  if (request) state.lyricsCache.delete(key);
  else request = requestLyrics(key, details || nowPlayingDetails());
  state.lyricsCache.set(key, request);
  for (const oldest of state.lyricsCache.keys()) {
    if (state.lyricsCache.size <= LYRICS_CACHE_LIMIT) break;
    state.lyricsCache.delete(oldest);
  }
  const payload = await request;
  if (payload) return payload;
  if (state.lyricsCache.get(key) === request) state.lyricsCache.delete(key);
  // Only the track being loaded may swap its "Loading..." for the no-lyrics
  // dots; a failed prefetch of some other track leaves the screen alone.
  if (state.activeLyricsId === key) {
    const placeholder = document.getElementById('fpLyricsEmpty');
    if (placeholder) placeholder.replaceWith(noLyricsElement());
  }
  return null;
}

// Warms the cache for the first `limit` songs of a list; nothing is awaited.
export function prefetchLyricsForSongs(songs, limit = 5) {
  if (!Array.isArray(songs)) return;
  for (const song of songs.slice(0, Math.max(0, limit))) {
    if (!song || typeof song !== 'object') continue;
    getLyrics(song.videoId ?? song.id, songDetails(song)).catch(() => {});
  }
}
