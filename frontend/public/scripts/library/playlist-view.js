// Server playlists on screen: the playlist view (play, shuffle, edit, delete,
// remove a song, "Add More Songs"), the add-songs dialog, creating a playlist,
// the liked-songs guarantee, recently opened playlists and the offline songs view.
import { state } from '../state.js';
import { byId, makeElement, makeIcon, resultsGrid } from '../utils/dom.js';
import {
  artistLinksHtml,
  asText,
  isArabicText,
  shuffleSongsCopy,
  thumbnailAddress,
} from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { askToConfirm } from '../ui/confirm-dialog.js';
import { playSong } from '../player/audio-core.js';
import {
  rebuildSearchPlaybackQueue,
  setCurrentIndex,
  setCurrentList,
  syncSearchPlaybackIndexBySongId,
} from '../queue/queue-manager.js';
import {
  beginViewLoad,
  highlightActive,
  pushNavHistory,
  setViewTitle,
  showHomeView,
  showSkeletons,
} from '../ui/navigation.js';
import { showPlaylistPicker } from './playlist-picker.js';
import { savePlaylistForOffline, showCtxMenu, wireMenuButton } from '../menus/context-menu.js';
import { trackRow } from '../ui/track-row.js';
import { accountFetch, jsonRequest } from '../auth/session.js';
import {
  ensureLikedSongsPlaylist,
  fetchPlaylistsReply,
  playlistsOf,
  playlistSongRecords,
  postNewPlaylist,
  saveRecentPlaylist,
  setCurrentPlaylistId,
  songCount,
} from './playlist-data.js';

export const LOOKUP_BATCH_SIZE = 5;
const ADD_SONG_SEARCH_DELAY_MS = 300;
const GRADIENT_END = '#8b5cf6';
const ROW_COLUMNS = '40px 50px 1fr 0px 0px 5px';

export function songCountLabel(count) {
  return `${count} song${count === 1 ? '' : 's'}`;
}

function applyRightToLeftCheck() {
  document.documentElement.classList.toggle('arabicText', isArabicText(document.body.textContent));
}

// ---- creating, and the liked-songs guarantee ----

// Creates a playlist for the signed-in user. Answers its record, or nothing when
// the catalogue refused; a network failure goes to the caller. The library view
// draws itself again where the user created it (./playlist-ui.js).
export async function createPlaylist(name) {
  const created = await postNewPlaylist(name);
  if (!created) flashToast('Failed to create playlist.', 'error');
  return created;
}

export async function ensureLikedSongs(playlists) {
  try {
    await ensureLikedSongsPlaylist(playlists, (name) => createPlaylist(name));
  } catch {
    // the caller's view goes on without it
  }
}

// ---- the playlist view ----

function artwork(playlist, size) {
  if (playlist.image) {
    const picture = makeElement('img');
    picture.src = asText(playlist.image);
    picture.alt = '';
    Object.assign(picture.style, {
      width: `${size}px`,
      height: `${size}px`,
      borderRadius: '8px',
      objectFit: 'cover',
    });
    return picture;
  }
  const tile = makeElement('div', 'playlist-tile');
  Object.assign(tile.style, {
    width: `${size}px`,
    height: `${size}px`,
    background: `linear-gradient(135deg, var(--accent), ${GRADIENT_END})`,
  });
  tile.append(makeIcon('music'));
  return tile;
}

function hero(playlist) {
  const section = makeElement('div', 'album-spotify-hero');
  const inner = makeElement('div', 'album-spotify-inner');
  const art = makeElement('div', 'album-art-wrap');
  art.append(artwork(playlist, 200));
  const info = makeElement('div', 'album-spotify-info');
  info.append(
    makeElement('div', 'album-type-label', 'PLAYLIST'),
    makeElement('h1', 'album-spotify-title', asText(playlist.name)),
    makeElement('div', 'album-spotify-meta', songCountLabel(songCount(playlist))),
  );
  inner.append(art, info);
  section.append(inner);
  return section;
}

function iconButton(className, title, icon, label) {
  const button = makeElement('button', className);
  button.type = 'button';
  button.title = title;
  button.append(makeIcon(icon));
  if (label) button.append(makeElement('span', '', label));
  return button;
}

// The More menu: keys, closing and focus as the track menu's (context-menu.js).
function optionsMenu(playlist) {
  const wrap = makeElement('div', 'pl-options-wrap');
  const toggle = iconButton('pl-options-btn', 'More', 'more');
  const dropdown = makeElement('div', 'pl-options-dropdown');
  const rename = iconButton('pl-opt-rename', 'Edit', 'edit', 'Edit');
  const remove = iconButton('pl-opt-del', 'Delete', 'trash', 'Delete');
  const saveOffline = iconButton(
    'pl-opt-save-offline',
    'Save for offline',
    'save-offline',
    'Save for offline',
  );
  dropdown.append(rename, remove, saveOffline);
  saveOffline.addEventListener('click', () => savePlaylistForOffline(playlist));
  rename.addEventListener('click', () => openEditDialog(playlist));
  remove.addEventListener('click', () => deletePlaylist(playlist));
  wireMenuButton(toggle, dropdown, (open) => dropdown.classList.toggle('show', open));
  wrap.append(toggle, dropdown);
  return wrap;
}

// Plays `song` of `list` (the list given the playlist's order or a shuffled copy).
export function playFromPlaylist(list, song, playlistId) {
  if (!song) return;
  setCurrentList(list);
  rebuildSearchPlaybackQueue(list, { type: 'playlist', id: playlistId });
  syncSearchPlaybackIndexBySongId(song.videoId);
  setCurrentIndex(list.indexOf(song));
  playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
  highlightActive();
}

function actionBar(playlist, songs) {
  const bar = makeElement('div', 'album-spotify-actions');
  const play = iconButton('album-spotify-play', 'Play All', 'play');
  const shuffle = iconButton('album-spotify-shuffle', 'Shuffle', 'shuffle');
  const addSongs = iconButton('album-spotify-add-songs', 'Add Songs', 'add', 'Add Songs');
  play.addEventListener('click', () => {
    if (songs.length > 0) playFromPlaylist(songs, songs[0], playlist.id);
  });
  shuffle.addEventListener('click', () => {
    if (songs.length === 0) return;
    const order = shuffleSongsCopy(songs);
    playFromPlaylist(order, order[0], playlist.id);
  });
  addSongs.addEventListener('click', openAddSongsDialog);
  bar.append(play, shuffle, addSongs, optionsMenu(playlist));
  return bar;
}

function durationCell(song) {
  return makeElement('div', 'list-duration', asText(song.duration));
}

function playlistTrackRow(song, position, songs, playlist) {
  const remove = iconButton('list-remove', 'Remove', 'trash');
  remove.setAttribute(
    'aria-label',
    `Remove ${asText(song.title) || 'this track'} from the playlist`,
  );
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    removeSongFromPlaylist(playlist.id, song.videoId);
  });
  return trackRow(song, {
    number: position + 1,
    actions: [remove],
    onMenu: showCtxMenu,
    onPlay: () => playFromPlaylist(songs, song, playlist.id),
  });
}

function trackList(playlist, songs) {
  const fragment = document.createDocumentFragment();
  if (songCount(playlist) === 0) {
    fragment.append(makeElement('p', 'dim-message', 'No songs in this playlist yet.'));
    return fragment;
  }
  const header = makeElement('div', 'album-track-header');
  header.style.gridTemplateColumns = ROW_COLUMNS;
  const clock = makeElement('div');
  clock.append(makeIcon('clock'));
  header.append(
    makeElement('div', '', '#'),
    makeElement('div'),
    makeElement('div', '', 'Title'),
    clock,
    makeElement('div'),
    makeElement('div'),
  );
  const list = makeElement('div', 'discog-tracks');
  songs.forEach((song, position) => list.append(playlistTrackRow(song, position, songs, playlist)));
  fragment.append(header, list);
  return fragment;
}

function suggestionsSection() {
  const section = makeElement('div', 'playlist-suggestions');
  const grid = makeElement('div', 'results-grid');
  grid.id = 'playlistRecGrid';
  section.append(
    makeElement('h2', 'playlist-suggestions-title', 'Add More Songs'),
    makeElement('p', 'playlist-suggestions-hint', 'Discover and add tracks to this playlist'),
    grid,
  );
  return section;
}

export function renderPlaylistView(playlist, songs) {
  const grid = resultsGrid();
  grid.className = 'list-grid';
  grid.replaceChildren();
  const page = makeElement('div', 'album-page-wrap');
  page.append(
    hero(playlist),
    actionBar(playlist, songs),
    trackList(playlist, songs),
    suggestionsSection(),
  );
  grid.append(page);
  highlightActive();
}

export const PLAYLIST_FAILURE_TEXT = 'Could not load this playlist.';
export const PLAYLIST_GONE_TEXT = 'This playlist is not in your library.';

function showPlaylistMessage(text) {
  const grid = resultsGrid();
  if (!grid) return;
  grid.className = 'results-grid';
  grid.style.removeProperty('grid-template-columns');
  grid.replaceChildren(makeElement('p', 'dim-message', text));
}

export async function openPlaylist(id) {
  pushNavHistory();
  const isCurrent = beginViewLoad();
  setCurrentPlaylistId(id);
  showHomeView();
  setViewTitle('Playlist');
  showSkeletons();
  await drawPlaylist(id, isCurrent);
}

function playlistOnScreen(id) {
  return state.currentPlaylistId === id && byId('viewTitle')?.textContent === 'Playlist';
}

// The playlist on screen drawn again after a change made from within it (a song
// added or removed), still where the user had scrolled to; no history is recorded.
export async function redrawOpenPlaylist(id) {
  if (!playlistOnScreen(id)) return;
  const isCurrentView = beginViewLoad();
  const isCurrent = () => isCurrentView() && playlistOnScreen(id);
  const column = resultsGrid()?.closest('.main-content');
  const top = column?.scrollTop ?? 0;
  await drawPlaylist(id, isCurrent, () => {
    if (column) column.scrollTop = top;
  });
}

// A song added from the playlist view's own dialogs shows in it at once.
function redrawAddedTo(playlist) {
  return redrawOpenPlaylist(playlist.id);
}

// Fetches the user's playlists and draws playlist `id` while `isCurrent` holds;
// `drawn` runs right after the rows are in the grid.
async function drawPlaylist(id, isCurrent, drawn = () => {}) {
  let reply;
  try {
    reply = await fetchPlaylistsReply();
  } catch {
    if (isCurrent()) showPlaylistMessage(PLAYLIST_FAILURE_TEXT);
    return;
  }
  if (!isCurrent()) return;
  const playlists = playlistsOf(reply);
  const playlist = playlists.find((entry) => entry.id === id);
  if (!playlist) {
    showPlaylistMessage(PLAYLIST_GONE_TEXT); // deleted meanwhile, or another account's
    return;
  }
  saveRecentPlaylist(playlist);
  await ensureLikedSongs(playlists);
  if (!isCurrent()) return;
  const songs = playlistSongRecords(playlist.songs);
  setCurrentList(songs);
  lookUpArtistsAndDurations(songs);
  renderPlaylistView(playlist, songs);
  drawn();
  applyRightToLeftCheck();
  loadSuggestions(isCurrent);
}

// ---- artists and durations looked up in the background ----

async function lookUpSong(song) {
  try {
    const reply = await fetch(`/api/search?q=${encodeURIComponent(song.title)}`);
    const body = await reply.json();
    const tracks = Array.isArray(body?.tracks) ? body.tracks : [];
    const match = tracks.find((track) => asText(track?.id).trim() === song.videoId);
    if (!match) return;
    if (match.artist) song.channel = asText(match.artist);
    if (!song.duration && match.duration_formatted)
      song.duration = asText(match.duration_formatted);
  } catch {
    // the row keeps what the playlist stored
  }
}

function updateRowsOnScreen(songs) {
  for (const song of songs) {
    for (const row of document.querySelectorAll('.discog-tracks .list-item')) {
      if (row.dataset.videoId !== song.videoId) continue;
      const channel = row.querySelector('.list-channel');
      if (channel) channel.innerHTML = artistLinksHtml(song.channel);
      const duration = row.querySelector('.list-duration');
      if (duration) duration.textContent = asText(song.duration);
      else if (song.duration) row.querySelector('.list-remove')?.before(durationCell(song));
    }
  }
}

// Batches of a few searches, one batch after the other, so that a long
// playlist does not flood the catalogue.
export async function lookUpArtistsAndDurations(songs, batchSize = LOOKUP_BATCH_SIZE) {
  for (let start = 0; start < songs.length; start += batchSize) {
    await Promise.allSettled(songs.slice(start, start + batchSize).map(lookUpSong));
  }
  updateRowsOnScreen(songs);
}

// ---- "Add More Songs" ----

// The track of a recommendations item as a song record; null without a track id.
export function suggestionSong(item) {
  if (!item || typeof item !== 'object') return null;
  const snippet = item.snippet && typeof item.snippet === 'object' ? item.snippet : {};
  const rawId = item.id && typeof item.id === 'object' ? item.id.videoId : item.id;
  const videoId = asText(rawId).trim();
  if (!videoId) return null;
  return {
    videoId,
    title: asText(snippet.title || item.name) || 'Unknown',
    thumb: asText(snippet.thumbnails?.medium?.url || item.album_pic),
    channel: asText(snippet.channelTitle || item.artist),
    duration: asText(item.duration_formatted || item.duration),
  };
}

function suggestionCard(song) {
  const card = makeElement('div', 'song-card');
  card.dataset.videoId = song.videoId;
  const art = makeElement('div', 'thumb-wrap');
  const picture = makeElement('img');
  picture.loading = 'lazy';
  picture.alt = '';
  picture.src = song.thumb;
  const overlay = iconButton('ov-btn', 'Play', 'play');
  art.append(picture, overlay);
  const artists = makeElement('p');
  artists.innerHTML = artistLinksHtml(song.channel);
  const add = iconButton('add-to-pl-btn', 'Add to Playlist', 'add', 'Add');
  add.addEventListener('click', (event) => {
    event.stopPropagation();
    showPlaylistPicker(song, { onAdded: redrawAddedTo });
  });
  card.append(art, makeElement('h3', '', song.title), artists, add);
  const play = (event) => {
    if (event.target.closest('.artist-link')) return;
    event.stopPropagation();
    setCurrentIndex(0);
    playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
  };
  card.addEventListener('click', play);
  overlay.addEventListener('click', play);
  card.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    showCtxMenu(event, song);
  });
  return card;
}

async function loadSuggestions(isCurrent) {
  try {
    const reply = await fetch('/api/recommendations');
    const body = await reply.json();
    const grid = byId('playlistRecGrid');
    if (!isCurrent() || !grid) return;
    const items = Array.isArray(body?.items) ? body.items : [];
    for (const song of items.map(suggestionSong).filter(Boolean)) grid.append(suggestionCard(song));
  } catch {
    // no suggestions
  }
}

// ---- removing, editing, deleting ----

export async function removeSongFromPlaylist(playlistId, videoId) {
  try {
    const reply = await accountFetch(
      `/playlists/${playlistId}/songs/${encodeURIComponent(videoId)}`,
      { method: 'DELETE' },
    );
    if (!reply.ok) throw new Error(`status ${reply.status}`);
  } catch {
    flashToast('Failed to remove song.', 'error');
    return;
  }
  await redrawOpenPlaylist(playlistId);
}

// The edit dialog keeps the image it shows in this attribute; an empty value
// after "Remove" clears the playlist's picture.
const EDIT_IMAGE_ATTRIBUTE = 'imageData';
const EDIT_IMAGE_PIXELS = 96;
const MAX_IMAGE_TEXT = 4096;

function showEditImage(address) {
  const preview = byId('editPlImagePreview');
  const remove = byId('editPlRemoveImage');
  if (!preview) return;
  preview.replaceChildren();
  preview.dataset[EDIT_IMAGE_ATTRIBUTE] = address;
  if (address) {
    const picture = makeElement('img');
    picture.src = address;
    picture.alt = '';
    preview.append(picture);
  } else {
    preview.append(makeIcon('music'));
  }
  if (remove) remove.style.display = address ? '' : 'none';
}

let editedPlaylist = null;

export function openEditDialog(playlist) {
  editedPlaylist = playlist;
  byId('editPlName').value = asText(playlist.name);
  byId('editPlDescription').value = asText(playlist.description);
  byId('editPlImageInput').value = '';
  showEditImage(asText(playlist.image));
  byId('editPlaylistModal').style.display = 'flex';
}

function closeEditDialog() {
  byId('editPlaylistModal').style.display = 'none';
}

// The change the edit dialog asks for: the name, and the description and
// picture when they differ from the playlist's.
export function playlistChange(playlist, name, description, image) {
  const change = { name };
  if (description !== asText(playlist?.description)) change.description = description;
  if (image !== asText(playlist?.image)) change.image = image;
  return change;
}

async function saveEditedPlaylist() {
  const name = byId('editPlName').value.trim();
  if (!name) return;
  const id = state.currentPlaylistId;
  const shown = editedPlaylist && editedPlaylist.id === id ? editedPlaylist : null;
  const change = playlistChange(
    shown,
    name,
    byId('editPlDescription').value.trim(),
    byId('editPlImagePreview')?.dataset[EDIT_IMAGE_ATTRIBUTE] ?? asText(shown?.image),
  );
  closeEditDialog();
  try {
    const reply = await accountFetch(`/playlists/${id}`, jsonRequest('PUT', change));
    if (!reply.ok) flashToast('Failed to update playlist.', 'error');
  } catch {
    flashToast('Failed to update playlist.', 'error');
    return;
  }
  await openPlaylist(id);
}

// A chosen picture is scaled down to a small square JPEG, which the catalogue
// keeps with the playlist as a data address.
function readChosenImage(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error);
    reader.onload = () => {
      const picture = new Image();
      picture.onerror = () => reject(new Error('not an image'));
      picture.onload = () => {
        const canvas = document.createElement('canvas');
        canvas.width = EDIT_IMAGE_PIXELS;
        canvas.height = EDIT_IMAGE_PIXELS;
        const side = Math.min(picture.width, picture.height);
        canvas
          .getContext('2d')
          .drawImage(
            picture,
            (picture.width - side) / 2,
            (picture.height - side) / 2,
            side,
            side,
            0,
            0,
            EDIT_IMAGE_PIXELS,
            EDIT_IMAGE_PIXELS,
          );
        for (const quality of [0.8, 0.6, 0.4]) {
          const address = canvas.toDataURL('image/jpeg', quality);
          if (address.length <= MAX_IMAGE_TEXT) return resolve(address);
        }
        reject(new Error('image too detailed'));
      };
      picture.src = /** @type {string} */ (reader.result); // a data: address
    };
    reader.readAsDataURL(file);
  });
}

export async function deletePlaylist(playlist) {
  const yes = await askToConfirm({
    title: `Delete "${asText(playlist.name)}"?`,
    message: 'The playlist goes for good; this cannot be undone.',
    confirmLabel: 'Delete',
    danger: true,
  });
  if (!yes) return;
  try {
    const reply = await accountFetch(`/playlists/${playlist.id}`, {
      method: 'DELETE',
    });
    await reply.json();
    if (!reply.ok) throw new Error(`status ${reply.status}`);
  } catch {
    flashToast('Failed to delete playlist.', 'error');
    return;
  }
  byId('navLibrary')?.click();
}

// ---- the add-songs dialog ----

export function openAddSongsDialog() {
  byId('addSongSearchInput').value = '';
  byId('addSongResults').replaceChildren();
  byId('addSongEmpty').style.display = '';
  byId('addSongModal').style.display = 'flex';
  setTimeout(() => byId('addSongSearchInput').focus(), 100);
}

function addSongRow(track) {
  const song = {
    videoId: asText(track.id).trim(),
    title: asText(track.name),
    thumb: asText(track.album_pic),
    channel: asText(track.artist),
    duration: asText(track.duration_formatted),
  };
  const row = makeElement('div', 'add-song-row');
  const picture = makeElement('img');
  picture.width = 40;
  picture.height = 40;
  picture.alt = '';
  picture.src = thumbnailAddress(song.thumb);
  const info = makeElement('div', 'add-song-info');
  info.append(
    makeElement('div', 'add-song-title', song.title),
    makeElement('div', 'add-song-artist', song.channel),
  );
  const add = makeElement('button', 'modal-btn add-song-add', 'Add');
  add.type = 'button';
  add.addEventListener('click', () => showPlaylistPicker(song, { onAdded: redrawAddedTo }));
  row.append(picture, info, add);
  return row;
}

let addSongTimer = 0;

async function searchSongsToAdd(query) {
  try {
    const reply = await fetch(`/api/search?q=${encodeURIComponent(query)}`);
    const body = await reply.json();
    if (!reply.ok) return;
    const tracks = (Array.isArray(body?.tracks) ? body.tracks : []).filter((track) =>
      asText(track?.id).trim(),
    );
    byId('addSongEmpty').style.display = 'none';
    byId('addSongResults').replaceChildren(...tracks.map(addSongRow));
  } catch {
    // the previous results stay
  }
}

export function setupAddSongSearch() {
  const field = byId('addSongSearchInput');
  field?.addEventListener('input', () => {
    clearTimeout(addSongTimer);
    const query = field.value.trim();
    if (!query) {
      byId('addSongResults').replaceChildren();
      byId('addSongEmpty').style.display = '';
      return;
    }
    addSongTimer = setTimeout(() => searchSongsToAdd(query), ADD_SONG_SEARCH_DELAY_MS);
  });
}

function wireEditDialog() {
  byId('editPlBtn')?.addEventListener('click', saveEditedPlaylist);
  byId('editPlName')?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      saveEditedPlaylist();
    }
  });
  byId('editPlRemoveImage')?.addEventListener('click', () => showEditImage(''));
  byId('editPlChooseImage')?.addEventListener('click', () => byId('editPlImageInput')?.click());
  byId('editPlImageInput')?.addEventListener('change', async (event) => {
    const file = event.target.files?.[0];
    if (!file) return;
    try {
      showEditImage(await readChosenImage(file));
    } catch {
      flashToast('Could not use this image.', 'error');
    }
  });
}

// ---- the offline songs view ----

export function openOfflinePlaylist() {
  pushNavHistory();
  beginViewLoad();
  showHomeView();
  setViewTitle('Offline Songs');
  const grid = resultsGrid();
  grid.className = 'list-grid';
  grid.replaceChildren();
  const songs = Array.isArray(state.offlineSongs) ? state.offlineSongs : [];
  if (songs.length === 0) {
    grid.append(makeElement('p', 'dim-message', 'No offline songs yet.'));
    return;
  }
  setCurrentList(songs);
  songs.forEach((song, position) => {
    grid.append(
      trackRow(song, {
        number: position + 1,
        artwork: asText(song.thumbnail),
        artists: asText(song.artist),
        duration: 'none',
        downloaded: true, // every offline song is stored
        onMenu: showCtxMenu,
        more: false,
        onPlay: () =>
          playSong(song.videoId, song.title, song.thumbnail, song.artist, '', song.duration ?? ''),
      }),
    );
  });
}

setupAddSongSearch();
wireEditDialog();

export { showPlaylistPicker };
