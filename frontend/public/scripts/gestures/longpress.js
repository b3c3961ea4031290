// Holding a finger on a song or a playlist for half a second opens its menu, as a
// right click would.
import { state } from '../state.js';
import { safeGetJSON } from '../utils/storage.js';
import { asText } from '../utils/helpers.js';
import { trackSnapshotKey } from '../search/search-data.js';
import { showCtxMenu, showPlaylistCtxMenu } from '../menus/context-menu.js';

export const LONG_PRESS_MS = 500;
const HOLDABLE =
  '.song-card, .list-item, .album-track-row, .artist-track-item, .queue-item, [data-playlist-id]';

// The song an element stands for: its own record, else the listed, queued or
// snapshotted track of its id; null when none is known.
export function findSongForElement(element) {
  if (element?.songRecord) return element.songRecord;
  const id = element?.dataset?.videoId;
  if (!id) return null;
  const listed = state.currentSearchList?.find?.((song) => song?.videoId === id);
  if (listed) return listed;
  const queued = state.queue?.find?.((song) => song?.videoId === id);
  if (queued) return queued;
  const snapshot = safeGetJSON(trackSnapshotKey(id), null);
  if (!snapshot || typeof snapshot !== 'object') return null;
  return {
    videoId: id,
    title: asText(snapshot.title),
    thumb: asText(snapshot.cover),
    channel: asText(snapshot.artist),
    duration: asText(snapshot.duration),
  };
}

function pointAt(x, y) {
  return { clientX: x, clientY: y, preventDefault() {}, stopPropagation() {} };
}

function cancelLongPress() {
  clearTimeout(state.touchLongPressTimer);
  state.touchLongPressTimer = null;
  state.touchLongPressTarget = null;
}

function openFor(element, x, y) {
  if (element.dataset.playlistId !== undefined) {
    const playlist = element.playlistRecord ?? {
      id: element.dataset.playlistId,
      name: '',
      songs: [],
    };
    navigator.vibrate?.(10);
    showPlaylistCtxMenu(pointAt(x, y), playlist);
    return;
  }
  const song = findSongForElement(element);
  if (!song) return;
  navigator.vibrate?.(10);
  showCtxMenu(pointAt(x, y), song);
}

let installed = false;

export function initLongPressGestures() {
  if (installed) return;
  installed = true;
  document.addEventListener(
    'touchstart',
    (event) => {
      cancelLongPress();
      const element = event.target.closest?.(HOLDABLE);
      const touch = event.touches?.[0];
      if (!element || !touch) return;
      const { clientX, clientY } = touch;
      state.touchLongPressTarget = element;
      state.touchLongPressTimer = setTimeout(() => {
        const held = state.touchLongPressTarget;
        state.touchLongPressTimer = null;
        state.touchLongPressTarget = null;
        if (held === element) openFor(element, clientX, clientY);
      }, LONG_PRESS_MS);
    },
    { passive: true },
  );
  document.addEventListener('touchmove', cancelLongPress, { passive: true });
  document.addEventListener('touchend', cancelLongPress, { passive: true });
  document.addEventListener('touchcancel', cancelLongPress, { passive: true });
}
