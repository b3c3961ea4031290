// The audio engine. It owns the page's audio element (`dom.audio`; at a gapless
// switch the element the next track stood by on takes its place, see
// ./standby.js) and starts every track on it (offline copy, DASH player,
// whole-file download, plain source, or the track standing by), keeps
// the now-playing fields of `state`, the play history and the recent artists,
// takes the accent colour from the artwork, and moves through the play queue,
// the playback context and the current list.
//
// Operations of other areas are reached through `callOperation` (./hooks.js):
// offline store (isOfflineDownloaded, playOfflineTrack, cleanupOfflineTemp),
// presence (stopPresenceTimer, installPresenceListeners, subscribeDashPresence,
// sendPresenceUpdate, clearDiscordPresence), now-playing persistence and media
// session (persistCurrentSongState, publishMediaSession with "start", "resume"
// or "pause"), lyrics (showLyricsLoading, loadLyricsForTrack), navigation (highlightActive) and the
// play queue (playFromQueue, syncSearchPlaybackIndexBySongId,
// persistPlaybackContext).
import { state, AUDIO_FORMATS } from '../state.js';
import { byId, dom, showText } from '../utils/dom.js';
import {
  asText,
  effectiveFormat,
  formatTime,
  isArabicText,
  loadScriptOnce,
  occurrenceAt,
  positionOfOccurrence,
  renderArtists,
  shuffleSongsCopy,
  thumbnailAddress,
  wrapIndex,
} from '../utils/helpers.js';
import { dashLibraryUrl } from '../config.js';
import { safeSetJSON, safeSetStorage } from '../utils/storage.js';
import { flashToast } from '../ui/toast.js';
import { callOperation, hasOperation } from './hooks.js';
import { applyAccentColor, getImageColors } from './imageTheme.js';
import { START_TIME_LIMIT_MS, failureText, startTransition } from './start-watch.js';
import { levelTrack } from './loudness.js';
import { handOverAudioElement } from './audio-element.js';
import { nextTrackToPreload } from './preload.js';
import {
  dropStandby,
  gaplessEnabled,
  measureStartDelay,
  retire,
  standBy,
  standbyState,
  stopEndWatch,
  takeStandby,
} from './standby.js';

export const HISTORY_LIMIT = 50;
export const ACCENT_STORAGE_KEY = 'orvel_song_accent';

// Small buffers keep the time from a click to sound short.
const DASH_BUFFER_SETTINGS = {
  streaming: { buffer: { bufferTimeAtTopQuality: 1.5, bufferTimeDefault: 2.0 } },
};

let dashPlayer = null;
let directDownload = null; // AbortController of the whole-file download in flight
let playRetry = null; // the one pending "play again on canplay" of playMusic
let presenceListenersInstalled = false;

// What the presence bridge shows for the track started last.
export const presenceTrack = { title: '', artist: '', thumb: '', id: '' };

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

export function isCurrentStart(generation) {
  return state.playGeneration === generation;
}

// ---- the DASH player ----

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
function makeDashPlayer(library, element, { autoPlay = true } = {}) {
  const player = library.MediaPlayer().create();
  const made = { player, library, broken: false };
  player.updateSettings(DASH_BUFFER_SETTINGS);
  player.initialize(element, undefined, autoPlay);
  player.on(library.MediaPlayer.events?.ERROR || 'error', (event) => {
    made.broken = true;
    if (dashPlayer === player) reportStartEvent('stream-error', event);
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

// ---- the next track standing by (./standby.js) ----

// The switch can be gapless while the user wants it and tracks stream as DASH
// (a standby made before a change of stream format is not used after it).
function gaplessPossible() {
  return gaplessEnabled() && !state.disableDash && streamUsesDash();
}

// Puts track `id` on the standby element when the switch to it can be gapless:
// a DASH stream, the library there, the track not kept offline (its stored copy
// plays then). Resolves true once it can start at once. The standby's player
// keeps the same small buffer as the page's, some 2 s of the track.
async function standByForNext(id, signal) {
  const library = dashLibrary();
  if (!gaplessPossible() || !library) return false;
  if (hasOperation('isOfflineDownloaded') && (await callOperation('isOfflineDownloaded', id)))
    return false;
  if (signal?.aborted) return false;
  const ready = standBy(id, streamAddress(id), {
    library,
    makePlayer: (element) => makeDashPlayer(library, element, { autoPlay: false }),
  });
  const standing = standbyState();
  if (standing) levelTrack(id, standing.element);
  return ready;
}

// What the next-track preload works with (see ./preload.js).
export const nextTrackLoaders = { streamAddress, standBy: standByForNext, dropStandby };

// Whether playSong runs for the end watch's switch (the track before plays out
// its last moment under the next one's start) rather than at the user's asking.
let handingOver = false;

// The standby deck becomes the page's: the element (with the page's listeners)
// and its DASH player. The deck that played becomes the standby's, stopped at
// once or, at the end watch's switch, once it has played out.
function adoptDeck(deck) {
  const before = { element: dom.audio, made: madePlayer };
  const hooks = endStartHooks;
  endStartHooks = null;
  if (typeof hooks === 'function') hooks();
  handOverAudioElement(deck.element);
  madePlayer = deck.made;
  dashPlayer = deck.made.player;
  before.made?.player.setAutoPlay(false);
  dashPlayer.setAutoPlay(true);
  retire(before, { playOut: handingOver });
  endStartHooks = callOperation('subscribeDashPresence', dashPlayer);
}

// The end watch's moment, a little before the playing track runs out: the
// standby starts, and the end-of-track rule runs at once. It picks the
// standing-by track unless the queue or context changed in the last moment;
// then playSong stops the standby again before it is heard.
export function handOverAtEnd() {
  const standing = standbyState();
  if (
    !standing?.ready ||
    standing.id !== asText(nextTrackToPreload()?.videoId) ||
    state.userPaused ||
    !gaplessPossible()
  )
    return;
  stopEndWatch();
  levelTrack(standing.id, standing.element, { sounding: true });
  const attempt = standing.element.play();
  attempt?.catch?.(() => {});
  measureStartDelay(standing.element);
  handingOver = true;
  try {
    handleTrackEnd();
  } finally {
    handingOver = false;
  }
}

// ---- the element ----

// A refused play (no gesture yet, load interrupted) is not an error: the
// element's "canplay" listener starts playback once it can.
function requestPlay() {
  const audio = dom.audio;
  let attempt;
  try {
    attempt = audio.play();
  } catch {
    return Promise.resolve(false);
  }
  if (attempt && typeof attempt.then === 'function')
    return attempt.then(
      () => true,
      () => false,
    );
  return Promise.resolve(true);
}

function cancelPlayRetry() {
  if (!playRetry) return;
  dom.audio.removeEventListener('canplay', playRetry);
  playRetry = null;
}

function setSource(address) {
  dom.audio.src = address;
  requestPlay();
}

function abortDirectDownload() {
  if (!directDownload) return;
  directDownload.abort();
  directDownload = null;
}

function show(element, visible) {
  if (element) element.style.display = visible ? 'flex' : 'none';
}

// The player bar's play and pause buttons (and, with `deck`, the small ones
// shown at narrow widths).
export function showTransportPlaying(playing, { deck = false } = {}) {
  const focused = globalThis.document?.activeElement;
  show(dom.playBtn, !playing);
  show(dom.pauseBtn, playing);
  if (deck) {
    show(dom.deckPlayBtn, !playing);
    show(dom.deckPauseBtn, playing);
  }
  // The button that takes the place of a focused one takes the focus too, so
  // that the keyboard stays on the transport after Play or Pause.
  for (const [play, pause] of [
    [dom.playBtn, dom.pauseBtn],
    [dom.deckPlayBtn, dom.deckPauseBtn],
  ]) {
    const [now, before] = playing ? [pause, play] : [play, pause];
    if (focused && focused === before && now?.style.display !== 'none') now?.focus?.();
  }
}

// ---- whether the start got going ----

let startPhase = 'idle';
let startTimer = 0;
let startProbe = null; // AbortController of the stream address check in flight

function clearStartTimer() {
  clearTimeout(startTimer);
  startTimer = 0;
  startProbe?.abort();
  startProbe = null;
}

function armStartTimer() {
  clearStartTimer();
  const generation = state.playGeneration;
  startTimer = setTimeout(() => {
    startTimer = 0;
    if (isCurrentStart(generation)) reportStartEvent('time-limit');
  }, START_TIME_LIMIT_MS);
}

// The start has not played for a while: is the stream address answering? A
// healthy answer keeps the start waiting; an error or no answer fails it.
async function probeStreamAddress() {
  const generation = state.playGeneration;
  const controller = new AbortController();
  startProbe = controller;
  let healthy = false;
  try {
    const response = await fetch(streamAddress(state.currentSongId), {
      cache: 'no-store',
      signal: controller.signal,
    });
    healthy = response.ok;
    response.body?.cancel().catch(() => {});
  } catch {
    if (controller.signal.aborted) return;
  }
  if (startProbe === controller) startProbe = null;
  if (isCurrentStart(generation)) reportStartEvent(healthy ? 'probe-ok' : 'probe-failed');
}

// The deck tells the truth: the failure in the status line (and, for a start the
// user asked for, a toast), the Play button back, the stream stopped.
function showStartFailure(event, { toast }) {
  const code = dom.audio.error ? dom.audio.error.code : 0;
  const text = failureText(event, code);
  resetDashPlayer();
  abortDirectDownload();
  state.userPaused = true;
  dom.audio.pause();
  dom.currentStatusEl.textContent = text;
  showTransportPlaying(false, { deck: true });
  document.title = 'Orvel';
  if (dom.fullPlayer?.classList.contains('open')) syncFullPlayer();
  if (toast) flashToast(text, 'error');
}

// Starts the track in the deck again from its start, as it was asked for.
function restartCurrentTrack() {
  const album = state.currentAlbum === 'Unknown' ? '' : state.currentAlbum;
  const duration = state.currentDuration === '0' ? '' : state.currentDuration;
  playSong(
    state.currentSongId,
    state.currentSongTitle,
    state.currentThumb,
    state.currentArtist,
    album,
    duration,
  );
}

// Moves the start along by `event` (see ./start-watch.js) and acts; answers the action.
export function reportStartEvent(event) {
  const { phase, action } = startTransition(startPhase, event);
  startPhase = phase;
  switch (action) {
    case 'watch':
      armStartTimer();
      break;
    case 'unwatch':
      clearStartTimer();
      break;
    case 'probe':
      probeStreamAddress();
      break;
    case 'fail':
    case 'fail-quietly':
      clearStartTimer();
      showStartFailure(event, { toast: action === 'fail' });
      break;
    case 'restart':
      restartCurrentTrack();
      break;
    default:
      break;
  }
  return action;
}

export function startFailed() {
  return startPhase === 'failed';
}

// True once the track in the deck has played since its start.
export function startPlayed() {
  return startPhase === 'playing';
}

// The element's "playing" and "error" (wired by the entry module). An error
// whose source has already been replaced by a newer load is not this track's.
export function handleElementPlaying() {
  reportStartEvent('playing');
}

export function handleElementError() {
  if (!dom.audio.error) return;
  reportStartEvent('element-error');
}

// ---- history, recent artists, accent ----

export function recordHistory(entry) {
  const history = Array.isArray(state.playHistory) ? state.playHistory : [];
  const next = [entry, ...history.filter((item) => asText(item?.videoId) !== entry.videoId)];
  state.playHistory = next.slice(0, HISTORY_LIMIT);
  safeSetJSON('orvel_play_history', state.playHistory);
}

export function recordRecentArtist(artist) {
  if (!(state.recentArtists instanceof Set)) state.recentArtists = new Set();
  state.recentArtists.add(asText(artist));
  safeSetJSON('orvel_recent_artists', [...state.recentArtists]);
}

// The address as a CSS url() value, for background images.
export function cssUrl(address) {
  return `url("${address.replace(/[\\"]/g, '\\$&').replace(/[\n\r\f]/g, '')}")`;
}

// The address the thumbnail shows, read back from its background image.
function shownArtworkAddress() {
  const match = /url\("((?:[^"\\]|\\.)*)"\)/.exec(dom.trackThumb?.style.backgroundImage || '');
  return match ? match[1].replace(/\\(.)/g, '$1') : '';
}

// ---- starting a track ----

function showTrackInDeck(title, thumb, artist) {
  const titleEl = dom.currentTitleEl;
  titleEl.textContent = title;
  titleEl.classList.toggle('arabicText', isArabicText(title));
  if (thumb) dom.trackThumb.style.backgroundImage = cssUrl(thumbnailAddress(thumb));
  renderArtists(dom.currentStatusEl, artist);
  const arabicArtist = isArabicText(artist);
  dom.currentStatusEl.classList.toggle('arabicText', arabicArtist);
  document.documentElement.classList.toggle('arabicText', arabicArtist);
  showTransportPlaying(true);
}

async function startDirectStream(id, generation) {
  const controller = new AbortController();
  directDownload = controller;
  try {
    const response = await fetch(streamAddress(id, { direct: true }), {
      signal: controller.signal,
    });
    if (!isCurrentStart(generation)) return;
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      flashToast('Direct stream unavailable, falling back', 'warning');
      setSource(streamAddress(id));
      return;
    }
    const bytes = await response.blob();
    // An overtaken start makes no address at all, so none can leak or land
    // on the element after the newer track's.
    if (!isCurrentStart(generation)) return;
    const blobUrl = URL.createObjectURL(bytes);
    state._dashBlobUrl = blobUrl;
    setSource(blobUrl);
  } catch (error) {
    if (!isCurrentStart(generation)) return;
    console.warn('direct stream failed:', error);
    flashToast('Direct stream failed, falling back', 'warning');
    setSource(streamAddress(id));
  } finally {
    if (directDownload === controller) directDownload = null;
  }
}

function startStream(id, generation) {
  if (state.disableDash) {
    resetDashPlayer();
    return startDirectStream(id, generation);
  }
  if (!streamUsesDash()) {
    startLoadedStream(id);
    return undefined;
  }
  return whenDashLibraryReady(() => {
    if (isCurrentStart(generation)) startLoadedStream(id);
  });
}

function startLoadedStream(id) {
  const player = streamUsesDash()
    ? startDashPlayer(streamAddress(id), (dash) => callOperation('subscribeDashPresence', dash))
    : null;
  if (!player) {
    resetDashPlayer();
    setSource(streamAddress(id));
  }
}

async function takeAccentFromArtwork(generation) {
  let color;
  try {
    color = await getImageColors(shownArtworkAddress());
  } catch {
    return isCurrentStart(generation); // no colour: the previous accent stays
  }
  if (!isCurrentStart(generation)) return false;
  applyAccentColor(color);
  safeSetStorage(ACCENT_STORAGE_KEY, color);
  return true;
}

// How long a start's side work waits at most for the element to play: a start
// that stalls, fails or is refused auto-play still gets its lyrics and controls.
export const SIDE_WORK_WAIT_MS = 1000;

let pendingStartWait = null; // ends the wait of the start before

// Resolves true at the element's first "playing" or "error" after a start, or
// after SIDE_WORK_WAIT_MS, whichever comes first; false when a newer start
// overtakes this one first.
function trackStarted(generation) {
  pendingStartWait?.();
  const audio = dom.audio;
  return new Promise((resolve) => {
    let timer = 0;
    const finish = (value) => {
      audio.removeEventListener('playing', onEvent);
      audio.removeEventListener('error', onEvent);
      clearTimeout(timer);
      if (pendingStartWait === end) pendingStartWait = null;
      resolve(value && isCurrentStart(generation));
    };
    const onEvent = () => finish(true);
    const end = () => finish(false);
    audio.addEventListener('playing', onEvent);
    audio.addEventListener('error', onEvent);
    timer = setTimeout(onEvent, SIDE_WORK_WAIT_MS);
    pendingStartWait = end;
  });
}

// Starts a catalogue track. Callers never wait for it; a start that a newer one
// overtakes stops at its next wait without touching the element.
export async function playSong(videoId, title, thumb, artist, album, duration) {
  const id = asText(videoId).trim();
  if (!id) {
    flashToast('Unable to play this song. Missing track id.', 'error');
    return;
  }
  state.playGeneration += 1;
  const generation = state.playGeneration;
  const isCurrent = () => isCurrentStart(generation);
  reportStartEvent('start');
  const titleText = asText(title);
  const thumbText = asText(thumb);
  const artistText = asText(artist);
  const durationValue = duration === undefined || duration === null ? '' : duration;

  cancelPlayRetry();
  abortDirectDownload();
  stopEndWatch();
  if (state.offlinePlaybackMode) callOperation('cleanupOfflineTemp');
  if (state._dashBlobUrl) {
    URL.revokeObjectURL(state._dashBlobUrl);
    state._dashBlobUrl = null;
  }
  // The track standing by starts at once: its element takes over, already loaded.
  const deck = gaplessPossible() ? takeStandby(id) : null;
  if (deck) adoptDeck(deck);
  else if (handingOver || !gaplessPossible()) dropStandby(); // started for a track the rule did not pick, or not wanted now

  recordHistory({
    videoId: id,
    title: titleText,
    thumb: thumbText,
    artist: artistText,
    duration: durationValue,
    playedAt: Date.now(),
  });

  state.currentSongId = id;
  state.currentSongTitle = titleText;
  state.currentArtist = artistText;
  state.currentThumb = thumbText;
  state.currentAlbum = asText(album) || 'Unknown';
  state.currentDuration = durationValue === '' ? '0' : durationValue;
  state.lastSavedSongSecond = -1;
  state.userPaused = false;
  levelTrack(id);
  window.dispatchEvent(new Event('songchange'));

  showTrackInDeck(titleText, thumbText, artistText);
  Object.assign(presenceTrack, { title: titleText, artist: artistText, thumb: thumbText, id });

  if (deck) {
    if (dom.audio.paused) requestPlay();
  } else if (hasOperation('isOfflineDownloaded')) {
    const downloaded = await callOperation('isOfflineDownloaded', id);
    if (!isCurrent()) return;
    if (downloaded) {
      // The offline store gets the check too, so that it never hands its copy
      // to the element after a newer start.
      const started = await callOperation('playOfflineTrack', id, isCurrent);
      if (!isCurrent()) return;
      if (started) {
        reportStartEvent('stop'); // the offline copy is on the element: no stream to watch
        return;
      }
    }
  }

  if (!deck) resetDashPlayer();
  callOperation('stopPresenceTimer');
  if (!presenceListenersInstalled && hasOperation('installPresenceListeners')) {
    presenceListenersInstalled = true;
    callOperation('installPresenceListeners');
  }

  const download = deck ? undefined : startStream(id, generation);
  if (download) {
    await download;
    if (!isCurrent()) return;
  }

  callOperation('persistCurrentSongState');
  callOperation('highlightActive');
  callOperation('showLyricsLoading', id);

  // The rest needs requests, decoding and layout that would compete with the
  // stream's set-up on the main thread, so it waits until the track plays.
  if (!(await trackStarted(generation))) return;
  callOperation('loadLyricsForTrack', id);
  callOperation('publishMediaSession', 'start');

  if (!(await takeAccentFromArtwork(generation))) return;
  recordRecentArtist(artistText);
}

// ---- resume, pause ----

// Play with no track in the deck starts the first track of the list on screen
// (as a click on its row would), or does nothing when there is none.
function playFirstOfCurrentList() {
  const list = Array.isArray(state.currentSearchList) ? state.currentSearchList : [];
  const first = list.find((song) => asText(song?.videoId).trim());
  if (!first) return;
  state.currentIndex = list.indexOf(first);
  if (Array.isArray(state.searchPlaybackQueue) && state.searchPlaybackQueue.length > 0) {
    callOperation('syncSearchPlaybackIndexByListPosition', list, state.currentIndex);
  }
  playEntry(first);
}

// Whether the media element is playing: present, not paused and not at its end.
export function isPlaying(audio) {
  return Boolean(audio) && !audio.paused && !audio.ended;
}

export function playMusic() {
  if (!state.currentSongId) {
    playFirstOfCurrentList();
    return;
  }
  // After a failed start, Play starts the same track again.
  if (reportStartEvent('play') === 'restart') return;
  const audio = dom.audio;
  state.userPaused = false;
  cancelPlayRetry();
  requestPlay().then((playing) => {
    if (playing || playRetry || state.userPaused) return;
    // One more try when the element can play, unless the user paused since.
    playRetry = () => {
      playRetry = null;
      if (!state.userPaused) requestPlay();
    };
    audio.addEventListener('canplay', playRetry, { once: true });
  });
  showTransportPlaying(true);
  callOperation('persistCurrentSongState');
  callOperation('sendPresenceUpdate', Math.floor(audio.currentTime || 0));
  callOperation('publishMediaSession', 'resume');
}

export function pauseMusic() {
  state.userPaused = true;
  cancelPlayRetry();
  dom.audio.pause();
  showTransportPlaying(false);
  if (dom.fullPlayer?.classList.contains('open')) syncFullPlayer();
  callOperation('persistCurrentSongState');
  callOperation('clearDiscordPresence');
  callOperation('publishMediaSession', 'pause');
}

// ---- next, previous, replay ----

function playEntry(entry) {
  playSong(entry.videoId, entry.title, entry.thumb, entry.channel, '', entry.duration);
  callOperation('highlightActive');
}

// `direction`: 1 next, -1 previous, 0 replay the current position.
export function changeTrack(direction) {
  const step = direction === 1 || direction === -1 ? direction : 0;

  if (step === 1 && Array.isArray(state.queue) && state.queue.length > 0) {
    callOperation('playFromQueue');
    return;
  }

  const context = state.searchPlaybackQueue;
  if (Array.isArray(context) && context.length > 0) {
    if (state.searchPlaybackIndex < 0)
      callOperation('syncSearchPlaybackIndexBySongId', state.currentSongId);
    let index = state.searchPlaybackIndex;
    index = index < 0 ? 0 : wrapIndex(index + step, context.length);
    state.searchPlaybackIndex = index;
    const entry = context[index];
    if (!entry) return;
    const list = Array.isArray(state.currentSearchList) ? state.currentSearchList : [];
    state.currentIndex = positionOfOccurrence(list, entry.videoId, occurrenceAt(context, index));
    callOperation('persistPlaybackContext');
    playEntry(entry);
    return;
  }

  const list = state.currentSearchList;
  if (!Array.isArray(list) || list.length === 0) return;
  let index = state.currentIndex;
  if (state.shuffleOn && step !== 0) {
    index += step;
    if (index < 0) {
      index = list.length - 1;
    } else if (index >= list.length) {
      list.splice(0, list.length, ...shuffleSongsCopy(list));
      index = 0;
    }
  } else {
    index = wrapIndex(index + step, list.length);
  }
  state.currentIndex = index;
  const entry = list[index];
  if (entry) playEntry(entry);
}

// The end-of-track rule, run by the element's "ended" listener. Repeat comes
// before the play queue.
export function handleTrackEnd() {
  if (state.offlinePlaybackMode) callOperation('cleanupOfflineTemp');
  if (state.repeatOn) changeTrack(0);
  else if (Array.isArray(state.queue) && state.queue.length > 0) callOperation('playFromQueue');
  else changeTrack(1);
}

// ---- the full player ----

export function syncFullPlayer() {
  const titleEl = dom.fpTitle;
  if (!titleEl) return;
  const audio = dom.audio;
  titleEl.textContent = state.currentSongTitle || 'Select a track';
  if (state.currentArtist) renderArtists(dom.fpArtist, state.currentArtist);
  else dom.fpArtist.textContent = 'No track playing';
  if (state.currentThumb) dom.fpThumb.src = state.currentThumb;
  else dom.fpThumb.removeAttribute('src');

  const playing = isPlaying(audio);
  show(byId('fpPlayIcon'), !playing);
  show(byId('fpPauseIcon'), playing);
  show(dom.deckPlayBtn, !playing);
  show(dom.deckPauseBtn, playing);
  dom.fpShuffle.classList.toggle('active', Boolean(state.shuffleOn));
  dom.fpRepeat.classList.toggle('active', Boolean(state.repeatOn));

  const duration = audio.duration;
  if (Number.isFinite(duration) && duration > 0) {
    dom.fpProgressFill.style.width = `${(audio.currentTime / duration) * 100}%`;
  }
  showText(dom.fpCurrentTime, formatTime(audio.currentTime));
  showText(dom.fpDuration, formatTime(duration));
}
