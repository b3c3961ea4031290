// The two lists that decide what plays after the current track:
//
// - the play queue (`state.queue`): tracks the user put up next by hand, taken
//   from its head, kept across restarts in the `orvel_queue` cookie;
// - the playback context (`state.searchPlaybackQueue` with its index and source):
//   the list that next and previous walk when the queue is empty, kept in local
//   storage. Views rebuild it when they show or start a track list.
//
// Every change of the play queue ends with `updateQueueBadge`, which persists it
// and sends the warm-up hints for the queued tracks.
import { queueCookieName } from '../config.js';
import { state, restorePersistedSongs } from '../state.js';
import { deleteCookie, getCookie, setCookie } from '../utils/cookies.js';
import { safeGetJSON, safeRemoveStorage, safeSetJSON, safeSetStorage } from '../utils/storage.js';
import { asText, occurrenceAt, positionOfOccurrence, shuffleSongsCopy } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { playSong } from '../player/audio-core.js';

// The web view keeps a cookie only while its name and encoded value fit in 4096
// bytes; a longer one is dropped and the previous value stays.
export const COOKIE_SIZE_LIMIT = 4096;
// While the queue is too long for its cookie, the whole queue lives here as
// well and the cookie holds as many head entries as fit.
export const QUEUE_OVERFLOW_KEY = 'orvel_queue_overflow';
export const CONTEXT_KEY = 'orvel_search_playback_queue';
export const CONTEXT_INDEX_KEY = 'orvel_search_playback_index';
export const CONTEXT_SOURCE_KEY = 'orvel_playback_source';

// "queuechange": the play queue lost its head entry to playback; the queue
// view (./queue-ui.js) draws itself again while it is open.
function raiseQueueChange() {
  window.dispatchEvent(new Event('queuechange'));
}

/** @param {() => void} listener */
export function onQueueChange(listener) {
  window.addEventListener('queuechange', () => listener());
}

function queueButton() {
  return document.getElementById('queueBtn');
}

// The persisted form of a song: exactly these six texts.
export function slimEntry(song) {
  return {
    videoId: asText(song?.videoId),
    title: asText(song?.title),
    thumb: asText(song?.thumb),
    channel: asText(song?.channel),
    artist: asText(song?.artist),
    duration: asText(song?.duration),
  };
}

// ---- warm-up hints ----

export function prefetchSongs(songs, limit = Infinity) {
  if (!Array.isArray(songs) || typeof fetch !== 'function') return;
  let sent = 0;
  for (const song of songs) {
    if (sent >= limit) break;
    const id = asText(song?.videoId);
    if (!id) continue;
    sent += 1;
    try {
      fetch(`/prefetch?id=${encodeURIComponent(id)}`).catch(() => {});
    } catch {
      // a hint that cannot even be sent is dropped like a failed one
    }
  }
}

export function prefetchQueueSongs() {
  prefetchSongs(state.queue);
}

// ---- persisting the play queue ----

// Encoded length of the cookie's JSON list, per entry. encodeURIComponent works
// character by character, so the parts add up: "[" and "]" and each "," take 3.
const BRACKET_COST = encodeURIComponent('[]').length;
const COMMA_COST = encodeURIComponent(',').length;

// The longest head of `entries` whose cookie fits the web view's limit.
export function cookieHead(entries, name = queueCookieName) {
  let used = name.length + 1 + BRACKET_COST;
  let count = 0;
  for (const entry of entries) {
    const cost = encodeURIComponent(JSON.stringify(entry)).length + (count > 0 ? COMMA_COST : 0);
    if (used + cost > COOKIE_SIZE_LIMIT) break;
    used += cost;
    count += 1;
  }
  return entries.slice(0, count);
}

export function persistQueueState() {
  const queue = Array.isArray(state.queue) ? state.queue : [];
  if (queue.length === 0) {
    deleteCookie(queueCookieName);
    safeRemoveStorage(QUEUE_OVERFLOW_KEY);
    return;
  }
  const entries = queue.map(slimEntry);
  const head = cookieHead(entries);
  setCookie(queueCookieName, JSON.stringify(head));
  if (head.length < entries.length) safeSetJSON(QUEUE_OVERFLOW_KEY, entries);
  else safeRemoveStorage(QUEUE_OVERFLOW_KEY);
}

function sameIds(head, list) {
  return head.every(
    (entry, position) => asText(entry?.videoId) === asText(list[position]?.videoId),
  );
}

// The stored whole queue, when it continues the cookie's entries; a copy that
// does not (an older queue, or one whose cookie is gone) is dropped.
function overflowContinuing(cookieEntries) {
  const whole = safeGetJSON(QUEUE_OVERFLOW_KEY, null);
  if (Array.isArray(whole) && whole.length > cookieEntries.length && sameIds(cookieEntries, whole))
    return whole;
  safeRemoveStorage(QUEUE_OVERFLOW_KEY);
  return null;
}

export function restoreQueueFromCookie() {
  const text = getCookie(queueCookieName);
  if (!text) {
    safeRemoveStorage(QUEUE_OVERFLOW_KEY); // no cookie (cleared or expired): no queue
    return;
  }
  let entries;
  try {
    entries = JSON.parse(text);
  } catch {
    deleteCookie(queueCookieName);
    safeRemoveStorage(QUEUE_OVERFLOW_KEY);
    return;
  }
  // Not a list: the queue stays empty and the badge update that follows at
  // start-up removes the cookie.
  if (!Array.isArray(entries)) return;
  state.queue = restorePersistedSongs(overflowContinuing(entries) || entries);
}

// ---- the play queue ----

export function updateQueueBadge() {
  persistQueueState();
  prefetchQueueSongs();
  queueButton()?.classList.toggle('active', Array.isArray(state.queue) && state.queue.length > 0);
}

function queueable(song) {
  if (song && typeof song === 'object' && asText(song.videoId).trim()) return true;
  flashToast('Unable to queue this song. Missing track id.', 'error');
  return false;
}

export function addToQueue(song) {
  if (!queueable(song)) return;
  state.queue.push(song);
  updateQueueBadge();
  flashToast(`Added "${asText(song.title)}" to queue`);
}

export function playNextInQueue(song) {
  if (!queueable(song)) return;
  state.queue.unshift(song);
  updateQueueBadge();
  flashToast(`"${asText(song.title)}" will play next`);
}

function playQueuedSong(song) {
  const artist = asText(song.channel) || asText(song.artist);
  const duration = song.duration === undefined || song.duration === null ? '' : song.duration;
  playSong(song.videoId, song.title, song.thumb, artist, '', duration);
}

// Takes the entry at `position` out of the queue and starts it; an open queue
// view is drawn again.
export function playQueueEntry(position) {
  if (!Number.isInteger(position) || position < 0 || position >= state.queue.length) return;
  const [song] = state.queue.splice(position, 1);
  updateQueueBadge();
  playQueuedSong(song);
  raiseQueueChange();
}

export function playFromQueue() {
  if (!Array.isArray(state.queue) || state.queue.length === 0) return;
  playQueueEntry(0);
}

export function removeQueueEntry(position) {
  if (!Number.isInteger(position) || position < 0 || position >= state.queue.length) return;
  state.queue.splice(position, 1);
  updateQueueBadge();
}

// Moves one entry; answers whether the queue changed.
export function moveQueueEntry(from, to) {
  const length = state.queue.length;
  const valid = (position) => Number.isInteger(position) && position >= 0 && position < length;
  if (!valid(from) || !valid(to) || from === to) return false;
  const [song] = state.queue.splice(from, 1);
  state.queue.splice(to, 0, song);
  updateQueueBadge();
  return true;
}

// ---- the song under the pointer ----

export function setHoveredQueueSong(song) {
  state.hoveredQueueSong = song || null;
}

// The "Add to Queue" shortcut: queues the song under the pointer, if any.
export function queueHoveredSong() {
  const song = state.hoveredQueueSong;
  if (!song) return false;
  addToQueue(song);
  return true;
}

// ---- the playback context ----

export function persistPlaybackContext() {
  const context = state.searchPlaybackQueue;
  if (Array.isArray(context) && context.length > 0)
    safeSetJSON(CONTEXT_KEY, context.map(slimEntry));
  else safeRemoveStorage(CONTEXT_KEY);
  safeSetStorage(CONTEXT_INDEX_KEY, String(state.searchPlaybackIndex));
  if (state.playbackSource) safeSetJSON(CONTEXT_SOURCE_KEY, state.playbackSource);
  else safeRemoveStorage(CONTEXT_SOURCE_KEY);
}

function positionOf(list, videoId) {
  return list.findIndex((song) => song?.videoId === videoId);
}

// `persist: false` leaves the storage write to the caller (a result list writes
// it once its rows are on screen; leaving the page writes it too).
export function rebuildSearchPlaybackQueue(songs, source, { persist = true } = {}) {
  const playable = (Array.isArray(songs) ? songs : []).filter((song) => song && song.videoId);
  state.searchPlaybackQueue = state.shuffleOn ? shuffleSongsCopy(playable) : playable;
  if (source) state.playbackSource = source;
  state.searchPlaybackIndex = state.currentSongId
    ? positionOf(state.searchPlaybackQueue, state.currentSongId)
    : -1;
  if (persist) persistPlaybackContext();
}

export function syncSearchPlaybackIndexBySongId(videoId) {
  const context = Array.isArray(state.searchPlaybackQueue) ? state.searchPlaybackQueue : [];
  state.searchPlaybackIndex = videoId && context.length > 0 ? positionOf(context, videoId) : -1;
  persistPlaybackContext();
}

// A row of `list` was started: the context's index moves to the same entry. A
// list that holds the track more than once picks the same one of them (the
// second row of a track is the context's second entry of it).
export function syncSearchPlaybackIndexByListPosition(list, position) {
  const context = Array.isArray(state.searchPlaybackQueue) ? state.searchPlaybackQueue : [];
  const id = list?.[position]?.videoId;
  state.searchPlaybackIndex =
    id && context.length > 0 ? positionOfOccurrence(context, id, occurrenceAt(list, position)) : -1;
  persistPlaybackContext();
}

// ---- the list on screen ----

/**
 * The list on screen, which Next and Previous walk when there is no playback context.
 * @param {Array<import('../search/search-data.js').SongRecord>} songs
 */
export function setCurrentList(songs) {
  state.currentSearchList = songs;
}

/** @param {number} position the position in the list on screen of the track started from it; -1 for none */
export function setCurrentIndex(position) {
  state.currentIndex = position;
}

// Shuffle's second round: the list on screen is shuffled again, in place (the
// views hold the same array).
export function reshuffleCurrentList() {
  const list = state.currentSearchList;
  list.splice(0, list.length, ...shuffleSongsCopy(list));
}

/** @param {number} position the playing entry's position in the playback context */
export function setPlaybackPosition(position) {
  state.searchPlaybackIndex = position;
}

// The playback context emptied in memory only; its stored copy stays until the
// context is written again.
export function clearPlaybackContext() {
  state.searchPlaybackQueue = [];
  state.searchPlaybackIndex = -1;
}
