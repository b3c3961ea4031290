// The page's one DASH player on the audio element: the library loaded on first
// need, the player made once (while the page is idle) and handed each streamed
// track in turn, replaced after an error; and the stream address of a track in
// the format the settings choose.
import { state, AUDIO_FORMATS } from '../state.js';
import { dom } from '../utils/dom.js';
import { loadScriptOnce } from '../utils/helpers.js';
import { effectiveFormat } from '../settings/audio-format.js';
import { dashLibraryUrl } from '../config.js';

// Small buffers keep the time from a click to sound short.
const DASH_BUFFER_SETTINGS = {
  streaming: { buffer: { bufferTimeAtTopQuality: 1.5, bufferTimeDefault: 2.0 } },
};

let dashPlayer = null;

// The stream format the settings choose (the data saver's when it is on). The
// catalogue serves DASH segments for FLAC only; every other format streams as
// one file that the audio element reads with range requests.
export function streamFormat() {
  const format = effectiveFormat();
  return format === 'data_saver' || AUDIO_FORMATS.includes(format) ? format : 'flac';
}

export function streamUsesDash() {
  return streamFormat() === 'flac';
}

export function streamAddress(id, { direct = false } = {}) {
  return `/stream?id=${encodeURIComponent(id)}&format=${streamFormat()}${direct ? '&direct=1' : ''}`;
}

// The page keeps one DASH player on its element and hands it each streamed track in turn:
// making and initialising a player costs tens of milliseconds of a cold page's
// main thread, so it is done once, while the page is idle, instead of at a start.
let madePlayer = null; // { player, library, broken }
let endStartHooks = null; // what the current start's `prepare` asked to run when it ends

function dashLibrary() {
  const library = globalThis.dashjs;
  return library && typeof library.MediaPlayer === 'function' ? library : null;
}

export function getDashPlayer() {
  return dashPlayer;
}

// The engine hears of the page's player failing (set once, at its evaluation).
let streamErrorListener = null;

/** @param {(event: unknown) => void} listener */
export function onStreamError(listener) {
  streamErrorListener = listener;
}

function dropMadePlayer() {
  const made = madePlayer;
  madePlayer = null;
  if (!made) return;
  try {
    made.player.destroy();
  } catch (error) {
    console.warn('DASH player destroy failed:', error);
  }
}

// A DASH player on `element`. With `autoPlay`, a stream it is handed starts by
// itself; the standby's player only loads until it is started.
export function makeDashPlayer(library, element, { autoPlay = true } = {}) {
  const player = library.MediaPlayer().create();
  const made = { player, library, broken: false };
  player.updateSettings(DASH_BUFFER_SETTINGS);
  player.initialize(element, undefined, autoPlay);
  player.on(library.MediaPlayer.events?.ERROR || 'error', (event) => {
    made.broken = true;
    if (dashPlayer === player) streamErrorListener?.(event);
  });
  return made;
}

// The page's DASH player, made on first use; null when the library is not
// loaded. A player that reported an error is replaced by a new one, so that no
// state of a failed track reaches the next.
export function preparedDashPlayer() {
  const library = dashLibrary();
  if (madePlayer && (madePlayer.broken || madePlayer.library !== library)) dropMadePlayer();
  if (!library) return null;
  if (!madePlayer) madePlayer = makeDashPlayer(library, dom.audio);
  return madePlayer.player;
}

// The library is a large script: it is loaded when a stream first needs it, or
// as soon as the user first reaches for the page, never with the page itself.
// Resolves true when the library is there.
export async function loadDashLibrary() {
  if (dashLibrary()) return true;
  await loadScriptOnce(dashLibraryUrl);
  return Boolean(dashLibrary());
}

// Runs `run` at once when the library is there, else once it has loaded or
// failed to; gives back that wait, or undefined when there was none.
export function whenDashLibraryReady(run) {
  if (dashLibrary()) {
    run();
    return undefined;
  }
  return loadDashLibrary().then(() => run());
}

// Makes the player once the page has nothing else to do.
function prepareDashPlayerWhenIdle() {
  if (typeof globalThis.requestIdleCallback !== 'function') return;
  globalThis.requestIdleCallback(
    () => {
      try {
        preparedDashPlayer();
      } catch (error) {
        console.warn('DASH player set-up failed:', error);
      }
    },
    { timeout: 2000 },
  );
}

// A first pointer press or key press usually comes a moment before a first
// track: loading the library and making the player then keeps that start quick.
function warmUpDashOnFirstInput() {
  const warm = () => {
    for (const type of ['pointerdown', 'keydown']) document.removeEventListener(type, warm, true);
    if (!streamUsesDash() || state.disableDash) return;
    loadDashLibrary().then((loaded) => {
      if (loaded) prepareDashPlayerWhenIdle();
    });
  };
  for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, warm, true);
}
warmUpDashOnFirstInput();

// Stops the DASH player feeding the element and detaches its stream; the
// player stays for the next streamed track.
export function resetDashPlayer() {
  const player = dashPlayer;
  dashPlayer = null;
  if (!player) return;
  const hooks = endStartHooks;
  endStartHooks = null;
  if (typeof hooks === 'function') hooks();
  try {
    player.attachSource(null);
  } catch (error) {
    console.warn('DASH player reset failed:', error);
    if (madePlayer?.player === player) madePlayer.broken = true;
  }
}

// Plays `address` on the audio element with the page's DASH player; null when
// the library is not loaded. `prepare` runs on the player before it starts
// loading; a function it returns runs when this track's stream is detached.
export function startDashPlayer(address, prepare) {
  resetDashPlayer();
  const player = preparedDashPlayer();
  if (!player) return null;
  dashPlayer = player;
  if (prepare) endStartHooks = prepare(player);
  player.attachSource(address);
  return player;
}

// The standby deck's player becomes the page's (see ./standby.js): answers the
// player that fed the element before, so that it can be retired.
export function adoptDashPlayer(made) {
  const before = madePlayer;
  const hooks = endStartHooks;
  endStartHooks = null;
  if (typeof hooks === 'function') hooks();
  madePlayer = made;
  dashPlayer = made.player;
  before?.player.setAutoPlay(false);
  dashPlayer.setAutoPlay(true);
  return before;
}

// What runs when the current stream is detached (set by the start that attached it).
export function setStreamDetachHooks(hooks) {
  endStartHooks = hooks;
}

export function dashLibraryLoaded() {
  return dashLibrary();
}
