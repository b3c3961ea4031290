// Now-playing persistence and the system's media controls.
//
// The current-song cookie remembers the track and the second it stands at, so
// that the next start shows that track paused at the same place. It is written
// at every start, play and pause and about once per second while playing.
//
// The web view's Media Session shows the track in the system's media controls
// and routes their buttons to the engine. A mobile app container may bring its
// own plug-ins (published under Capacitor.Plugins); the desktop host has none.
import { currentSongCookieName } from '../config.js';
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { deleteCookie, getCookie, setCookie } from '../utils/cookies.js';
import {
  artistList,
  asText,
  formatTime,
  renderArtists,
  thumbnailAddress,
} from '../utils/helpers.js';
import { pauseMusic, presenceTrack } from './audio-core.js';
import { cssUrl, showTransportPlaying } from './deck-view.js';
import {
  startDashPlayer,
  streamAddress,
  streamUsesDash,
  whenDashLibraryReady,
} from './dash-player.js';
import { changeTrack, playMusic } from '../queue/transport.js';
import { onPlayerEvent } from './player-events.js';
import { installPresenceListeners } from './presence.js';
import { markStartSettled, seekQuietly } from './desktop-controls.js';
import { levelTrack } from './loudness.js';
import { loadLyricsForTrack } from './lyrics-view.js';
import { setLastSavedSecond, setNowPlaying, setUserPaused } from './now-playing.js';

const ARTWORK_SIZES = ['96x96', '256x256', '512x512'];

// Set while a restored track waits for its metadata: until it has been moved to
// the saved second, the element's position (0) must not replace the saved one.
let pendingRestore = null; // { generation }

function finiteOrZero(value) {
  return Number.isFinite(value) ? value : 0;
}

function containerPlugin(name) {
  return globalThis.Capacitor?.Plugins?.[name] || null;
}

function restoreIsPending() {
  return pendingRestore !== null && pendingRestore.generation === state.playGeneration;
}

// ---- the current-song cookie ----

// The cookie's record for the current track and the element's position.
export function currentSongRecord(audio = dom.audio) {
  return {
    videoId: state.currentSongId,
    title: asText(state.currentSongTitle),
    artist: asText(state.currentArtist) || 'Unknown Artist',
    thumb: asText(state.currentThumb),
    timestamp: finiteOrZero(audio ? audio.currentTime : 0),
    duration: finiteOrZero(audio ? audio.duration : 0),
  };
}

export function persistCurrentSongState() {
  if (!state.currentSongId) {
    deleteCookie(currentSongCookieName);
    return;
  }
  if (restoreIsPending()) return;
  const audio = dom.audio;
  const record = currentSongRecord(audio);
  const second = Math.floor(record.timestamp);
  if (second === state.lastSavedSongSecond && record.duration !== 0) return;
  setLastSavedSecond(second);
  setCookie(currentSongCookieName, JSON.stringify(record));
  handStateToContainer(record, audio ? !audio.paused : false);
}

function handStateToContainer(record, playing) {
  const bridge = containerPlugin('AudioBridge');
  if (!bridge || typeof bridge.updateNowPlaying !== 'function') return;
  try {
    bridge.updateNowPlaying({
      title: record.title,
      artist: record.artist,
      artwork: record.thumb,
      playing,
      position: record.timestamp,
    });
  } catch {
    // the container's own controls simply lag behind
  }
}

// ---- restoring the last track at start-up ----

function drawDeckTimes(seconds, duration) {
  dom.currentTimeEl.textContent = formatTime(seconds);
  dom.durationEl.textContent = formatTime(duration);
  const share = duration > 0 ? Math.min(100, Math.max(0, (seconds / duration) * 100)) : 0;
  dom.miniBarFill.style.width = `${share}%`;
}

function showRestoredTrack(saved) {
  dom.currentTitleEl.textContent = state.currentSongTitle;
  renderArtists(dom.currentStatusEl, state.currentArtist);
  drawDeckTimes(saved.timestamp, saved.duration);
  dom.trackThumb.style.backgroundImage = state.currentThumb
    ? cssUrl(thumbnailAddress(state.currentThumb))
    : '';
  setUserPaused(true);
  showTransportPlaying(false, { deck: true });
}

// Once the track's metadata is in: stand at the saved second, paused. A start of
// another track in the meantime owns the element, and a play pressed in the
// meantime is the user's wish, so neither is undone.
function settleRestoredTrack(audio, target, savedDuration, generation) {
  audio.addEventListener(
    'loadedmetadata',
    () => {
      if (state.playGeneration !== generation) return;
      pendingRestore = null;
      const duration = audio.duration;
      const knownDuration = Number.isFinite(duration) && duration > 0;
      seekQuietly(audio, knownDuration && target > duration ? duration : target);
      markStartSettled();
      drawDeckTimes(audio.currentTime, knownDuration ? duration : savedDuration);
      if (state.userPaused) audio.pause();
      holdRestoredTrackPaused(audio, audio.currentTime, generation);
      persistCurrentSongState();
      publishPosition();
      // From here on, pressing play on the restored track keeps the activity
      // current. Not earlier: the loading player plays for a moment by itself.
      installPresenceListeners();
    },
    { once: true },
  );
}

// The DASH player's own auto-play can start the element after its metadata,
// where the web view lets media start without a gesture (the desktop window):
// until the user presses play, the restored track stays paused at its second.
function holdRestoredTrackPaused(audio, second, generation) {
  const hold = () => {
    if (state.playGeneration !== generation || !state.userPaused) {
      audio.removeEventListener('playing', hold);
      return;
    }
    audio.pause();
    seekQuietly(audio, second);
  };
  audio.addEventListener('playing', hold);
}

// The DASH library loads on first need: a start of another track while it
// loads owns the element, and the restore then sets nothing.
function loadRestoredTrack(id, generation) {
  const load = () => {
    if (state.playGeneration !== generation) return;
    if (streamUsesDash() && startDashPlayer(streamAddress(id))) return;
    dom.audio.src = streamAddress(id, { direct: true });
  };
  if (!streamUsesDash()) {
    load();
    return;
  }
  whenDashLibraryReady(load)?.catch((error) => {
    console.warn('could not restore the last track:', error);
    pendingRestore = null;
    deleteCookie(currentSongCookieName);
  });
}

export function restoreCurrentSongFromCookie() {
  const text = getCookie(currentSongCookieName);
  if (!text) return;
  try {
    const saved = JSON.parse(text);
    const id = asText(saved?.videoId).trim();
    if (!id) {
      deleteCookie(currentSongCookieName);
      return;
    }
    const timestamp = Math.max(0, finiteOrZero(Number(saved.timestamp)));
    const duration = Math.max(0, finiteOrZero(Number(saved.duration)));
    setNowPlaying({
      id,
      title: asText(saved.title) || 'Unknown',
      artist: asText(saved.artist),
      thumb: asText(saved.thumb),
    });
    Object.assign(presenceTrack, {
      title: state.currentSongTitle,
      artist: state.currentArtist,
      thumb: state.currentThumb,
      id,
    });
    levelTrack(id);
    showRestoredTrack({ timestamp, duration });

    const audio = dom.audio;
    const generation = state.playGeneration;
    pendingRestore = { generation };
    settleRestoredTrack(audio, timestamp, duration, generation);
    loadRestoredTrack(id, generation);
    loadLyricsForTrack(id);
    // The restored track is paused: the desktop's controls show it, ready to
    // play, while Discord shows no activity until it plays.
    publishRestoredTrack(timestamp, duration);
  } catch (error) {
    console.warn('could not restore the last track:', error);
    pendingRestore = null;
    deleteCookie(currentSongCookieName);
  }
}

// ---- the system's media controls ----

function seekFromMediaControls(details) {
  const audio = dom.audio;
  const target = Number(details?.seekTime);
  if (!Number.isFinite(target)) return;
  const duration = audio.duration;
  audio.currentTime = Math.max(0, Number.isFinite(duration) ? Math.min(target, duration) : target);
}

const commonHandlers = {
  play: () => playMusic(),
  pause: () => pauseMusic(),
  nexttrack: () => changeTrack(1),
  previoustrack: () => changeTrack(-1),
  // Seeking keeps working after a resume or a pause: the system's seek bar is
  // shown throughout, and a bar that silently stops responding is a fault.
  seekto: seekFromMediaControls,
};
// Stop: paused at 0:00, and the controls show the player stopped.
function stopFromMediaControls() {
  pauseMusic();
  const audio = dom.audio;
  seekQuietly(audio, 0);
  const session = globalThis.navigator?.mediaSession;
  if (session) {
    session.playbackState = 'none';
    publishPosition(session, audio);
  }
  persistCurrentSongState();
}

const mediaControlHandlers = { ...commonHandlers, stop: stopFromMediaControls };

function setHandlers(session, handlers) {
  for (const [action, handler] of Object.entries(handlers)) {
    try {
      session.setActionHandler(action, handler);
    } catch {
      // an action this web view does not know
    }
  }
}

// The entry of the queue the current track is: its place in the playback
// context or the list it was started from, else the track alone. The same at
// every pause and resume, so the desktop's controls keep calling it one track.
export function queueEntryName(s = state) {
  const id = asText(s.currentSongId);
  const context = Array.isArray(s.searchPlaybackQueue) ? s.searchPlaybackQueue : [];
  if (asText(context[s.searchPlaybackIndex]?.videoId) === id)
    return `context-${s.searchPlaybackIndex}-${id}`;
  const list = Array.isArray(s.currentSearchList) ? s.currentSearchList : [];
  if (asText(list[s.currentIndex]?.videoId) === id) return `list-${s.currentIndex}-${id}`;
  return `track-${id}`;
}

function setMetadata(session, title, artist) {
  const MediaMetadataType = globalThis.MediaMetadata;
  if (typeof MediaMetadataType !== 'function') return;
  const src = state.currentThumb || 'icon.png';
  const fields = {
    title,
    artist,
    album: state.currentAlbum && state.currentAlbum !== 'Unknown' ? asText(state.currentAlbum) : '',
    artwork: ARTWORK_SIZES.map((sizes) => ({ src, sizes, type: 'image/jpeg' })),
    // Read by the desktop host's media controls; a browser's session ignores them.
    artists: artistList(asText(state.currentArtist)),
    entry: queueEntryName(),
  };
  session.metadata = new MediaMetadataType(fields);
}

// The restored track as paused at its second, with the handlers a resumed one
// has, so that the desktop's play key continues it.
function publishRestoredTrack(seconds, savedDuration) {
  const session = globalThis.navigator?.mediaSession;
  if (!session) return;
  setMetadata(
    session,
    asText(state.currentSongTitle) || 'Unknown Title',
    asText(state.currentArtist) || 'Unknown Artist',
  );
  session.playbackState = 'paused';
  try {
    session.setPositionState({
      duration: Math.max(savedDuration, seconds),
      playbackRate: 1,
      position: seconds,
    });
  } catch {
    // a position the web view refuses changes nothing on the page
  }
  setHandlers(session, mediaControlHandlers);
}

// The element's position as the media controls take it.
export function publishPosition(session = globalThis.navigator?.mediaSession, audio = dom.audio) {
  if (!session || typeof session.setPositionState !== 'function') return;
  const duration = Number.isFinite(audio.duration) ? audio.duration : 0;
  const position = Math.min(Math.max(0, finiteOrZero(audio.currentTime)), duration);
  try {
    session.setPositionState({ duration, playbackRate: audio.playbackRate || 1, position });
  } catch {
    // a position the web view refuses changes nothing on the page
  }
}

function tellContainerPlaying() {
  const status = containerPlugin('PlaybackStatus');
  if (!status || typeof status.update !== 'function') return;
  try {
    status.update({
      state: 'playing',
      position: finiteOrZero(dom.audio.currentTime),
      title: asText(state.currentSongTitle),
      artist: asText(state.currentArtist),
      album: asText(state.currentAlbum),
      artwork: asText(state.currentThumb),
    });
  } catch {
    // the container shows what it showed
  }
}

// `moment`: "start" (a streamed start), "resume" or "pause".
export function publishMediaSession(moment) {
  if (moment === 'start') tellContainerPlaying();
  const session = globalThis.navigator?.mediaSession;
  if (!session) return;
  if (moment === 'start') {
    setMetadata(session, asText(state.currentSongTitle), asText(state.currentArtist));
  } else if (moment === 'resume') {
    setMetadata(
      session,
      asText(state.currentSongTitle) || 'Unknown Title',
      asText(state.currentArtist) || 'Unknown Artist',
    );
  }
  session.playbackState = moment === 'pause' ? 'paused' : 'playing';
  publishPosition(session);
  setHandlers(session, mediaControlHandlers);
}

// ---- a mobile container's media controls ----

const containerActions = {
  play: () => playMusic(),
  pause: () => pauseMusic(),
  nexttrack: () => changeTrack(1),
  previoustrack: () => changeTrack(-1),
  stop: () => pauseMusic(),
};

function registerContainerActions() {
  const plugin = containerPlugin('MediaSession');
  if (!plugin || typeof plugin.setActionHandler !== 'function') return false;
  try {
    for (const [action, handler] of Object.entries(containerActions))
      plugin.setActionHandler({ action }, handler);
    return true;
  } catch {
    return false;
  }
}

// The container publishes its plug-in some time after the page starts, so the
// registration is tried every `intervalMs` until it works or `maxAttempts` ran.
export function setupMediaActionsWithRetry(maxAttempts = 50, intervalMs = 100) {
  const attempt = (number) => {
    if (registerContainerActions() || number >= maxAttempts) return;
    setTimeout(() => attempt(number + 1), intervalMs);
  };
  attempt(1);
}

// The engine's moments: the current-song cookie follows the track and its
// position, the system's media controls its state.
onPlayerEvent('songload', () => persistCurrentSongState());
onPlayerEvent('songplay', ({ resumed }) => {
  if (resumed) persistCurrentSongState();
  publishMediaSession(resumed ? 'resume' : 'start');
});
onPlayerEvent('songpause', () => {
  persistCurrentSongState();
  publishMediaSession('pause');
});
onPlayerEvent('songtime', () => persistCurrentSongState());
