// Hooks for mobile app containers that host this same page: they drive the
// player through a few global functions and plug-ins, and may offer a newer
// build. The desktop host has none of these plug-ins, so here the hooks stay
// idle (getPlayerStatus still answers).
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { pauseMusic } from '../player/audio-core.js';
import { onAudioEvent } from '../player/audio-element.js';
import { persistCurrentSongState } from '../player/media-session.js';
import { changeTrack, playMusic } from '../queue/transport.js';

const plugins = () => globalThis.Capacitor?.Plugins || {};

// The element playing now (a gapless switch hands the page another one).
export function getNativeAudioElement() {
  return dom.audio || undefined;
}

export function mediaCommand(command) {
  const audio = getNativeAudioElement();
  switch (command) {
    case 'play':
      audio?.play()?.catch?.(() => {});
      break;
    case 'pause':
      audio?.pause();
      break;
    case 'next':
      changeTrack(1);
      break;
    case 'previous':
      changeTrack(-1);
      break;
    default:
      break;
  }
}

export function getPlayerStatus() {
  const audio = getNativeAudioElement();
  return {
    currentTime: audio ? Math.round((audio.currentTime || 0) * 1000) : 0,
    isPaused: audio ? audio.paused : true,
    title: state.currentSongTitle || 'Playing',
    artist: state.currentArtist || 'Orvel',
    album: 'Orvel',
    artwork: state.currentThumb || '',
    url: audio?.currentSrc || audio?.src || '',
  };
}

export function publishContainerHooks(scope = window) {
  scope.getNativeAudioElement = getNativeAudioElement;
  scope.median_audio_command = mediaCommand;
  scope.gonative_audio_command = mediaCommand;
  scope.median_library_ready = () => persistCurrentSongState();
  scope.getPlayerStatus = getPlayerStatus;
  // A cast sender framework calls this once it has loaded; the cast buttons look
  // for the framework itself when clicked, so there is nothing to record.
  scope.__onGCastApiAvailable = () => {};
}

// Once the page is ready: tell a container's audio bridge about play and pause,
// and follow its playback-status plug-in's events.
export function wireContainerPlayback() {
  const bridge = globalThis.NativeAudioBridge;
  if (bridge && typeof bridge.setState === 'function' && getNativeAudioElement()) {
    onAudioEvent('play', () => bridge.setState('playing'));
    onAudioEvent('pause', () => bridge.setState('paused'));
  }
  const status = plugins().PlaybackStatus;
  if (status && typeof status.addListener === 'function') {
    status.addListener('playMusic', () => playMusic());
    status.addListener('pauseMusic', () => pauseMusic());
    status.addListener('changeTrack', (event) => changeTrack(Number(event?.dir) || 0));
    status.addListener('iosSeek', (event) => {
      const seconds = Number(event?.time);
      if (dom.audio && Number.isFinite(seconds)) dom.audio.currentTime = seconds;
    });
  }
}

// Only web addresses are followed: a "javascript:" or other address from the
// answer is not.
function httpAddress(value) {
  try {
    const url = new URL(String(value ?? ''), window.location.href);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// The update offer of a container that reports its installed build.
export async function checkForUpdate() {
  const info = plugins().App;
  if (!info || typeof info.getInfo !== 'function') return;
  try {
    const installed = await info.getInfo();
    const build = Number.parseInt(installed?.build, 10);
    const installedCode = Number.isFinite(build) ? build : 0;
    const response = await fetch('/api/version');
    if (!response.ok) return;
    const version = await response.json();
    if (!(Number(version?.versionCode) > installedCode)) return;
    const apkUrl = httpAddress(version.apkUrl);
    if (!apkUrl) return;
    const modal = document.getElementById('updateModal');
    const text = document.getElementById('updateModalText');
    if (!modal || !text) return;
    text.textContent =
      `Version ${version.versionName} is now available (you have ${installed?.version ?? installedCode}). ` +
      'Tap below to download and install.';
    document.getElementById('updateModalBtn').onclick = () => {
      modal.style.display = 'none';
      const installer = plugins().AppUpdate;
      if (installer && typeof installer.downloadAndInstall === 'function')
        installer.downloadAndInstall({ url: apkUrl });
      else window.location.href = apkUrl;
    };
    document.getElementById('updateModalClose').onclick = () => {
      modal.style.display = 'none';
    };
    modal.style.display = 'flex';
  } catch {
    // no offer: the installed build stays
  }
}
