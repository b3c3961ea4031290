// Listens: while someone is signed in, each play of a track is reported to the
// catalogue once, when half of the track or four minutes of it (whichever comes
// first) has been heard. The catalogue keeps the listening history (home
// selection, most played, Subsonic play counts) and forwards it to ListenBrainz.
//
// Heard time is the position's forward steps while playing: a seek moves the
// position by more than a step and adds nothing, so skipping to the middle is
// not a listen, and seeking back does not make a second one. A new start of a
// track (a replay, repeat, next and back again) is a new play with a new id; the
// catalogue counts one listen per play id, so a report sent twice counts once.
//
// A report that cannot be delivered (offline, catalogue down, session gone) is
// kept in local storage with the time it was heard and sent again later, in
// order, when it can be: at the next listen, when the network returns, when its
// user signs in, and on a timer that backs off while the catalogue is away.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { safeGetList, safeSetJSON } from '../utils/storage.js';
import { isRecord } from '../utils/values.js';
import { accountFetch, jsonRequest } from '../auth/session.js';
import { onPlayerEvent } from './player-events.js';

export const LISTEN_AFTER_S = 240;
// timeupdate comes about every quarter second; a larger move is a seek.
export const LONGEST_STEP_S = 2;
export const PENDING_LISTENS_KEY = 'orvel_pending_listens';
// Enough for weeks of listening offline; past it the oldest are dropped, with a warning.
export const MOST_PENDING_LISTENS = 500;
// The catalogue takes listens up to a year old.
const OLDEST_PENDING_MS = 365 * 24 * 3600 * 1000;
const FIRST_RETRY_MS = 30_000;
const LONGEST_RETRY_MS = 15 * 60_000;

// ---- the rule ----

// How much of a track must be heard before its play counts.
export function listenThreshold(durationSeconds) {
  const duration = Number(durationSeconds);
  if (!Number.isFinite(duration) || duration <= 0) return LISTEN_AFTER_S;
  return Math.min(duration / 2, LISTEN_AFTER_S);
}

/**
 * A play of `songId` starting at `position` seconds.
 * @returns {{ songId: string, playId: string, heard: number, position: number, reported: boolean }}
 */
export function startPlay(songId, playId, position = 0) {
  return { songId, playId, heard: 0, position, reported: false };
}

/**
 * The play after the position moved to `time` (seconds) while playing a track of
 * `durationSeconds`; `due` is true once, at the step that makes the play count.
 */
export function advancePlay(play, time, durationSeconds) {
  const step = time - play.position;
  const heard = step > 0 && step <= LONGEST_STEP_S ? play.heard + step : play.heard;
  const due = !play.reported && heard >= listenThreshold(durationSeconds);
  return { play: { ...play, heard, position: time, reported: play.reported || due }, due };
}

// ---- this page's plays ----

function newPlayId() {
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// A new start of a track in the deck.
function beginPlay(songId) {
  state.listenPlay = startPlay(songId, newPlayId(), 0);
}

function followPosition(songId, time) {
  if (!songId || !Number.isFinite(time)) return;
  // A track restored at start plays on from its saved second without a new start.
  if (!state.listenPlay || state.listenPlay.songId !== songId) {
    state.listenPlay = startPlay(songId, newPlayId(), time);
    return;
  }
  const { play, due } = advancePlay(state.listenPlay, time, dom.audio?.duration);
  state.listenPlay = play;
  if (due && state.currentUser) {
    keepListen({ user: state.currentUser, id: songId, playId: play.playId, heardAt: Date.now() });
  }
}

// ---- reports waiting to be delivered ----

function isPendingListen(entry) {
  return (
    isRecord(entry) &&
    typeof entry.user === 'string' &&
    typeof entry.id === 'string' &&
    typeof entry.playId === 'string' &&
    Number.isFinite(entry.heardAt)
  );
}

export function pendingListens() {
  return safeGetList(PENDING_LISTENS_KEY).filter(isPendingListen);
}

function storePending(list) {
  safeSetJSON(PENDING_LISTENS_KEY, list);
}

function keepListen(listen) {
  const list = [...pendingListens(), listen];
  const dropped = list.splice(0, Math.max(0, list.length - MOST_PENDING_LISTENS));
  if (dropped.length > 0) {
    console.warn(`Dropped ${dropped.length} listens that could not be sent for too long`);
  }
  storePending(list);
  sendPendingListens();
}

function forget(entry) {
  storePending(pendingListens().filter((other) => other.playId !== entry.playId));
}

// What a reply means for the report: delivered (or refused for good) and
// forgotten, or kept to be sent again.
export function replyOutcome(status) {
  if (status >= 200 && status < 300) return 'delivered';
  if (status === 400 || status === 404) return 'refused';
  return 'kept'; // 401 (signed out meanwhile), 429, 5xx, the host's 502/504
}

let sending = false;
let retryTimer = 0;
let retryDelay = FIRST_RETRY_MS;

function scheduleRetry() {
  if (retryTimer) return;
  retryTimer = setTimeout(() => {
    retryTimer = 0;
    sendPendingListens();
  }, retryDelay);
  retryDelay = Math.min(retryDelay * 2, LONGEST_RETRY_MS);
}

// Sends the signed-in user's waiting reports, oldest first, stopping at the
// first that cannot be delivered now. Other users' reports wait for them.
export async function sendPendingListens() {
  if (sending) return;
  sending = true;
  try {
    for (;;) {
      const user = state.currentUser;
      if (!user) return;
      const now = Date.now();
      const waiting = pendingListens();
      const stale = waiting.filter((entry) => now - entry.heardAt > OLDEST_PENDING_MS);
      if (stale.length > 0) {
        console.warn(`Dropped ${stale.length} listens older than a year`);
        storePending(waiting.filter((entry) => !stale.includes(entry)));
      }
      const next = pendingListens().find((entry) => entry.user === user);
      if (!next) return;
      const secondsAgo = Math.max(0, Math.round((now - next.heardAt) / 1000));
      let status;
      try {
        const reply = await accountFetch(
          '/api/listens',
          jsonRequest('POST', { id: next.id, playId: next.playId, secondsAgo }),
          { askToLogIn: false },
        );
        status = reply.status;
      } catch (error) {
        console.warn('Could not report a listen; it will be sent later:', error.message);
        scheduleRetry();
        return;
      }
      const outcome = replyOutcome(status);
      if (outcome === 'kept') {
        console.warn(`The catalogue answered ${status} to a listen; it will be sent later`);
        scheduleRetry();
        return;
      }
      if (outcome === 'refused') console.warn(`The catalogue refused a listen (${status})`);
      forget(next);
      retryDelay = FIRST_RETRY_MS;
    }
  } finally {
    sending = false;
  }
}

onPlayerEvent('songchange', ({ id }) => beginPlay(String(id ?? '')));
onPlayerEvent('songtime', ({ id, time }) => followPosition(String(id ?? ''), Number(time)));
window.addEventListener('online', () => sendPendingListens());
window.addEventListener('accountchange', () => sendPendingListens());
