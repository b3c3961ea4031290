// The next track standing by: loaded and paused on a second audio element, so
// that it starts the moment the playing track ends and the switch leaves no gap
// (an element that has to fetch and open a stream first always leaves one).
//
// Two "decks" (an element with its DASH player) take turns: the page's element
// plays; the other holds the next track, or plays out the last moment of the
// track before, or is free. At a switch they change places (./audio-element.js
// moves the page's listeners), and the one that played becomes the standby.
//
// The end watch starts the standby a little before the playing track runs out,
// by as much as an element takes from play() to sound, so that one track's
// last sound meets the next one's first.
import { dom } from '../utils/dom.js';
import { safeGetStorage } from '../utils/storage.js';
import { makeStandbyElement } from './audio-element.js';

export const GAPLESS_KEY = 'orvel_gapless_switch';

// The element's HAVE_FUTURE_DATA: it can play on from where it stands.
const CAN_PLAY = 3;
// How close to the end of a track its time is watched with timers of its own
// (time updates come only every quarter second or so).
const END_WATCH_S = 1;
// Timers may run a few milliseconds late: the watch aims this much early and looks again.
const TIMER_SLACK_MS = 8;
// A start of the standby that does not sound within this long is not counted.
const SOUND_DELAY_LIMIT_S = 0.25;

// How long before the end the next track is started: at first a guess, then
// what the last switches took from play() to the first moving time.
const startDelay = { seconds: 0.02, samples: 0 };

let waiting = null; // { id, element, made, ready } the track standing by
let spare = null; // { element, made, release, loaded } the free deck, or the one playing out
let endTimer = 0;

// On unless the user switched it off.
export function gaplessEnabled() {
  return safeGetStorage(GAPLESS_KEY, null) !== 'false';
}

// Stops a deck's element and detaches its stream (once); it stays for the next track.
function quiet(deck) {
  deck.release?.();
  deck.release = null;
  if (!deck.loaded) return;
  deck.loaded = false;
  try {
    deck.element.pause();
    deck.made?.player.attachSource(null);
    if (deck.element.hasAttribute('src')) {
      // A track that played from a plain address (a whole file, a stored copy).
      deck.element.removeAttribute('src');
      deck.element.load();
    }
  } catch (error) {
    console.warn('standby player reset failed:', error);
    if (deck.made) deck.made.broken = true;
  }
}

// The free deck, made on first need; its player is made again when it broke or
// the DASH library is another. `makePlayer(element)` answers
// { player, library, broken }.
function freeDeck(library, makePlayer) {
  if (!spare) spare = { element: makeStandbyElement(), made: null, release: null, loaded: false };
  quiet(spare);
  if (!spare.made || spare.made.broken || spare.made.library !== library) {
    try {
      spare.made?.player.destroy();
    } catch (error) {
      console.warn('standby player destroy failed:', error);
    }
    spare.made = makePlayer(spare.element);
  }
  const deck = spare;
  spare = null;
  return deck;
}

// Resolves true once the element can play, false when its stream fails or the
// standby is dropped first.
function whenPlayable(entry) {
  const { element, made } = entry;
  return new Promise((resolve) => {
    const finish = (value) => {
      element.removeEventListener('canplay', onReady);
      element.removeEventListener('error', onFailure);
      clearInterval(poll);
      entry.cancel = null;
      resolve(value);
    };
    const onReady = () => finish(true);
    const onFailure = () => finish(false);
    // The DASH player's errors reach only its own listeners: its broken mark is looked at too.
    const poll = setInterval(() => {
      if (made.broken) finish(false);
      else if (element.readyState >= CAN_PLAY) finish(true);
    }, 100);
    element.addEventListener('canplay', onReady);
    element.addEventListener('error', onFailure);
    entry.cancel = () => finish(false);
  });
}

// Puts track `id` (its stream at `address`) on the standby deck, with a player
// of `library` made by `makePlayer(element)`. Resolves true once it can start
// at once, false when it cannot (stream failed, dropped).
export function standBy(id, address, { library, makePlayer }) {
  if (waiting?.id === id && !waiting.made.broken && waiting.made.library === library)
    return waiting.ready;
  dropStandby();
  const deck = freeDeck(library, makePlayer);
  const entry = { id, element: deck.element, made: deck.made, ready: null, cancel: null };
  entry.ready = whenPlayable(entry);
  waiting = entry;
  try {
    deck.made.player.setAutoPlay(false);
    deck.made.player.attachSource(address);
  } catch (error) {
    console.warn('standby start failed:', error);
    deck.made.broken = true;
  }
  return entry.ready;
}

// The track standing by, if any: its id and whether it can start at once.
export function standbyState() {
  if (!waiting) return null;
  const { element, made } = waiting;
  return {
    id: waiting.id,
    ready: !made.broken && !element.error && element.readyState >= CAN_PLAY,
    element,
  };
}

// Frees the standby deck (the next track changed, or the feature was switched off).
export function dropStandby() {
  const entry = waiting;
  waiting = null;
  if (!entry) return;
  entry.cancel?.();
  retire({ element: entry.element, made: entry.made });
}

// Hands the standing-by deck of track `id` over when it can start at once:
// answers { element, made } (the caller makes it the page's), or null.
export function takeStandby(id) {
  const now = standbyState();
  if (!now || now.id !== id || !now.ready) return null;
  const { element, made } = waiting;
  waiting = null;
  return { element, made };
}

// The deck that played (or stood by) becomes the free deck. With `playOut`, its
// element plays out the end of its track first (the next one began over it).
export function retire(deck, { playOut = false } = {}) {
  if (spare && spare.element !== deck.element) quiet(spare);
  const entry = { element: deck.element, made: deck.made, release: null, loaded: true };
  spare = entry;
  const { element } = entry;
  if (!playOut || element.paused) {
    quiet(entry);
    return;
  }
  const finish = () => {
    if (spare === entry) quiet(entry);
  };
  const left = Number.isFinite(element.duration)
    ? Math.max(0, element.duration - element.currentTime)
    : 0;
  const timer = setTimeout(finish, (left + 0.5) * 1000);
  element.addEventListener('ended', finish, { once: true });
  entry.release = () => {
    clearTimeout(timer);
    element.removeEventListener('ended', finish);
  };
}

// ---- the end watch ----

function timeLeft(audio) {
  const { duration, currentTime } = audio;
  return Number.isFinite(duration) && duration > 0 ? duration - currentTime : Infinity;
}

export function handOverLead() {
  return startDelay.seconds;
}

// At the page's element's time updates: once its track is near its end and a
// next track can start at once, its time is watched closely, and `handOver`
// runs when what is left equals the standby's start delay. A pause or a seek
// ends the watch; the next time update starts it again.
export function watchTrackEnd(handOver) {
  if (endTimer) return;
  const audio = dom.audio;
  if (!standbyState()?.ready || timeLeft(audio) > END_WATCH_S) return;
  const look = () => {
    endTimer = 0;
    if (audio !== dom.audio || audio.paused || audio.seeking || !standbyState()?.ready) return;
    const rest = timeLeft(audio) - startDelay.seconds;
    if (rest * 1000 <= TIMER_SLACK_MS / 2) {
      handOver();
      return;
    }
    endTimer = setTimeout(look, Math.min(250, Math.max(1, rest * 1000 - TIMER_SLACK_MS)));
  };
  look();
}

export function stopEndWatch() {
  clearTimeout(endTimer);
  endTimer = 0;
}

// Learns how long `element`, just started, takes until its time moves: the
// lead of the next switches (an average of the last few).
export function measureStartDelay(element) {
  const asked = performance.now();
  const from = element.currentTime;
  const look = () => {
    const waited = (performance.now() - asked) / 1000;
    if (waited > SOUND_DELAY_LIMIT_S || element.paused) return;
    const moved = element.currentTime - from;
    if (moved <= 0) {
      requestAnimationFrame(look);
      return;
    }
    // The time moved `moved` seconds since sound began: it began `waited - moved` after play().
    const delay = Math.max(0, waited - moved);
    startDelay.samples = Math.min(startDelay.samples + 1, 4);
    startDelay.seconds += (delay - startDelay.seconds) / startDelay.samples;
  };
  requestAnimationFrame(look);
}
