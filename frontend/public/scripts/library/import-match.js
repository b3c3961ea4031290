// Finding imported songs in the catalogue: each one is searched, and the reply's
// tracks are checked against it. Songs of a linked playlist are matched by
// artist alone (the catalogue's ranking decides among that artist's tracks);
// songs of a playlist file by title and artist, forgiving the ways the same
// song is written elsewhere (case, accents, "feat." parts, "(Remastered)").
// Searches run a few at a time, so a playlist of thousands neither floods the
// catalogue nor stops the user from cancelling.
import { asText } from '../utils/values.js';

export const IMPORT_SEARCH_LANES = 4;
const LONGEST_QUERY = 200;
// A search that takes longer counts as failed, so that a stalled connection cannot hold a lane.
export const IMPORT_SEARCH_TIME_LIMIT_MS = 10000;
// Songs in a row whose every search failed before a file's lookup gives up: the catalogue is then not
// answering, and going through thousands of songs would only end in "found 0".
export const FAILED_LOOKUPS_BEFORE_GIVING_UP = 8;
export const CATALOGUE_NOT_ANSWERING =
  'The catalogue is not answering searches. Try the import again later.';

export function abortError() {
  return new DOMException('The import was cancelled.', 'AbortError');
}

// ---- comparing names ----

// Lower case without accents or punctuation, "&" read as "and".
export function foldName(value) {
  return asText(value)
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/['\u2018\u2019`]/g, '')
    .replace(/&/g, ' and ')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

const FEATURING = /\s+[([]?\s*(?:feat\.?|ft\.?|featuring)\s.*$/i;
const VERSION_WORDS =
  /\b(?:remaster(?:ed)?|live|version|edit|mix|remix|mono|stereo|deluxe|bonus|single|radio|acoustic|demo|explicit|clean|instrumental)\b/i;

// A title without "feat." parts, bracketed additions and " - Remastered 2011" style suffixes.
export function cleanTitle(title) {
  let cleaned = asText(title).replace(FEATURING, '');
  cleaned = cleaned.replace(/\s*[([{][^)\]}]*[)\]}]/g, ' ');
  const dash = cleaned.search(/\s[-\u2013\u2014]\s/);
  if (dash > 0 && VERSION_WORDS.test(cleaned.slice(dash))) cleaned = cleaned.slice(0, dash);
  const result = cleaned.replace(/\s+/g, ' ').trim();
  return result || asText(title).trim();
}

// The separate artists of an artists text, as written: "A, B feat. C" gives A, B and C.
export function splitArtists(artists) {
  return asText(artists)
    .split(/\s*(?:[,;/]|\s(?:feat\.?|ft\.?|featuring|vs\.?|x|with)\s)\s*/i)
    .map((name) => name.trim())
    .filter(Boolean);
}

export function artistNames(artists) {
  return splitArtists(artists).map(foldName).filter(Boolean);
}

const asWords = (folded) => ` ${folded} `;

// Whether a catalogue artists text names one of the file's artists, or the other way round.
export function artistsAgree(sourceArtists, candidateArtists) {
  const source = artistNames(sourceArtists);
  const candidate = artistNames(candidateArtists);
  if (source.length === 0 || candidate.length === 0) return false;
  const sourceWhole = asWords(foldName(sourceArtists));
  const candidateWhole = asWords(foldName(candidateArtists));
  return (
    source.some((name) => candidateWhole.includes(asWords(name))) ||
    candidate.some((name) => sourceWhole.includes(asWords(name)))
  );
}

export function titlesAgree(sourceTitle, candidateTitle) {
  const source = foldName(cleanTitle(sourceTitle));
  return source !== '' && source === foldName(cleanTitle(candidateTitle));
}

// ---- choosing among search results ----

function tracksOf(body) {
  return (Array.isArray(body?.tracks) ? body.tracks : []).filter(
    (track) => track && typeof track === 'object',
  );
}

// A linked playlist's rule: the first track whose artist equals, contains or is
// contained in the source artists text; an empty artists text matches nothing.
export function chooseSourceMatch(tracks, sourceArtists) {
  const wanted = asText(sourceArtists).toLowerCase().trim();
  if (!wanted) return null;
  return (
    tracksOf({ tracks }).find((track) => {
      const artist = asText(track.artist).toLowerCase().trim();
      return (
        artist !== '' && (artist === wanted || artist.includes(wanted) || wanted.includes(artist))
      );
    }) ?? null
  );
}

// A playlist file's rule: the first track of the same title by one of the same
// artists; a song listed without an artist takes the first of the same title.
export function chooseFileMatch(tracks, song) {
  return (
    tracksOf({ tracks }).find(
      (track) =>
        titlesAgree(song.title, track.name) &&
        (!asText(song.artist).trim() || artistsAgree(song.artist, track.artist)),
    ) ?? null
  );
}

// ---- searching ----

export async function searchCatalogue(
  query,
  signal,
  { timeLimitMs = IMPORT_SEARCH_TIME_LIMIT_MS } = {},
) {
  const request = new AbortController();
  const cancel = () => request.abort();
  signal?.addEventListener('abort', cancel, { once: true });
  const timer = setTimeout(cancel, timeLimitMs);
  try {
    const reply = await fetch(
      `/api/search?q=${encodeURIComponent(query.slice(0, LONGEST_QUERY))}`,
      { signal: request.signal },
    );
    if (!reply.ok) throw new Error(`search failed with status ${reply.status}`);
    return tracksOf(await reply.json());
  } catch (error) {
    if (signal?.aborted) throw abortError();
    if (request.signal.aborted) {
      throw new Error('the catalogue did not answer the search in time', {
        cause: error,
      });
    }
    throw error;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', cancel);
  }
}

// One import result of a linked playlist's source track, as the checklist shows it.
export function importResult(source, match) {
  const spotifyName = asText(source?.name) || 'Unknown';
  const spotifyArtists = asText(source?.artists);
  if (!match) {
    return {
      spotifyName,
      spotifyArtists,
      matched: false,
      videoId: null,
      title: spotifyName,
      artist: spotifyArtists,
      thumb: asText(source?.albumImage),
    };
  }
  return {
    spotifyName,
    spotifyArtists,
    matched: true,
    videoId: asText(match.id).trim(),
    title: asText(match.name),
    artist: asText(match.artist),
    thumb: asText(match.album_pic),
  };
}

/**
 * @param {any} source
 * @param {ImportLookupOptions} [options]
 */
export async function matchSourceTrack(source, { search = searchCatalogue, signal } = {}) {
  try {
    const tracks = await search(`${asText(source?.name)} ${asText(source?.artists)}`, signal);
    return importResult(source, chooseSourceMatch(tracks, source?.artists));
  } catch (error) {
    if (signal?.aborted) throw error;
    return importResult(source, null);
  }
}

// The song record of a file entry's catalogue track, or null when it was not found.
// The title with its artist is searched first; as every word of a search must be
// found, the title alone is tried next (the artist may be written differently).
/**
 * @param {any} song
 * @param {ImportLookupOptions} [options]
 */
export async function matchFileEntry(song, { search = searchCatalogue, signal } = {}) {
  const title = cleanTitle(song.title);
  if (!foldName(title)) return null;
  const mainArtist = splitArtists(song.artist)[0] ?? '';
  const queries = [...new Set([`${title} ${mainArtist}`.trim(), title])];
  for (const query of queries) {
    let tracks;
    try {
      tracks = await search(query, signal);
    } catch (error) {
      if (signal?.aborted) throw error;
      continue;
    }
    const match = chooseFileMatch(tracks, song);
    if (match && asText(match.id).trim()) {
      return {
        videoId: asText(match.id).trim(),
        title: asText(match.name),
        thumb: asText(match.album_pic),
        channel: asText(match.artist),
        duration: asText(match.duration_formatted),
      };
    }
  }
  return null;
}

// ---- a few at a time ----

// `work(item, index)` for every item, at most `lanes` at once, results in item
// order. `onProgress(done, total)` follows each settled item. Rejects with an
// AbortError once `signal` is aborted; a failing `work` rejects the whole run.
/**
 * @param {any[]} items
 * @param {number} lanes
 * @param {(item: any, index: number) => Promise<any>} work
 * @param {ImportLookupOptions} [options]
 */
export async function mapInLanes(items, lanes, work, { signal, onProgress } = {}) {
  const results = new Array(items.length);
  let next = 0;
  let done = 0;
  async function lane() {
    while (next < items.length) {
      if (signal?.aborted) throw abortError();
      const index = next;
      next += 1;
      results[index] = await work(items[index], index);
      done += 1;
      onProgress?.(done, items.length);
    }
  }
  await Promise.all(Array.from({ length: Math.min(Math.max(1, lanes), items.length) }, lane));
  if (signal?.aborted) throw abortError();
  return results;
}

// The catalogue song of every file entry (null where none was found), in entry
// order. Entries naming the same song (long playlists repeat songs) are looked up
// once; `onProgress(done, total)` counts the distinct songs.
// Gives up with CATALOGUE_NOT_ANSWERING once FAILED_LOOKUPS_BEFORE_GIVING_UP songs in a row had every
// search fail (errors and time-outs, not songs that are simply missing).
/**
 * @param {any[]} entries
 * @param {ImportLookupOptions} [options]
 */
export async function matchFileEntries(
  entries,
  { search = searchCatalogue, signal, onProgress, lanes = IMPORT_SEARCH_LANES } = {},
) {
  const keyOf = (entry) => `${foldName(entry.artist)}\u0000${foldName(cleanTitle(entry.title))}`;
  const distinct = new Map();
  for (const entry of entries) if (!distinct.has(keyOf(entry))) distinct.set(keyOf(entry), entry);
  const keys = [...distinct.keys()];

  const run = new AbortController();
  const stop = () => run.abort();
  signal?.addEventListener('abort', stop, { once: true });
  let failedInARow = 0;
  let gaveUp = false;
  const lookUp = async (key) => {
    let asked = false;
    let answered = false;
    const watched = async (query, searchSignal) => {
      asked = true;
      const tracks = await search(query, searchSignal);
      answered = true;
      return tracks;
    };
    const song = await matchFileEntry(distinct.get(key), {
      search: watched,
      signal: run.signal,
    });
    if (answered) failedInARow = 0;
    else if (asked) failedInARow += 1;
    if (failedInARow >= FAILED_LOOKUPS_BEFORE_GIVING_UP && !gaveUp) {
      gaveUp = true;
      run.abort();
    }
    return song;
  };
  try {
    const found = await mapInLanes(keys, lanes, lookUp, {
      signal: run.signal,
      onProgress,
    });
    const byKey = new Map(keys.map((key, index) => [key, found[index]]));
    return entries.map((entry) => byKey.get(keyOf(entry)));
  } catch (error) {
    if (gaveUp && !signal?.aborted) throw new Error(CATALOGUE_NOT_ANSWERING, { cause: error });
    throw error;
  } finally {
    signal?.removeEventListener('abort', stop);
  }
}
