// Next-track preload: while a track plays, the track that the end-of-track rule
// would start next has its manifest, init segment and first media segments
// fetched ahead (or its whole file, where its start downloads the whole file:
// DASH switched off, a format not streamed as DASH), so that the browser's
// cache answers them when it starts (the catalogue lets segments and files be
// cached and the manifest revalidated); near the end
// of the playing track it is also put on the standby element, loaded and
// paused, so that the switch leaves no gap (./standby.js).
//
// Fetched bytes are read and dropped here (the cache keeps them), at most
// PRELOAD_BYTE_BUDGET of segments per track. A change of the next track (queue, context,
// shuffle, repeat) drops the preload in flight; repeat-one preloads nothing.
import { state } from '../state.js';
import { wrapIndex } from '../utils/helpers.js';
import { safeGetStorage } from '../utils/storage.js';

export const PRELOAD_KEY = 'orvel_next_track_preload';
export const PRELOAD_SEGMENTS = 2;
export const PRELOAD_BYTE_BUDGET = 2 * 1024 * 1024;
// Seconds a track plays before the next one is fetched ahead.
export const PRELOAD_AFTER_PLAYED_S = 1;
// How long before the end of the playing track the next one is put on the
// standby element: time enough for it to load (its start is in the cache by
// then; a fraction of a second here, a few seconds on a slow network), while
// the second media pipeline is held for the end of a track only, and a user who
// skips ahead early seldom leaves one made for nothing.
export const STANDBY_AHEAD_S = 10;

let preloading = null; // { id, controller }

// On unless the user switched it off.
export function preloadEnabled() {
  return safeGetStorage(PRELOAD_KEY, null) !== 'false';
}

// The song the end-of-track rule would start after the current one, or null
// when it cannot be known ahead (repeat plays the context's position again, a
// shuffled list past its end is reshuffled first) or there is none.
export function nextTrackToPreload(s = state) {
  if (s.repeatOn) return null;
  if (Array.isArray(s.queue) && s.queue.length > 0) return s.queue[0];
  const context = Array.isArray(s.searchPlaybackQueue) ? s.searchPlaybackQueue : [];
  if (context.length > 0) {
    let index = s.searchPlaybackIndex;
    if (index < 0) index = context.findIndex((song) => song?.videoId === s.currentSongId);
    return index < 0 ? context[0] : context[wrapIndex(index + 1, context.length)];
  }
  const list = Array.isArray(s.currentSearchList) ? s.currentSearchList : [];
  if (list.length === 0) return null;
  if (s.shuffleOn && s.currentIndex + 1 >= list.length) return null;
  return list[s.shuffleOn ? s.currentIndex + 1 : wrapIndex(s.currentIndex + 1, list.length)];
}

// The init segment and the first `count` media segment addresses of a manifest
// with one segment template.
export function segmentAddresses(manifest, count = PRELOAD_SEGMENTS) {
  const template = /<SegmentTemplate\b[^>]*>/.exec(manifest)?.[0] ?? '';
  const attribute = (name) => new RegExp(`\\b${name}="([^"]*)"`).exec(template)?.[1] ?? '';
  const init = attribute('initialization');
  const media = attribute('media');
  const start = Number.parseInt(attribute('startNumber') || '1', 10);
  const addresses = init ? [init] : [];
  if (!media) return addresses;
  for (let number = start; number < start + count; number += 1) {
    addresses.push(
      media.replace(/\$Number(?:%0(\d+)d)?\$/, (_, width) =>
        String(number).padStart(Number(width || 0), '0'),
      ),
    );
  }
  return addresses;
}

// Reads `source` (an address, or a response already in hand) and drops the
// bytes; stops after `budget` bytes. Answers the budget left.
async function readWithin(source, signal, budget) {
  const response = typeof source === 'string' ? await fetch(source, { signal }) : source;
  if (!response.ok || !response.body) return budget;
  const reader = response.body.getReader();
  let left = budget;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return left;
    left -= value.byteLength;
    if (left <= 0) {
      reader.cancel().catch(() => {});
      return 0;
    }
  }
}

async function fetchAhead(id, loaders, controller) {
  try {
    const response = await fetch(loaders.streamAddress(id), { signal: controller.signal });
    if (!response.ok) return;
    if (!/dash\+xml/.test(response.headers.get('content-type') || '')) {
      // The whole file, as a start without DASH downloads it: read to its end, so
      // that the cache can answer that start with all of it.
      await readWithin(response, controller.signal, Infinity);
      return;
    }
    let budget = PRELOAD_BYTE_BUDGET;
    for (const segment of segmentAddresses(await response.text())) {
      if (budget <= 0) return;
      budget = await readWithin(segment, controller.signal, budget);
    }
  } catch {
    // a preload that fails or is dropped costs the next start nothing
  } finally {
    if (preloading?.controller === controller) preloading.done = true;
  }
}

// Brings the preload in line with what would play next: fetches a new next
// track ahead, drops a stale one, and once the playing track has `timeLeft`
// seconds or less of STANDBY_AHEAD_S, puts the next one on the standby
// element. `loaders` are the audio engine's: `streamAddress(id)` makes the
// address a start of the track reads (manifest or whole file), `standBy(id, signal)` puts it on the standby
// element (resolves true when it did), `dropStandby()` lets a stale one go.
export function refreshPreload(loaders, { timeLeft = Infinity } = {}) {
  // Only while a track is in the deck: with nothing loaded, Play picks the first listed track itself.
  const next = preloadEnabled() && state.currentSongId ? nextTrackToPreload() : null;
  const id = next?.videoId ? String(next.videoId) : '';
  if (preloading?.id !== id) {
    preloading?.controller.abort();
    preloading = null;
    loaders.dropStandby();
    if (!id || id === state.currentSongId) return;
    const controller = new AbortController();
    preloading = { id, controller, done: false, standing: false };
    fetchAhead(id, loaders, controller);
  }
  if (!preloading || preloading.standing || !(timeLeft <= STANDBY_AHEAD_S)) return;
  preloading.standing = true;
  Promise.resolve(loaders.standBy(id, preloading.controller.signal)).catch((error) => {
    console.warn('next track standby failed:', error);
  });
}

// Forgets the preload in flight, so that the next refresh makes it again.
export function resetPreload() {
  preloading?.controller.abort();
  preloading = null;
}

// The track preloaded (or being preloaded) now, for tests and benchmarks:
// `done` once its bytes were fetched ahead, `standing` once it was put on the standby element.
export function preloadedTrack() {
  return preloading
    ? { id: preloading.id, done: preloading.done, standing: preloading.standing }
    : null;
}
