// The playlist view (its hero, Play, Shuffle, Add Songs and the More menu, the
// track rows with Remove, "Add More Songs") and the offline songs view. What
// the buttons do is in ./playlist-actions.js, the dialogs in ./playlist-dialogs.js.
import { state } from '../state.js';
import { byId, makeElement, makeIcon, resultsGrid } from '../utils/dom.js';
import { asText, isArabicText, renderArtists, shuffleSongsCopy } from '../utils/helpers.js';
import { playSong } from '../player/audio-core.js';
import { setCurrentIndex, setCurrentList } from '../queue/queue-manager.js';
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
import {
  fetchPlaylistsReply,
  lookUpSong,
  playlistsOf,
  playlistSongRecords,
  saveRecentPlaylist,
  setCurrentPlaylistId,
  songCount,
  songCountLabel,
  suggestionSong,
} from './playlist-data.js';
import {
  deletePlaylist,
  ensureLikedSongs,
  playFromPlaylist,
  removeSongFromPlaylist,
} from './playlist-actions.js';
import { openAddSongsDialog, openEditDialog } from './playlist-dialogs.js';

export const LOOKUP_BATCH_SIZE = 5;
const GRADIENT_END = '#8b5cf6';
const ROW_COLUMNS = '40px 50px 1fr 0px 0px 5px';

function applyRightToLeftCheck() {
  document.documentElement.classList.toggle('arabicText', isArabicText(document.body.textContent));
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
  rename.addEventListener('click', () => openEditDialog(playlist, openPlaylist));
  remove.addEventListener('click', () => deletePlaylist(playlist));
  wireMenuButton(toggle, dropdown, (open) => dropdown.classList.toggle('show', open));
  wrap.append(toggle, dropdown);
  return wrap;
}

// Plays `song` of `list` (the list given the playlist's order or a shuffled copy).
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
  addSongs.addEventListener('click', () => openAddSongsDialog(redrawAddedTo));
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
  remove.addEventListener('click', async (event) => {
    event.stopPropagation();
    if (await removeSongFromPlaylist(playlist.id, song.videoId))
      await redrawOpenPlaylist(playlist.id);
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

function updateRowsOnScreen(songs) {
  for (const song of songs) {
    for (const row of document.querySelectorAll('.discog-tracks .list-item')) {
      if (row.dataset.videoId !== song.videoId) continue;
      const channel = row.querySelector('.list-channel');
      renderArtists(channel, song.channel);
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
  renderArtists(artists, song.channel);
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
