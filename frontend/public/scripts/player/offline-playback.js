// Playing the stored copy of a downloaded track without the network: reading
// its bytes (from the app container's storage plug-in or the offline database),
// handing them to the audio element, and letting go of them again.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { getOfflinePlugin, renderArtists } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { dbGet } from '../library/offline-db.js';
import { offlineFileName, offlineMediaType } from '../library/offline-data.js';
import { resetDashPlayer } from './dash-player.js';
import { cssUrl, showTransportPlaying } from './deck-view.js';
import { setNowPlaying, setUserPaused } from './now-playing.js';

/** @param {string} videoId */
export function isOfflineDownloaded(videoId) {
  return state.downloadedIds instanceof Set && state.downloadedIds.has(String(videoId ?? ''));
}

function base64ToBytes(text) {
  const binary = atob(String(text));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function readStoredBytes(track) {
  const filename = track.filename || offlineFileName(track.videoId);
  const plugin = getOfflinePlugin();
  if (plugin && typeof plugin.readFile === 'function') {
    try {
      const file = await plugin.readFile({ filename });
      return base64ToBytes(file?.data ?? '');
    } catch (error) {
      console.warn('Offline file read failed:', error);
      flashToast('Failed to read offline file', 'error');
      return null;
    }
  }
  const file = await dbGet('files', filename);
  if (!file || file.data === undefined || file.data === null) {
    flashToast('Offline file not found', 'error');
    return null;
  }
  return typeof file.data === 'string' ? base64ToBytes(file.data) : file.data;
}

const RETRIED_PLAY_ERRORS = ['AbortError', 'NotSupportedError', 'NotAllowedError'];
const SECOND_PLAY_RETRY_MS = 600;

function startStoredPlayback(audio) {
  const attempt = () => Promise.resolve().then(() => audio.play());
  attempt().catch((error) => {
    if (!RETRIED_PLAY_ERRORS.includes(error?.name)) return;
    audio.addEventListener(
      'canplay',
      () => {
        attempt().catch(() => {});
      },
      { once: true },
    );
    setTimeout(() => {
      if (audio.paused && !state.userPaused) attempt().catch(() => {});
    }, SECOND_PLAY_RETRY_MS);
  });
}

function publishStoredTrack(track) {
  const session = globalThis.navigator?.mediaSession;
  if (!track.thumbnail || !session || typeof globalThis.MediaMetadata !== 'function') return;
  try {
    session.metadata = new globalThis.MediaMetadata({
      title: String(track.title ?? ''),
      artist: String(track.artist ?? ''),
      artwork: [{ src: String(track.thumbnail), sizes: '512x512', type: 'image/jpeg' }],
    });
    session.playbackState = 'playing';
  } catch (error) {
    console.warn('Media session update failed:', error);
  }
}

// Plays the stored copy of `videoId`. `isCurrent` answers whether this start is
// still the newest: an overtaken start hands nothing to the element. Answers
// true when the stored file is playing; false (after a toast) lets the caller stream.
export async function playOfflineTrack(videoId, isCurrent = () => true) {
  let bytes;
  let track;
  try {
    track = await dbGet('tracks', String(videoId ?? ''));
    if (!track || !track.videoId) {
      flashToast('Outdated download - re-download this track', 'error');
      return false;
    }
    bytes = await readStoredBytes(track);
  } catch (error) {
    console.warn('Offline read failed:', error);
    flashToast('Failed to read offline file', 'error');
    return false;
  }
  if (!bytes || !isCurrent()) return false;

  // One stored file in memory at a time: the previous address goes first.
  if (state.offlineBlobUrl) URL.revokeObjectURL(state.offlineBlobUrl);
  state.offlineBlobUrl = URL.createObjectURL(
    new Blob([bytes], { type: offlineMediaType(track.format) }),
  );
  const audio = dom.audio;
  resetDashPlayer();
  audio.src = state.offlineBlobUrl;

  setNowPlaying({
    id: String(track.videoId),
    title: String(track.title ?? ''),
    artist: String(track.artist ?? ''),
    thumb: String(track.thumbnail ?? ''),
  });
  dom.currentTitleEl.textContent = state.currentSongTitle;
  if (state.currentThumb) dom.trackThumb.style.backgroundImage = cssUrl(state.currentThumb);
  renderArtists(dom.currentStatusEl, state.currentArtist);
  showTransportPlaying(true);
  setUserPaused(false);

  startStoredPlayback(audio);
  publishStoredTrack(track);
  state.offlinePlaybackMode = true;
  return true;
}

// Lets go of the stored file that was playing.
export async function cleanupOfflineTemp() {
  state.offlinePlaybackMode = false;
  const address = state.offlineBlobUrl;
  if (address) {
    const audio = dom.audio;
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
    URL.revokeObjectURL(address);
    state.offlineBlobUrl = null;
  }
  const plugin = getOfflinePlugin();
  if (!plugin || typeof plugin.getFreeSpace !== 'function') return;
  try {
    const space = await plugin.getFreeSpace();
    if (typeof space?.bytes === 'number') await plugin.cleanTempFiles?.();
  } catch {
    // temporary files are the plug-in's to clean another time
  }
}
