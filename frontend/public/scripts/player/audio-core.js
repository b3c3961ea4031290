// The audio engine. It owns the page's audio element (`dom.audio`; at a gapless
// switch the element the next track stood by on takes its place, see
// ./standby.js) and starts every track on it (offline copy, DASH player,
// whole-file download, plain source, or the track standing by), keeps
// the now-playing fields of `state`, the play history and the recent artists,
// and takes the accent colour from the artwork.
//
// It calls no area above it: it raises the player's page events
// (./player-events.js), which the play queue, lyrics, presence, the media
// session, navigation and the lists listen to.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { asText } from '../utils/helpers.js';
import { safeSetJSON, safeSetStorage } from '../utils/storage.js';
import { flashToast } from '../ui/toast.js';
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
import {
  adoptDashPlayer,
  dashLibraryLoaded,
  makeDashPlayer,
  onStreamError,
  resetDashPlayer,
  setStreamDetachHooks,
  startDashPlayer,
  streamAddress,
  streamUsesDash,
  whenDashLibraryReady,
} from './dash-player.js';
import {
  clearDeckPosition,
  showDeckLoading,
  showStartInDeck,
  shownArtworkAddress,
  showTrackInDeck,
  showTransportPlaying,
  syncFullPlayer,
} from './deck-view.js';
import { clearDiscordPresence } from '../utils/discord.js';
import { cleanupOfflineTemp, isOfflineDownloaded, playOfflineTrack } from './offline-playback.js';
import {
  raiseSongChange,
  raiseSongEnd,
  raiseSongLoad,
  raiseSongPause,
  raiseSongPlay,
  raiseStreamAttach,
} from './player-events.js';
import { beginStart, setLastSavedSecond, setNowPlaying, setUserPaused } from './now-playing.js';

export const HISTORY_LIMIT = 50;
export const ACCENT_STORAGE_KEY = 'orvel_song_accent';

let directDownload = null; // AbortController of the whole-file download in flight
let playRetry = null; // the one pending "play again on canplay" of resumeMusic
let halted = false; // the page is reloading: nothing starts or resumes any more

// What the presence bridge shows for the track started last.
export const presenceTrack = { title: '', artist: '', thumb: '', id: '' };

export function isCurrentStart(generation) {
  return state.playGeneration === generation;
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
  const library = dashLibraryLoaded();
  if (!gaplessPossible() || !library) return false;
  if (isOfflineDownloaded(id)) return false;
  if (signal?.aborted) return false;
  const ready = standBy(id, streamAddress(id), {
    library,
    makePlayer: (element) => makeDashPlayer(library, element, { autoPlay: false }),
  });
  const standing = standbyState();
  if (standing) levelTrack(id, standing.element);
  return ready;
}

// The address a start of track `id` reads: the DASH manifest, or the whole
// file when DASH is off or the format is not streamed as DASH.
export function startAddress(id) {
  return streamAddress(id, { direct: state.disableDash || !streamUsesDash() });
}

// What the next-track preload works with (see ./preload.js).
export const nextTrackLoaders = {
  streamAddress: startAddress,
  standBy: standByForNext,
  dropStandby,
};

// Whether playSong runs for the end watch's switch (the track before plays out
// its last moment under the next one's start) rather than at the user's asking.
let handingOver = false;

// The standby deck becomes the page's: the element (with the page's listeners)
// and its DASH player. The deck that played becomes the standby's, stopped at
// once or, at the end watch's switch, once it has played out.
function adoptDeck(deck) {
  const element = dom.audio;
  const made = adoptDashPlayer(deck.made);
  handOverAudioElement(deck.element);
  retire({ element, made }, { playOut: handingOver });
  setStreamDetachHooks(raiseStreamAttach(deck.made.player));
}

// The end watch's moment, a little before the playing track runs out: the
// standby starts, and the end-of-track rule runs at once. It picks the
// standing-by track unless the queue or context changed in the last moment;
// then playSong stops the standby again before it is heard.
export function handOverAtEnd() {
  const standing = standbyState();
  if (
    halted ||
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
    raiseSongEnd(state.currentSongId);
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
  setUserPaused(true);
  dom.audio.pause();
  dom.currentStatusEl.textContent = text;
  showTransportPlaying(false, { deck: true });
  clearDeckPosition();
  clearDiscordPresence(); // the track before is not playing either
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
  showDeckLoading(false);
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

// ---- starting a track ----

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
      setSource(streamAddress(id, { direct: true }));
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
    setSource(streamAddress(id, { direct: true }));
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
  const player = streamUsesDash() ? startDashPlayer(streamAddress(id), raiseStreamAttach) : null;
  if (!player) {
    resetDashPlayer();
    setSource(streamAddress(id, { direct: true }));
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
  if (halted) return;
  const id = asText(videoId).trim();
  if (!id) {
    flashToast('Unable to play this song. Missing track id.', 'error');
    return;
  }
  const generation = beginStart();
  const isCurrent = () => isCurrentStart(generation);
  reportStartEvent('start');
  const titleText = asText(title);
  const thumbText = asText(thumb);
  const artistText = asText(artist);
  const durationValue = duration === undefined || duration === null ? '' : duration;

  cancelPlayRetry();
  abortDirectDownload();
  stopEndWatch();
  if (state.offlinePlaybackMode) cleanupOfflineTemp();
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

  setNowPlaying({
    id,
    title: titleText,
    artist: artistText,
    thumb: thumbText,
    album: asText(album) || 'Unknown',
    duration: durationValue === '' ? '0' : durationValue,
  });
  setLastSavedSecond(-1);
  setUserPaused(false);
  levelTrack(id);
  showTrackInDeck(titleText, thumbText, artistText);
  showStartInDeck(thumbText, durationValue, { loading: !deck });
  Object.assign(presenceTrack, {
    title: titleText,
    artist: artistText,
    thumb: thumbText,
    id,
  });
  raiseSongChange(id);

  if (deck) {
    if (dom.audio.paused) requestPlay();
  } else {
    const downloaded = await isOfflineDownloaded(id);
    if (!isCurrent()) return;
    if (downloaded) {
      // The offline copy gets the check too, so that it never reaches the
      // element after a newer start.
      const started = await playOfflineTrack(id, isCurrent);
      if (!isCurrent()) return;
      if (started) {
        reportStartEvent('stop'); // the offline copy is on the element: no stream to watch
        return;
      }
    }
  }

  if (!deck) resetDashPlayer();

  const download = deck ? undefined : startStream(id, generation);
  if (download) {
    await download;
    if (!isCurrent()) return;
  }

  raiseSongLoad(id);

  // The rest needs requests, decoding and layout that would compete with the
  // stream's set-up on the main thread, so it waits until the track plays.
  if (!(await trackStarted(generation))) return;
  raiseSongPlay(id, { resumed: false });

  if (!(await takeAccentFromArtwork(generation))) return;
  recordRecentArtist(artistText);
}

// ---- resume, pause ----

// Resumes the track in the deck (../queue/transport.js decides what Play does
// with no track there).
export function resumeMusic() {
  if (halted) return;
  // After a failed start, Play starts the same track again.
  if (reportStartEvent('play') === 'restart') return;
  const audio = dom.audio;
  setUserPaused(false);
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
  raiseSongPlay(state.currentSongId, { resumed: true });
}

export function pauseMusic() {
  setUserPaused(true);
  cancelPlayRetry();
  dom.audio.pause();
  showTransportPlaying(false);
  if (dom.fullPlayer?.classList.contains('open')) syncFullPlayer();
  raiseSongPause(state.currentSongId);
}

// The page is about to reload (a reset): the track stops where it is, a start
// in flight is dropped, and neither the end of the track nor a control starts
// anything on this page again.
export function haltPlayback() {
  halted = true;
  beginStart(); // overtakes a start in flight
  clearStartTimer();
  cancelPlayRetry();
  abortDirectDownload();
  stopEndWatch();
  dropStandby();
  resetDashPlayer();
  setUserPaused(true);
  dom.audio.pause();
  showTransportPlaying(false, { deck: true });
}

// The stream of the page's player failed (see ./dash-player.js).
onStreamError(() => reportStartEvent('stream-error'));
