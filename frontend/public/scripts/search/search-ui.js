// The search area of the results grid: the empty search view with the recent
// searches, the Tracks / Artists / Albums tab bar with its sliding indicator, and
// each tab's content. Search tracks become the current list and the playback
// context; a click on a row plays it.
//
// Catalogue text enters the page only as text nodes and attribute values.
import { state } from '../state.js';
import { dom, makeElement, resultsGrid } from '../utils/dom.js';
import { asText, thumbnailAddress } from '../utils/helpers.js';
import { safeSetJSON } from '../utils/storage.js';
import { nextFrame, updateTabIndicator } from '../ui/tabs.js';
import { writeTrackSnapshot } from './track-snapshots.js';
import { playSong } from '../player/audio-core.js';
import { rememberLoudness } from '../player/loudness.js';
import {
  getCurrentTab,
  highlightActive,
  isNarrowWindow,
  openPageAddress,
  setViewTitle,
} from '../ui/navigation.js';
import { albumAddress, artistAddress } from '../pages/page-data.js';
import {
  persistPlaybackContext,
  rebuildSearchPlaybackQueue,
  setCurrentIndex,
  setCurrentList,
  setHoveredQueueSong,
  syncSearchPlaybackIndexByListPosition,
} from '../queue/queue-manager.js';
import {
  albumSubtitle,
  isBlurredArtwork,
  recentSearchRecord,
  recentSearchRow,
  replyList,
  nothingFoundText,
  resultsLabel,
  SEARCH_TABS,
  searchSongRecords,
  tabLabel,
  withRecentSearch,
} from './search-data.js';
import { showCtxMenu } from '../menus/context-menu.js';
import { trackRow } from '../ui/track-row.js';
import { prefetchLyricsForSongs } from '../player/lyrics-fetch.js';

const APP_ICON = 'icon.png';
const IN_PAGE_PLACEHOLDER = 'Search for tracks, artists, albums...';

function image(className, src, alt = '') {
  const img = makeElement('img', className);
  img.loading = 'lazy'; // before the source, so that off-screen rows load nothing yet
  img.alt = alt;
  img.src = src;
  return img;
}

// The "⋯" button of a row. It never counts as a click on the row itself.
function moreButton(onClick) {
  const button = makeElement('button', 'dotted', '\u22ef');
  button.type = 'button';
  button.setAttribute('aria-label', 'More');
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick(event);
  });
  return button;
}

// A dim message in place of the grid's content, across all its columns.
export function showGridMessage(text) {
  const grid = resultsGrid();
  if (!grid) return;
  grid.replaceChildren(makeElement('p', 'dim-message', text));
}

// ---- the empty search view ----

function buildSearchHeading(heading) {
  heading.className = 'search-heading';
  const inner = makeElement('div', 'search-heading-inner');
  const wrap = makeElement('div', 'search-wrap in-search');
  const box = makeElement('input', 'phone-search');
  box.type = 'search';
  box.placeholder = IN_PAGE_PLACEHOLDER;
  box.autocomplete = 'off';
  box.spellcheck = false;
  wrap.append(box);
  inner.append(makeElement('h1', '', 'Search'), wrap);
  heading.replaceChildren(inner);
  return box;
}

function recentSearchItem(record) {
  const row = recentSearchRow(record, APP_ICON);
  const wrap = makeElement('div', 'list-item-wrap recent-search');
  const item = makeElement('div', 'list-item recent-search-item');
  const number = makeElement('div', 'list-num');
  number.append(makeElement('span', 'icon-mask history-icon'));
  const info = makeElement('div', 'list-info');
  info.append(
    makeElement('div', 'list-title', row.title),
    makeElement('div', 'list-channel', row.subtitle),
  );
  item.append(
    number,
    image('list-thumb', thumbnailAddress(row.thumb)),
    info,
    makeElement('div', 'list-duration'),
    moreButton(() => {}),
  );
  item.addEventListener('click', () => askForSearch(record.query));
  wrap.append(item);
  return wrap;
}

// `withLastQuery`: the view's own box shows the last query (coming back to search).
export function renderEmptySearchView({ withLastQuery = true } = {}) {
  const grid = resultsGrid();
  let heading = document.getElementById('searchHeading');
  if (!heading) {
    heading = makeElement('div');
    heading.id = 'searchHeading';
  }
  if (isNarrowWindow()) heading.style.display = 'block';

  setViewTitle('Search');
  dom.sectionLabel.textContent = '';
  grid.className = 'results-grid';
  grid.replaceChildren();
  setHoveredQueueSong(null);

  const box = buildSearchHeading(heading);
  removeSearchTabs();
  grid.parentElement.insertBefore(heading, grid);

  showSearchBox(box);
  if (withLastQuery && state.lastSearchQuery) box.value = state.lastSearchQuery;
  box.focus();

  const rows = document.createDocumentFragment();
  for (const record of state.recentSearches) {
    if (record !== null && typeof record === 'object') rows.append(recentSearchItem(record));
  }
  grid.append(rows);
}

// ---- showing a reply ----

function rememberSearch(query) {
  state.recentSearches = withRecentSearch(state.recentSearches, recentSearchRecord(query, state));
  safeSetJSON('orvel_recent_searches', state.recentSearches);
}

export function showSearchResults(query, reply) {
  try {
    setViewTitle('Search');
    dom.sectionLabel.textContent = resultsLabel(query);
    rememberSearch(query);
    renderSearchTabs();
    renderSearchTabContent(state.searchActiveTab, reply, query);
  } catch (error) {
    console.error('Could not show search results:', error);
  }
}

// ---- the tab bar ----

// Only the newest tab bar follows window and bar resizes.
let trackedTabBar = null;

function stopTrackingTabBar() {
  if (!trackedTabBar) return;
  window.removeEventListener('resize', trackedTabBar.onResize);
  trackedTabBar.observer?.disconnect();
  trackedTabBar = null;
}

function trackTabBar(bar) {
  stopTrackingTabBar();
  const onResize = () => updateTabIndicator(bar);
  window.addEventListener('resize', onResize);
  let observer = null;
  if (typeof ResizeObserver === 'function') {
    observer = new ResizeObserver(onResize);
    observer.observe(bar);
  }
  trackedTabBar = { bar, onResize, observer };
}

function removeSearchTabs() {
  const bar = document.getElementById('searchTabs');
  if (trackedTabBar?.bar === bar) stopTrackingTabBar();
  bar?.remove();
}

function selectTab(bar, button, key) {
  setSearchTab(key);
  if (!state.lastSearchResults) return;
  renderSearchTabContent(key, state.lastSearchResults);
  for (const tab of bar.querySelectorAll('.search-tab'))
    tab.classList.toggle('active', tab === button);
  updateTabIndicator(bar);
  setTimeout(() => updateTabIndicator(bar), 0);
}

// The bar of the previous reply stays when it is still in place: a new reply
// only moves the active mark, so that showing results rebuilds no tab bar.
export function renderSearchTabs() {
  const shown = document.getElementById('searchTabs');
  if (shown && shown.previousElementSibling === dom.sectionLabel && trackedTabBar?.bar === shown) {
    for (const tab of shown.querySelectorAll('.search-tab')) {
      tab.classList.toggle('active', tab.dataset.tab === state.searchActiveTab);
    }
    updateTabIndicator(shown);
    return shown;
  }
  removeSearchTabs();
  const bar = makeElement('div', 'tabs-container search-tabs');
  bar.id = 'searchTabs';
  const list = makeElement('div', 'tab-list');
  for (const key of SEARCH_TABS) {
    const button = makeElement(
      'button',
      key === state.searchActiveTab ? 'search-tab active' : 'search-tab',
      tabLabel(key),
    );
    button.type = 'button';
    button.dataset.tab = key;
    button.addEventListener('click', () => selectTab(bar, button, key));
    list.append(button);
  }
  list.append(makeElement('div', 'tab-indicator'));
  bar.append(list);
  dom.sectionLabel.after(bar);

  updateTabIndicator(bar);
  setTimeout(() => updateTabIndicator(bar), 0);
  trackTabBar(bar);
  return bar;
}

// ---- tab content ----

function cardGrid(items, buildCard, emptyText) {
  const grid = resultsGrid();
  grid.className = 'results-grid';
  if (items.length === 0) {
    grid.append(makeElement('p', 'dim-message', emptyText));
    return;
  }
  const cards = document.createDocumentFragment();
  for (const item of items) {
    if (item !== null && typeof item === 'object') cards.append(buildCard(item));
  }
  grid.append(cards);
}

function card(imageSrc, altText, heading, line) {
  const node = makeElement('div', 'song-card');
  const art = makeElement('div', 'thumb-wrap');
  art.append(image('', imageSrc, altText));
  node.append(art, makeElement('h3', '', heading), makeElement('p', '', line));
  return node;
}

function artistCard(artist) {
  const name = asText(artist.name);
  const node = card(asText(artist.picture), name, name, 'Artist');
  node.addEventListener('click', () => {
    openPageAddress(artistAddress(name));
  });
  return node;
}

function albumCard(album) {
  const node = card(
    asText(album.cover),
    asText(album.title),
    asText(album.title),
    albumSubtitle(album),
  );
  const id = asText(album.id);
  node.addEventListener('click', () => {
    if (id) openPageAddress(albumAddress(id));
  });
  return node;
}

export function renderSearchTabContent(tab, reply, query = state.lastSearchQuery) {
  const grid = resultsGrid();
  grid.replaceChildren();
  setHoveredQueueSong(null);
  const nothingFound = nothingFoundText(tab, query);
  if (tab === 'tracks') {
    const tracks = replyList(reply, 'tracks');
    renderSongsList(tracks);
    if (tracks.length === 0) grid.append(makeElement('p', 'dim-message', nothingFound));
    highlightActive();
  } else if (tab === 'artists') {
    cardGrid(replyList(reply, 'artists'), artistCard, nothingFound);
  } else if (tab === 'albums') {
    cardGrid(replyList(reply, 'albums'), albumCard, nothingFound);
  }
  nextFrame(() => {
    const bar = document.getElementById('searchTabs');
    updateTabIndicator(bar);
    setTimeout(() => updateTabIndicator(bar), 0);
  });
}

// ---- track rows ----

// Work that the rows do not need on screen (snapshots for later views, warming
// the lyrics) waits until the frame that paints them is out and the page is
// idle, so that a result list reaches the screen without waiting for 50
// storage writes and five requests.
const IDLE_WAIT_LIMIT_MS = 300;

function whenIdle(task) {
  if (typeof requestIdleCallback === 'function')
    requestIdleCallback(task, { timeout: IDLE_WAIT_LIMIT_MS });
  else setTimeout(task, 0);
}

// Each task gets an idle period of its own, so that none of them holds up a
// frame for long (the list may already be scrolling).
function afterRowsPainted(...tasks) {
  nextFrame(() => {
    for (const task of tasks) whenIdle(task);
  });
}

function playRow(song, position) {
  if (getCurrentTab() === 'search' && state.searchPlaybackQueue.length > 0) {
    syncSearchPlaybackIndexByListPosition(state.currentSearchList, position);
  }
  setCurrentIndex(position);
  playSong(song.videoId, song.title, song.thumb, song.channel, song.album || '', song.duration);
  highlightActive();
}

// Track rows carry no listeners of their own: the grid answers for all of them
// (play on click, the menu on "⋯" or right click, the hovered song for the queue
// shortcut), which keeps a 50-row list to one clone per row.
const trackRows = new WeakMap(); // row -> { song, position }
const gridsWithTrackRowListeners = new WeakSet();

function trackRowOf(grid, event) {
  const row = event.target?.closest?.('.list-item');
  if (!row || !grid.contains(row)) return null;
  const entry = trackRows.get(row);
  return entry ? { row, ...entry } : null;
}

function listenForTrackRows(grid) {
  if (gridsWithTrackRowListeners.has(grid)) return;
  gridsWithTrackRowListeners.add(grid);
  grid.addEventListener('click', (event) => {
    const hit = trackRowOf(grid, event);
    if (!hit) return;
    if (event.target.closest('.dotted')) {
      event.stopPropagation(); // the menu button never counts as a click on the row
      showCtxMenu(event, hit.song);
      return;
    }
    if (event.target.closest('.artist-link')) return;
    playRow(hit.song, hit.position);
  });
  grid.addEventListener('contextmenu', (event) => {
    const hit = trackRowOf(grid, event);
    if (hit) showCtxMenu(event, hit.song);
  });
  // Entering and leaving a row, as mouseenter and mouseleave would report them.
  const crossesRow = (event, row) => !row.contains(event.relatedTarget ?? null);
  grid.addEventListener('mouseover', (event) => {
    const hit = trackRowOf(grid, event);
    if (hit && crossesRow(event, hit.row)) setHoveredQueueSong(hit.song);
  });
  grid.addEventListener('mouseout', (event) => {
    const hit = trackRowOf(grid, event);
    if (hit && crossesRow(event, hit.row)) setHoveredQueueSong(null);
  });
}

// Artwork is asked for only as rows come near the screen: a 50-row list then
// requests and decodes the dozen images one sees, and the rest on scrolling.
// Without an observer (old engines) every row gets its source at once.
const ARTWORK_MARGIN = '400px 0px';
const artworkSources = new WeakMap(); // row image -> address
let artworkObserver = null;

function forgetArtworkWatch() {
  artworkObserver?.disconnect();
  artworkObserver = null;
}

function watchArtwork(thumbs) {
  if (typeof IntersectionObserver !== 'function') {
    for (const thumb of thumbs) {
      thumb.loading = 'lazy'; // before the source, so that off-screen rows load nothing yet
      thumb.src = artworkSources.get(thumb);
    }
    return;
  }
  artworkObserver ??= new IntersectionObserver(
    (entries, observer) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        /** @type {HTMLImageElement} */ (entry.target).src = artworkSources.get(entry.target);
      }
    },
    { rootMargin: ARTWORK_MARGIN, scrollMargin: ARTWORK_MARGIN },
  ); // scrollMargin: the content area scrolls, not the page
  for (const thumb of thumbs) artworkObserver.observe(thumb);
}

// The rows carry no listeners of their own (the grid answers for them) and ask
// for their artwork as they come near the screen.
function songRow(song, position, thumbs, fadeIn) {
  const wrap = trackRow(song, {
    number: position + 1,
    wholeArtistLink: true, // the catalogue's own display text names one artist page
    more: true,
    moreNeedsDuration: true,
    setArtwork: (thumb, address) => {
      artworkSources.set(thumb, address);
      thumbs.push(thumb);
    },
  });
  if (fadeIn) wrap.classList.add('fade-in');
  const row = /** @type {HTMLElement} */ (wrap.firstChild);
  trackRows.set(row, { song, position });
  if (isBlurredArtwork(song.thumb)) {
    /** @type {HTMLElement} */ (row.querySelector('.list-thumb')).style.filter = 'blur(2px)';
  }
  return wrap;
}

// Rows enough to fill a screen, from its height alone (reading the layout here
// would cost a layout pass): rows are at least this tall.
const SHORTEST_ROW_PX = 48;

function rowsForOneScreen() {
  const height = Number(window.innerHeight) || 0;
  return Math.max(1, Math.ceil(height / SHORTEST_ROW_PX));
}

// All rows go in with one insertion. Only the first screen's rows fade in (one
// short staggered fade each): the others are off screen, where a fade would
// cost without showing.
function appendTrackRows(grid, songs) {
  const rows = document.createDocumentFragment();
  const thumbs = [];
  const fading = Math.min(songs.length, rowsForOneScreen());
  for (let position = 0; position < songs.length; position += 1) {
    rows.append(songRow(songs[position], position, thumbs, position < fading));
  }
  grid.append(rows);
  watchArtwork(thumbs);
}

export function renderSongsList(items) {
  setCurrentIndex(-1);
  const grid = resultsGrid();
  grid.className = 'list-grid';
  grid.replaceChildren();
  setHoveredQueueSong(null);

  const songs = searchSongRecords(items);
  rememberLoudness(songs);
  setCurrentList(songs);
  rebuildSearchPlaybackQueue(songs, { type: 'search' }, { persist: false });

  listenForTrackRows(grid);
  forgetArtworkWatch();
  appendTrackRows(grid, songs);
  afterRowsPainted(
    persistPlaybackContext,
    () => {
      for (const song of songs) writeTrackSnapshot(song);
    },
    () => prefetchLyricsForSongs(songs, 5),
  );
  return songs;
}

/** @param {string} tab the results tab on screen ("tracks", "artists", "albums") */
export function setSearchTab(tab) {
  state.searchActiveTab = tab;
}

export function clearRecentSearches() {
  state.recentSearches = [];
}

// ---- what the view asks of search (./search.js listens) ----

// "searchasked": a recent search was picked; "searchboxshown": the view drew its
// own search box, which search wires like the header's.
/** @param {string} query */
function askForSearch(query) {
  window.dispatchEvent(new CustomEvent('searchasked', { detail: { query } }));
}

/** @param {HTMLInputElement} box */
function showSearchBox(box) {
  window.dispatchEvent(new CustomEvent('searchboxshown', { detail: { box } }));
}

/** @param {(query: string) => void} listener */
export function onSearchAsked(listener) {
  window.addEventListener('searchasked', (event) => listener(event.detail.query));
}

/** @param {(box: HTMLInputElement) => void} listener */
export function onSearchBoxShown(listener) {
  window.addEventListener('searchboxshown', (event) => listener(event.detail.box));
}
