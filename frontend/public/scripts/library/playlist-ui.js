// The library tab: the user's playlists (with creating and importing), the
// download queue, the saved offline songs and the followed artists, drawn into
// the results grid below a tab bar; and the close handling of its dialogs.
import { state } from '../state.js';
import { byId, dom, makeElement, makeIcon, resultsGrid } from '../utils/dom.js';
import { getImageUrl, isArabicText } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { createPlaylist, ensureLikedSongs } from './playlist-actions.js';
import { openOfflinePlaylist, openPlaylist } from './playlist-view.js';
import { beginViewLoad } from '../ui/navigation.js';
import {
  fetchPlaylistsReply,
  findLikedSongsId,
  playlistsOf,
  setLikedSongsPlaylistId,
  songCount,
} from './playlist-data.js';
import { downloadQueueParts, renderDownloadQueueUI, showDownloadsTab } from './offline-ui.js';
import { showPlaylistCtxMenu } from '../menus/context-menu.js';
import { artistPageHandler } from '../pages/artist.js';
import { updateTabIndicator } from '../ui/tabs.js';

export const LIBRARY_TABS = [
  ['playlists', 'Playlists'],
  ['downloads', 'Downloads'],
  ['offline', 'Saved'],
  ['followed', 'Followed Artists'],
];

function libraryBlock(tag, className, text) {
  const node = makeElement(
    tag,
    className ? `${className} library-content` : 'library-content',
    text,
  );
  node.style.gridColumn = '1 / -1';
  return node;
}

function gradientTile(endColour, icon) {
  const tile = makeElement('div', 'playlist-tile');
  tile.style.background = `linear-gradient(135deg, var(--accent), ${endColour})`;
  const glyph = makeIcon(icon);
  glyph.style.width = '32px';
  glyph.style.height = '32px';
  tile.append(glyph);
  return tile;
}

function card(art, heading, line) {
  const node = makeElement('div', 'song-card library-content');
  const wrap = makeElement('div', 'thumb-wrap');
  wrap.append(art);
  node.append(wrap, makeElement('h3', '', heading));
  if (line !== undefined) node.append(makeElement('p', '', line));
  return node;
}

// ---- the Playlists tab ----

function playlistCard(playlist) {
  let art;
  if (playlist.image) {
    art = makeElement('img', 'playlist-cover');
    art.src = String(playlist.image);
    art.alt = '';
  } else {
    art = gradientTile('#8b5cf6', 'music');
  }
  const node = card(art, String(playlist.name ?? ''), `${songCount(playlist)} songs`);
  node.dataset.playlistId = String(playlist.id);
  node.playlistRecord = playlist;
  node.addEventListener('click', () => openPlaylist(playlist.id));
  node.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    showPlaylistCtxMenu(event, playlist);
  });
  return node;
}

function openDialog(id) {
  const dialog = byId(id);
  if (dialog) dialog.style.display = 'flex';
}

function closeDialog(id) {
  const dialog = byId(id);
  if (dialog) dialog.style.display = 'none';
}

function playlistsTab(grid, reply) {
  const header = libraryBlock('div', 'library-header');
  const actions = makeElement('div', 'library-actions');
  const create = makeElement('button', 'library-btn filled');
  create.id = 'createPlOpenBtn';
  create.type = 'button';
  create.append(makeIcon('add'), makeElement('span', '', 'New'));
  const importButton = makeElement('button', 'library-btn outlined');
  importButton.id = 'importPlOpenBtn';
  importButton.type = 'button';
  importButton.append(makeIcon('download'), makeElement('span', '', 'Import'));
  create.addEventListener('click', () => {
    openDialog('createPlaylistModal');
    byId('createPlName').value = '';
    byId('createPlName').focus();
  });
  // (its dialog is the import's own, ./import.js)
  actions.append(create, importButton);
  header.append(makeElement('h2', '', 'Your Playlists'), actions);
  grid.append(header);
  const playlists = playlistsOf(reply);
  if (playlists.length === 0) {
    grid.append(libraryBlock('p', 'dim-message', 'No playlists yet.'));
    return;
  }
  for (const playlist of playlists) grid.append(playlistCard(playlist));
}

// ---- the Downloads and Saved tabs ----

function downloadsTab(grid) {
  const block = libraryBlock('div', 'library-downloads');
  block.append(...downloadQueueParts());
  grid.append(block);
  renderDownloadQueueUI();
}

function savedTab(grid) {
  grid.append(libraryBlock('h2', 'library-heading', 'Offline Songs'));
  const songs = Array.isArray(state.offlineSongs) ? state.offlineSongs : [];
  if (songs.length === 0) {
    grid.append(libraryBlock('p', 'dim-message', 'No offline songs yet.'));
    return;
  }
  const node = card(gradientTile('#06b6d4', 'wifi'), 'Offline Songs', `${songs.length} songs`);
  node.addEventListener('click', openOfflinePlaylist);
  grid.append(node);
}

// ---- the Followed Artists tab ----

async function artistPicture(name) {
  const reply = await fetch(`/api/search?a=${encodeURIComponent(name)}`);
  const body = await reply.json();
  const first = Array.isArray(body) ? body[0] : null;
  return getImageUrl(first?.picture ?? '');
}

function artistCard(name, picture) {
  const image = makeElement('img');
  image.alt = name;
  image.src = picture;
  const node = card(image, name);
  node.append(makeElement('span', 'artist-ltag', 'Artist'));
  node.addEventListener('click', () => artistPageHandler(name));
  return node;
}

async function followedTab(grid) {
  grid.append(libraryBlock('h2', 'library-heading', 'Followed Artists'));
  const names = Array.isArray(state.followedArtists) ? state.followedArtists.slice() : [];
  if (names.length === 0) {
    grid.append(libraryBlock('p', 'dim-message', "You haven't followed any artists yet."));
    return;
  }
  const pictures = await Promise.all(
    names.map(async (name) => {
      try {
        return await artistPicture(name);
      } catch (error) {
        console.error('Error loading artist data for', name, error);
        return null;
      }
    }),
  );
  if (selectedTab(grid) !== 'followed') return;
  names.forEach((name, index) => {
    if (pictures[index] !== null) grid.append(artistCard(name, pictures[index]));
  });
}

// ---- tabs ----

function selectedTab(grid) {
  return grid.querySelector('.tabs-container .search-tab.active')?.dataset.tab ?? '';
}

export function renderLibraryTab(tab, grid, reply) {
  for (const node of grid.querySelectorAll('.library-content')) node.remove();
  switch (tab) {
    case 'downloads':
      return downloadsTab(grid);
    case 'offline':
      return savedTab(grid);
    case 'followed':
      return followedTab(grid);
    default:
      return playlistsTab(grid, reply);
  }
}

function selectLibraryTab(grid, bar, tab, reply) {
  for (const button of bar.querySelectorAll('.search-tab'))
    button.classList.toggle('active', button.dataset.tab === tab);
  updateTabIndicator(bar); // slides it under the active tab once laid out
  renderLibraryTab(tab, grid, reply);
}

// Draws the library for a playlists reply, with the Playlists tab selected.
export function drawLibrary(grid, reply) {
  if (!grid) return;
  grid.replaceChildren();
  grid.className = 'results-grid';
  const bar = makeElement('div', 'tabs-container library-tabs');
  bar.style.gridColumn = '1 / -1';
  const list = makeElement('div', 'tab-list');
  for (const [tab, label] of LIBRARY_TABS) {
    const button = makeElement('button', 'search-tab', label);
    button.type = 'button';
    button.dataset.tab = tab;
    button.addEventListener('click', () => selectLibraryTab(grid, bar, tab, reply));
    list.append(button);
  }
  list.append(makeElement('div', 'tab-indicator'));
  bar.append(list);
  grid.append(bar);
  selectLibraryTab(grid, bar, 'playlists', reply);
  document.documentElement.classList.toggle('arabicText', isArabicText(document.body.textContent));
  if (dom.sectionLabel) dom.sectionLabel.textContent = '';
}

// ---- the library ----

export const LIBRARY_FAILURE_TEXT = 'Could not load your playlists. Your downloads are below.';

// Fetches the user's playlists and draws the library with its Playlists tab.
export async function loadPlaylists(draw = true) {
  const isCurrent = beginViewLoad();
  let reply;
  try {
    reply = await fetchPlaylistsReply();
  } catch {
    if (!isCurrent()) return;
    if (!state.currentUser) return; // the session ended: the page is signed out now
    // Downloaded music stays reachable without the catalogue; the line above it
    // stays after the toast has gone.
    showDownloadsTab();
    resultsGrid()?.prepend(makeElement('p', 'dim-message', LIBRARY_FAILURE_TEXT));
    flashToast('Could not load your playlists.', 'error');
    return;
  }
  if (!isCurrent()) return;
  const playlists = playlistsOf(reply);
  const likedId = findLikedSongsId(playlists);
  if (likedId !== null && likedId !== undefined) setLikedSongsPlaylistId(likedId);
  await ensureLikedSongs(playlists);
  if (!isCurrent() || !draw) return;
  drawLibrary(resultsGrid(), reply);
}

// ---- the dialogs, wired once for the page ----

function submitCreate() {
  const name = byId('createPlName').value.trim();
  if (!name) return;
  closeDialog('createPlaylistModal');
  createPlaylist(name).then(
    (created) => {
      if (created) loadPlaylists(true);
    },
    () => {
      // a network failure: createPlaylist's own toast covers refusals only
      flashToast('Failed to create playlist.', 'error');
    },
  );
}

function pressOnEnter(field, action) {
  field?.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    action();
  });
}

function wireLibraryDialogs() {
  byId('createPlBtn')?.addEventListener('click', submitCreate);
  pressOnEnter(byId('createPlName'), submitCreate);
  for (const [closeId, dialogId] of [
    ['createPlClose', 'createPlaylistModal'],
    ['importPlClose', 'importPlaylistModal'],
    ['editPlClose', 'editPlaylistModal'],
    ['addSongModalClose', 'addSongModal'],
  ]) {
    byId(closeId)?.addEventListener('click', () => closeDialog(dialogId));
    const dialog = byId(dialogId);
    dialog?.addEventListener('click', (event) => {
      if (event.target === dialog) closeDialog(dialogId);
    });
  }
}

wireLibraryDialogs();
