// Pure pieces of the home view: reading the stored lists, the song cache, the song
// records made from play records and catalogue replies, the quick-grid items and
// the "Based on your listening" selection. Nothing here draws, so every rule can be
// checked on its own; the view in ./recommendations.js draws what these return.
import { asText, isRecord } from '../utils/values.js';
import { RECENT_ALBUM_LIMIT } from './page-data.js';

export const SONG_CACHE_KEY = 'orvel_song_cache';
export const LISTENING_SEEDS = 8;
export const LISTENING_LIMIT = 8;
export const RECENT_ARTIST_LIMIT = 6;
export const QUICK_ITEMS_PER_KIND = 4;

function firstText(...values) {
  for (const value of values) {
    const text = asText(value);
    if (text !== '') return text;
  }
  return '';
}

// The track id of a play record: `videoId`, else `id`, as trimmed text.
export function playId(play) {
  return isRecord(play) ? firstText(play.videoId, play.id).trim() : '';
}

// "title||artist", lower case and trimmed: two plays of the same song under
// different ids share one entry.
export function cacheKey(play) {
  return `${asText(play?.title)}||${asText(play?.artist)}`.toLowerCase().trim();
}

// The record a play falls back to when the catalogue cannot complete it.
export function fallbackSong(play) {
  return {
    videoId: playId(play),
    title: asText(play?.title) || 'Unknown',
    thumb: asText(play?.thumb),
    channel: asText(play?.artist),
    duration: asText(play?.duration),
  };
}

// The enriched record of the first item of an `id` search reply, or null.
export function enrichedSong(reply) {
  const items = Array.isArray(reply)
    ? reply
    : isRecord(reply) && Array.isArray(reply.items)
      ? reply.items
      : [];
  return scrollRowSong(items.find(isRecord));
}

// The elements of a recommendations reply: `items`, else `tracks`, else a bare list.
export function recommendationItems(reply) {
  if (Array.isArray(reply)) return reply;
  if (!isRecord(reply)) return [];
  if (Array.isArray(reply.items)) return reply.items;
  if (Array.isArray(reply.tracks)) return reply.tracks;
  return [];
}

// One element of a recommendations reply as a song record; the first present of
// each field's names wins.
export function recommendationSong(element) {
  if (!isRecord(element)) return null;
  const snippet = isRecord(element.snippet) ? element.snippet : {};
  const idField = element.id;
  const videoId = firstText(isRecord(idField) ? idField.videoId : idField, element.videoId).trim();
  return {
    videoId,
    title: firstText(snippet.title, element.title, element.name) || 'Unknown',
    thumb: firstText(
      snippet.thumbnails?.medium?.url,
      element.album_pic,
      element.thumb,
      element.picture,
    ),
    channel: firstText(snippet.channelTitle, element.artist, element.channel),
    duration: firstText(element.duration_formatted, element.duration, element.length),
  };
}

// Song records of the recently played section: cached plays first, then the
// completed uncached ones, each group in history order.
export function recentlyPlayedOrder(completions) {
  return [
    ...completions.filter((entry) => entry.cached),
    ...completions.filter((entry) => !entry.cached),
  ].map((entry) => entry.song);
}

// The six artists first added to the in-memory set, then the stored list, each
// text once and empty ones left out.
export function recentArtistNames(memorySet, storedList, limit = RECENT_ARTIST_LIMIT) {
  const names = [];
  const seen = new Set();
  const candidates = [
    ...(memorySet instanceof Set ? memorySet : []),
    ...(Array.isArray(storedList) ? storedList : []),
  ];
  for (const candidate of candidates) {
    const name = asText(candidate).trim();
    if (!name || seen.has(name)) continue;
    seen.add(name);
    names.push(name);
    if (names.length >= limit) break;
  }
  return names;
}

export function albumImage(album) {
  return firstText(album?.image, album?.cover, album?.thumb);
}

// The quick grid's items without their actions: up to four plays, four recent
// albums and four recent artists, in that order.
export function quickItems(history, albums, artistNames) {
  const items = [];
  for (const play of (Array.isArray(history) ? history : [])
    .filter(isRecord)
    .slice(0, QUICK_ITEMS_PER_KIND)) {
    items.push({
      type: 'song',
      title: asText(play.title) || 'Unknown',
      image: firstText(play.thumb, play.album_pic),
      song: {
        videoId: playId(play),
        title: asText(play.title),
        thumb: firstText(play.thumb, play.album_pic),
        channel: firstText(play.artist, play.channel),
        duration: firstText(play.duration_formatted, play.duration),
      },
    });
  }
  const recentAlbums = (Array.isArray(albums) ? albums : [])
    .filter(isRecord)
    .slice(0, RECENT_ALBUM_LIMIT);
  for (const album of recentAlbums.slice(0, QUICK_ITEMS_PER_KIND)) {
    items.push({
      type: 'album',
      title: firstText(album.title, album.name) || 'Album',
      image: albumImage(album),
      albumId: asText(album.id),
    });
  }
  for (const name of artistNames.slice(0, QUICK_ITEMS_PER_KIND)) {
    items.push({ type: 'artist', title: name, image: '', artistName: name });
  }
  return items.slice(0, QUICK_ITEMS_PER_KIND * 3);
}

// The seeds of the listening recommendations: ids of the latest plays, once each.
export function listeningSeeds(history, limit = LISTENING_SEEDS) {
  const seeds = [];
  for (const play of (Array.isArray(history) ? history : []).slice(0, limit)) {
    const id = playId(play);
    if (id && !seeds.includes(id)) seeds.push(id);
  }
  return seeds;
}

// Tracks related to the latest plays, none already in the history, asked seed by
// seed (newest first) only while fewer than eight have been found. `fetchRelated`
// answers the reply of one seed, or throws / answers null when that seed failed.
// Answers { songs, failedSeeds, seeds }.
export async function buildListeningRecommendations(
  history,
  fetchRelated,
  limit = LISTENING_LIMIT,
) {
  const played = new Set(
    (Array.isArray(history) ? history : [])
      .map((play) => asText(play?.videoId).trim())
      .filter(Boolean),
  );
  const seeds = listeningSeeds(history);
  const songs = [];
  const taken = new Set();
  let failedSeeds = 0;
  for (const seed of seeds) {
    let reply;
    try {
      reply = await fetchRelated(seed, [...played]);
    } catch (error) {
      console.warn('Recommendations for', seed, 'failed:', error);
      reply = null;
    }
    if (reply === null || reply === undefined) {
      failedSeeds += 1;
      continue;
    }
    for (const element of recommendationItems(reply)) {
      const song = recommendationSong(element);
      if (!song || !song.videoId || played.has(song.videoId) || taken.has(song.videoId)) continue;
      taken.add(song.videoId);
      songs.push(song);
    }
    if (songs.length >= limit) break;
  }
  return { songs: songs.slice(0, limit), failedSeeds, seeds: seeds.length };
}

// The song record of a scroll-row item (ids as trimmed text); null without id.
export function scrollRowSong(item) {
  if (!isRecord(item)) return null;
  const videoId = firstText(item.id, item.videoId).trim();
  if (!videoId) return null;
  return {
    videoId,
    title: firstText(item.name, item.title) || 'Unknown',
    thumb: firstText(item.album_pic, item.thumb),
    channel: firstText(item.artist, item.channel),
    duration: firstText(item.duration_formatted, item.duration),
  };
}

const ARTIST_IMAGE_FIELDS = ['picture', 'image', 'thumb', 'cover', 'thumbnail', 'avatar', 'pic'];

export function artistImageReference(artist) {
  if (!isRecord(artist)) return '';
  return firstText(...ARTIST_IMAGE_FIELDS.map((field) => artist[field]));
}

// The artist record of an `a` search reply: a list's first record, or the reply itself.
export function artistFromReply(reply) {
  if (Array.isArray(reply)) return reply.find(isRecord) ?? null;
  if (isRecord(reply) && Array.isArray(reply.artists)) return reply.artists.find(isRecord) ?? null;
  return isRecord(reply) ? reply : null;
}

export function artistInitial(name) {
  const trimmed = asText(name).trim();
  return trimmed ? Array.from(trimmed)[0].toUpperCase() : 'A';
}

// Scroll position after an arrow press: three quarters of the visible width,
// kept within the row.
export function scrollTarget(current, visible, total, direction) {
  const step = visible * 0.75;
  const end = Math.max(0, total - visible);
  return direction < 0 ? Math.max(0, current - step) : Math.min(end, current + step);
}
