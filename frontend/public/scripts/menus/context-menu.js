// The two pop-up menus: the track menu for one song and the playlist menu for one
// server playlist. They play, queue, add to a playlist, download and share what was
// right-clicked (or long-pressed, or opened from the keyboard with the menu key or
// Shift+F10). Both share one target, `state.ctxTarget`; at most one is open.
// Menus that a button opens (the playlist view's More) take the same keys and
// closing rules through `wireMenuButton`.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { shareBaseUrl } from '../config.js';
import { asText } from '../utils/helpers.js';
import { effectiveFormat } from '../settings/audio-format.js';
import { flashToast } from '../ui/toast.js';
import { playSong } from '../player/audio-core.js';
import { writeTrackSnapshot } from '../search/track-snapshots.js';
import {
  addToQueue,
  playNextInQueue,
  rebuildSearchPlaybackQueue,
  setCurrentIndex,
  setCurrentList,
  syncSearchPlaybackIndexBySongId,
} from '../queue/queue-manager.js';
import { showPlaylistPicker } from '../library/playlist-picker.js';
import { saveSongsForOffline, startOfflineDownload } from '../library/offline.js';

export const NARROW_MENU_PX = 480;
const EDGE_PX = 8;
const MOBILE_AGENT = /android|iphone|ipad|ipod|webos|blackberry|iemobile|opera mini/i;
// Rows and cards that open a menu of their own on right click.
const MENU_OWNERS =
  '.song-card, .list-item, .album-track-row, .artist-track-item, .queue-item, [data-playlist-id]';

// ---- pure pieces ----

// Where a menu of `size` opened at `point` sits: held 8 px inside the viewport.
export function menuPosition(point, size, viewport) {
  let left = point.x;
  let top = point.y;
  if (left + size.width > viewport.width - EDGE_PX) left = viewport.width - size.width - EDGE_PX;
  if (top + size.height > viewport.height - EDGE_PX) top = viewport.height - size.height - EDGE_PX;
  return { left: Math.max(EDGE_PX, left), top: Math.max(EDGE_PX, top) };
}

export function trackShareUrl(song) {
  const id = asText(song?.videoId ?? song?.id).trim();
  if (!id) return window.location.href;
  return `${shareBaseUrl}#track/${id}`;
}

export function trackShareText(song) {
  const title = asText(song?.title);
  const artist = asText(song?.channel) || asText(song?.artist);
  return [title, artist].filter(Boolean).join(' by ');
}

// GET /api/download with id, format, name, thumb and artist, in that order.
export function downloadRequest(song, format = effectiveFormat()) {
  const id = asText(song?.videoId ?? song?.id);
  const name = encodeURIComponent(asText(song?.title) || 'audio');
  const thumb = encodeURIComponent(asText(song?.thumb ?? song?.thumbnail));
  const artist = encodeURIComponent(asText(song?.channel) || asText(song?.artist));
  return `/api/download?id=${id}&format=${format}&name=${name}&thumb=${thumb}&artist=${artist}`;
}

export function downloadFileName(title, format) {
  const base = asText(title).replace(/[<>:"/\\|?*]/g, '_') || 'audio';
  const extension =
    format === 'data_saver'
      ? '.ogg'
      : format === 'm4a'
        ? '.m4a'
        : format === 'flac'
          ? '.flac'
          : '.mp3';
  return base + extension;
}

// A playlist's stored songs as song records, in playlist order.
export function playlistSongs(playlist) {
  const songs = Array.isArray(playlist?.songs) ? playlist.songs : [];
  return songs
    .filter((song) => song && typeof song === 'object' && asText(song.videoId).trim())
    .map((song) => ({
      videoId: asText(song.videoId).trim(),
      title: asText(song.title),
      thumb: asText(song.thumbnail) || asText(song.thumb),
      channel: asText(song.artist),
      duration: asText(song.duration),
    }));
}

// ---- opening, placing and closing ----

let focusBeforeMenu = null;

function isNarrow() {
  return window.innerWidth <= NARROW_MENU_PX;
}

function backdrop() {
  let layer = byId('ctxBackdrop');
  if (!layer) {
    layer = document.createElement('div');
    layer.id = 'ctxBackdrop';
    Object.assign(layer.style, {
      position: 'fixed',
      inset: '0',
      background: 'rgba(0, 0, 0, 0.4)',
      zIndex: '9999',
      display: 'none',
    });
    layer.addEventListener('click', hideCtxMenu);
    document.body.append(layer);
  }
  return layer;
}

function menuItems(menu) {
  return [...menu.querySelectorAll('[role="menuitem"]')].filter(
    (item) => item.getClientRects().length > 0,
  );
}

// A menu opened from the keyboard has no pointer position: it opens at its row.
function anchorPoint(event) {
  const x = Number(event?.clientX) || 0;
  const y = Number(event?.clientY) || 0;
  if (x !== 0 || y !== 0 || !event?.target?.getBoundingClientRect) return { x, y };
  const box = event.target.getBoundingClientRect();
  return { x: box.left + Math.min(box.width / 2, 40), y: box.top + box.height / 2 };
}

function placeMenu(menu, event) {
  menu.setAttribute('role', 'menu');
  for (const item of menu.querySelectorAll('.ctx-item')) item.setAttribute('role', 'menuitem');
  if (isNarrow()) {
    menu.style.left = '';
    menu.style.top = '';
    menu.style.display = 'block';
    backdrop().style.display = 'block';
  } else {
    menu.style.display = 'block';
    const point = anchorPoint(event);
    const { left, top } = menuPosition(
      point,
      { width: menu.offsetWidth, height: menu.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  }
  menu.querySelector('.ctx-item')?.focus({ preventScroll: true });
}

function openMenu(menu, otherMenu, target, event) {
  event?.preventDefault?.();
  event?.stopPropagation?.();
  if (!menu) return;
  const active = document.activeElement;
  focusBeforeMenu =
    active && active !== document.body && !menu.contains(active) ? active : (event?.target ?? null);
  closeMenu(otherMenu);
  state.ctxTarget = target;
  placeMenu(menu, event);
}

function closeMenu(menu) {
  if (!menu) return;
  menu.style.display = 'none';
  for (const submenu of menu.querySelectorAll('.ctx-submenu')) submenu.style.display = 'none';
}

// The open menu of a menu button: { button, menu, show(open) }.
let buttonMenu = null;

// The open button menu; one that a redraw took off the page counts as closed.
function openButtonMenu() {
  if (buttonMenu && !buttonMenu.menu.isConnected) buttonMenu = null;
  return buttonMenu;
}

function closeButtonMenu() {
  if (!buttonMenu) return;
  const { button, show } = buttonMenu;
  buttonMenu = null;
  show(false);
  button.setAttribute('aria-expanded', 'false');
}

export function isCtxMenuOpen() {
  return (
    openButtonMenu() !== null ||
    ['ctxMenu', 'playlistCtxMenu'].some((id) => byId(id)?.style.display === 'block')
  );
}

export function hideCtxMenu({ restoreFocus = false } = {}) {
  const wasOpen = isCtxMenuOpen();
  closeButtonMenu();
  closeMenu(byId('ctxMenu'));
  closeMenu(byId('playlistCtxMenu'));
  const layer = byId('ctxBackdrop');
  if (layer) layer.style.display = 'none';
  state.ctxTarget = null;
  if (wasOpen && restoreFocus && focusBeforeMenu?.isConnected)
    focusBeforeMenu.focus?.({ preventScroll: true });
  focusBeforeMenu = null;
}

// The track snapshot lets a shared address show the track without a request.
function snapshotSong(song) {
  const id = asText(song?.videoId ?? song?.id).trim();
  if (!id) return;
  try {
    writeTrackSnapshot({
      ...song,
      videoId: id,
      channel: asText(song.channel) || asText(song.artist),
    });
  } catch {
    // a full storage only costs the snapshot
  }
}

export function showCtxMenu(event, song) {
  if (!song) return;
  snapshotSong(song);
  openMenu(byId('ctxMenu'), byId('playlistCtxMenu'), song, event);
}

export function showPlaylistCtxMenu(event, playlist) {
  if (!playlist) return;
  openMenu(byId('playlistCtxMenu'), byId('ctxMenu'), playlist, event);
}

let buttonMenuCount = 0;

// `button` opens and closes `menu`, whose buttons are its entries; `show(open)` shows
// or hides it. An entry's own click listener acts; the menu closes first, giving the
// focus back to the button, as the track menu does.
export function wireMenuButton(button, menu, show) {
  buttonMenuCount += 1;
  menu.id ||= `menuOfButton${buttonMenuCount}`;
  menu.setAttribute('role', 'menu');
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-controls', menu.id);
  button.setAttribute('aria-expanded', 'false');
  const entries = [...menu.querySelectorAll('button')];
  for (const entry of entries) {
    entry.setAttribute('role', 'menuitem');
    entry.tabIndex = -1; // reached with the arrows; Tab leaves the menu
    entry.addEventListener('click', () => hideCtxMenu({ restoreFocus: true }), { capture: true });
  }
  button.addEventListener('click', (event) => {
    if (openButtonMenu()?.menu === menu) {
      hideCtxMenu();
      return;
    }
    event.stopPropagation(); // the page-wide click that closes menus would close this one again
    hideCtxMenu();
    focusBeforeMenu = button;
    buttonMenu = { button, menu, show };
    show(true);
    button.setAttribute('aria-expanded', 'true');
    entries[0]?.focus({ preventScroll: true });
  });
}

// ---- entries ----

// Runs `action` with the menu's target, then closes the menus (unless `keepOpen`).
function onEntry(id, action, { keepOpen = false } = {}) {
  byId(id)?.addEventListener('click', (event) => {
    event.stopPropagation();
    const target = state.ctxTarget;
    if (!target) return;
    if (!keepOpen) hideCtxMenu({ restoreFocus: true });
    action(target, event);
  });
}

async function copyLink(song) {
  const address = trackShareUrl(song);
  snapshotSong(song);
  try {
    await navigator.clipboard.writeText(address);
    flashToast('Link copied!');
  } catch {
    flashToast('Failed to copy link', 'error');
  }
}

function startDownload(song) {
  const format = effectiveFormat();
  const address = downloadRequest(song, format);
  const plugin = globalThis.Capacitor?.Plugins?.Downloader;
  if (plugin?.downloadFile) {
    plugin.downloadFile({
      url: window.location.origin + address,
      fileName: downloadFileName(song.title, format),
    });
    return;
  }
  window.location.assign(address); // an attachment: the page stays, the file is saved
}

// Saving for offline keeps the songs in the offline store (the Downloads list shows
// them arrive); "Save file" is the separate copy into the Downloads folder.
function saveTrackForOffline(song) {
  startOfflineDownload(song).catch((error) => {
    console.error('Could not queue the download:', error);
    flashToast('Unable to queue this song for download.', 'error');
  });
}

export function savePlaylistForOffline(playlist) {
  saveSongsForOffline(playlistSongs(playlist), asText(playlist.name) || 'Playlist').catch(
    (error) => {
      console.error('Could not queue the downloads:', error);
      flashToast('Unable to queue these songs for download.', 'error');
    },
  );
}

function toggleShare(menu, submenu, showApps) {
  if (!submenu) return;
  const opening = submenu.style.display !== 'block';
  submenu.style.display = opening ? 'block' : 'none';
  if (!opening) return;
  const mobile = MOBILE_AGENT.test(navigator.userAgent);
  [...submenu.querySelectorAll('.ctx-item')].slice(1).forEach((item) => {
    item.style.display = showApps && mobile ? '' : 'none';
  });
  submenu.querySelector('.ctx-item')?.setAttribute('role', 'menuitem');
  // In the bottom sheet the submenu opens inside it; the sheet scrolls to show it.
  if (isNarrow()) submenu.scrollIntoView({ block: 'nearest' });
}

export function initContextMenu() {
  onEntry('ctxPlay', (song) =>
    playSong(song.videoId, song.title, song.thumb, song.channel || '', '', song.duration),
  );
  onEntry('ctxPlayNext', (song) => playNextInQueue(song));
  onEntry('ctxQueue', (song) => addToQueue(song));
  onEntry('ctxAddToPlaylist', (song) => showPlaylistPicker(song));
  onEntry('ctxSaveOffline', saveTrackForOffline);
  onEntry('ctxDownload', startDownload);
  onEntry('ctxShare', () => toggleShare(byId('ctxMenu'), byId('ctxShareSubmenu'), true), {
    keepOpen: true,
  });
  byId('ctxShare')?.addEventListener('mouseenter', () => {
    const submenu = byId('ctxShareSubmenu');
    // Not in the bottom sheet: the tap that follows the pointer's arrival would close it again.
    if (
      state.ctxTarget &&
      submenu &&
      submenu.style.display !== 'block' &&
      !MOBILE_AGENT.test(navigator.userAgent) &&
      !isNarrow()
    ) {
      toggleShare(byId('ctxMenu'), submenu, false);
    }
  });
  onEntry('ctxCopyLink', copyLink);
  onEntry('ctxShareWhatsApp', (song) => {
    window.open(
      `https://wa.me/?text=${encodeURIComponent(`${trackShareText(song)}\n${trackShareUrl(song)}`)}`,
      '_blank',
    );
  });
  onEntry('ctxShareMessages', (song) => {
    window.open(
      `sms:?body=${encodeURIComponent(`${trackShareText(song)}\n${trackShareUrl(song)}`)}`,
      '_blank',
    );
  });
  onEntry('ctxShareInstagram', async (song) => {
    const address = trackShareUrl(song);
    if (typeof navigator.share === 'function') {
      navigator.share({ title: trackShareText(song), url: address }).catch(() => {});
      return;
    }
    try {
      await navigator.clipboard.writeText(address);
      flashToast('Link copied! Paste in Instagram.');
    } catch {
      // nothing to say: the user can try Copy Link
    }
  });
  wireClosingRules();
  wireMenuKeys();
}

export function initPlaylistContextMenu() {
  onEntry('playlistCtxPlay', (playlist) => {
    const songs = playlistSongs(playlist);
    if (songs.length === 0) {
      flashToast('No songs in playlist');
      return;
    }
    setCurrentList(songs);
    rebuildSearchPlaybackQueue(songs, { type: 'playlist', id: playlist.id });
    syncSearchPlaybackIndexBySongId(songs[0].videoId);
    setCurrentIndex(0);
    playSong(
      songs[0].videoId,
      songs[0].title,
      songs[0].thumb,
      songs[0].channel,
      '',
      songs[0].duration,
    );
  });
  onEntry('playlistCtxPlayNext', (playlist) => {
    const songs = playlistSongs(playlist);
    for (const song of [...songs].reverse()) playNextInQueue(song);
    flashToast(`${songs.length} songs queued next`);
  });
  onEntry('playlistCtxQueue', (playlist) => {
    const songs = playlistSongs(playlist);
    for (const song of songs) addToQueue(song);
    flashToast(`${songs.length} songs added to queue`);
  });
  onEntry('playlistCtxAddToPlaylist', () =>
    flashToast('Use track context menu to add individual songs'),
  );
  onEntry('playlistCtxSaveOffline', savePlaylistForOffline);
  onEntry('playlistCtxDownload', (playlist) => {
    const songs = playlistSongs(playlist);
    if (songs.length === 0) {
      flashToast('No songs to download');
      return;
    }
    const plugin = globalThis.Capacitor?.Plugins?.Downloader;
    const format = effectiveFormat();
    for (const song of songs) {
      const address = downloadRequest(song, format);
      if (plugin?.downloadFile)
        plugin.downloadFile({
          url: window.location.origin + address,
          fileName: downloadFileName(song.title, format),
        });
      else window.open(address, '_blank');
    }
    flashToast(`Downloading ${songs.length} songs...`);
  });
  onEntry(
    'playlistCtxShare',
    () => toggleShare(byId('playlistCtxMenu'), byId('playlistCtxShareSubmenu'), false),
    { keepOpen: true },
  );
  // Playlists have no address of their own: their Copy Link only closes the menus.
  byId('playlistCtxShareSubmenu')
    ?.querySelector('.ctx-item')
    ?.addEventListener('click', (event) => {
      event.stopPropagation();
      hideCtxMenu({ restoreFocus: true });
    });
}

let closingRulesWired = false;

function wireClosingRules() {
  if (closingRulesWired) return;
  closingRulesWired = true;
  document.addEventListener('click', (event) => {
    if (!event.target.closest?.('.ctx-menu') && !openButtonMenu()?.menu.contains(event.target))
      hideCtxMenu();
  });
  document.addEventListener('contextmenu', (event) => {
    if (event.target.closest?.(MENU_OWNERS) || event.target.closest?.('.ctx-menu')) return;
    if (event.target.closest?.('input, textarea, [contenteditable="true"]')) return; // text keeps its own menu
    event.preventDefault();
    hideCtxMenu();
  });
}

function openMenuElement() {
  return (
    openButtonMenu()?.menu ??
    ['ctxMenu', 'playlistCtxMenu'].map(byId).find((menu) => menu?.style.display === 'block') ??
    null
  );
}

// Arrow keys move between entries, Home and End jump, Escape closes and gives
// focus back to what had it; Tab leaves the menu closed.
function wireMenuKeys() {
  document.addEventListener(
    'keydown',
    (event) => {
      const menu = openMenuElement();
      if (!menu) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopImmediatePropagation();
        hideCtxMenu({ restoreFocus: true });
        return;
      }
      if (event.key === 'Tab') {
        hideCtxMenu({ restoreFocus: true });
        return;
      }
      const items = menuItems(menu);
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement);
      let next = null;
      if (event.key === 'ArrowDown') next = items[(at + 1) % items.length];
      else if (event.key === 'ArrowUp') next = items[(at - 1 + items.length) % items.length];
      else if (event.key === 'Home') next = items[0];
      else if (event.key === 'End') next = items[items.length - 1];
      if (!next) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      next.focus({ preventScroll: true });
    },
    true,
  );
}
