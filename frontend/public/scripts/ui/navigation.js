// Which region of the window shows, which rail button is lit, where the back
// button leads, the results grid taken aside while the queue view borrows it,
// the playing row's mark and the loading cards of the results grid.
//
// It opens no view of another area: ../pages/routes.js does, on top of it.
import { state } from '../state.js';
import { byId, dom, resultsGrid } from '../utils/dom.js';
import { onPlayerEvent } from '../player/player-events.js';
import { occurrenceAt } from '../utils/helpers.js';
import { setHoveredQueueSong } from '../queue/queue-manager.js';

// The scripts share the style sheet's breakpoints.
export const NARROW_WINDOW_PX = 768;

export function isNarrowWindow() {
  return window.innerWidth <= NARROW_WINDOW_PX;
}

function setDisplay(element, value) {
  if (element) element.style.display = value;
}

export function setViewTitle(text) {
  const title = byId('viewTitle');
  if (title) title.textContent = text;
}

// ---- regions ----

// Every switch of region is a new view: the catalogue page shown before it is no
// longer on screen, and a page still loading must not draw into the new view.
function leaveShownView() {
  pageOnScreen = null;
  pageLoad += 1;
}

function viewRegions() {
  return [
    dom.mainArea,
    dom.changelogContent,
    dom.settingsContent,
    dom.creditsContent,
    dom.donateContent,
    dom.mobileContent,
  ];
}

function showOnlyRegion(shown, display) {
  leaveShownView();
  const wasShown = shown && shown.style.display !== 'none';
  for (const region of viewRegions()) setDisplay(region, region === shown ? display : 'none');
  // A static region that comes into view is a view of its own: it starts at its top.
  if (!wasShown && shown && shown !== dom.mainArea) shown.scrollTop = 0;
}

// The element that scrolls the view on screen: the main area's column, or the
// static region that shows.
function shownViewScroller() {
  const shown = viewRegions().find((region) => region && region.style.display !== 'none');
  if (!shown) return null;
  return shown === dom.mainArea ? shown.querySelector('.main-content') : shown;
}

// How far each history entry's view had been scrolled when the user left it,
// kept beside the entries so that they stay plain records of what to replay.
const scrollOfEntry = new WeakMap();

function rememberScroll(entry) {
  scrollOfEntry.set(entry, shownViewScroller()?.scrollTop ?? 0);
  return entry;
}

// A view opened anew starts at its top, whatever the view before it had scrolled to.
export function scrollShownViewToTop() {
  for (const region of viewRegions()) {
    const scroller = region === dom.mainArea ? region?.querySelector('.main-content') : region;
    if (scroller) scroller.scrollTop = 0;
  }
}

// A replayed entry's view, once drawn, goes back to where the user left it.
export function restoreEntryScroll(entry) {
  const top = scrollOfEntry.get(entry);
  const scroller = shownViewScroller();
  if (scroller && top !== undefined) scroller.scrollTop = top;
}

// The main area as the home view shows it, leaving the title alone.
export function showMainArea() {
  showOnlyRegion(dom.mainArea, 'flex');
  document.querySelector('.back-btn:not(#headerBackBtn)')?.remove();
  const back = byId('headerBackBtn');
  if (back) {
    if (state.navHistory.length > 0) back.style.removeProperty('display');
    else back.style.display = 'none';
  }
  byId('searchTabs')?.remove();
  if (isNarrowWindow()) setDisplay(byId('searchHeading'), 'none');
}

// The browsing view (main area) with nothing else beside it.
export function showHomeView() {
  showMainArea();
  setViewTitle('Explore');
}

export function showChangelogView() {
  showOnlyRegion(dom.changelogContent, 'block');
  setViewTitle('Changelog');
}

// The settings tab bar's indicator sits under its active tab; the region has
// only just become visible, so it is measured now.
function placeSettingsTabIndicator() {
  const bar = byId('settingsTabs');
  const active = bar?.querySelector('.search-tab.active');
  const indicator = bar?.querySelector('.tab-indicator');
  if (!active || !indicator) return;
  indicator.style.width = `${active.offsetWidth}px`;
  indicator.style.transform = `translateX(${active.offsetLeft}px)`;
}

export function showSettingsView() {
  showOnlyRegion(dom.settingsContent, 'block');
  setViewTitle('Settings');
  placeSettingsTabIndicator();
}

export function showDonateView() {
  showOnlyRegion(dom.donateContent, 'flex');
  setViewTitle('Donate');
}

export function showMobileView() {
  showOnlyRegion(dom.mobileContent, 'flex');
  setViewTitle('Get the App');
}

export function showCreditsView() {
  showOnlyRegion(dom.creditsContent, 'block');
  setViewTitle('Credits');
}

// Artist and discography pages belong to no rail entry.
export function clearRailHighlight() {
  for (const entry of document.querySelectorAll('.rail-btn')) entry.classList.remove('active');
}

export function setActiveNav(button) {
  if (!button) return;
  for (const entry of document.querySelectorAll('.rail-btn')) entry.classList.remove('active');
  button.classList.add('active');
}

export function getCurrentTab() {
  if (dom.changelogContent?.style.display === 'block') return 'changelog';
  if (dom.settingsContent?.style.display === 'block') return 'settings';
  if (dom.navSearch?.classList.contains('active')) return 'search';
  if (dom.navRecents?.classList.contains('active')) return 'recents';
  if (dom.navDonate?.classList.contains('active')) return 'donate';
  return 'home';
}

// Marks the playing track in whatever list or cards are on screen.
// The rows of one list: the element that holds their wraps (or them).
function listOf(element) {
  return element.closest('.list-item-wrap')?.parentElement ?? element.parentElement;
}

function sameTracks(rows, context) {
  if (rows.length !== context.length) return false;
  const counts = new Map();
  for (const row of rows)
    counts.set(row.dataset.videoId, (counts.get(row.dataset.videoId) || 0) + 1);
  for (const song of context) {
    const left = counts.get(song?.videoId) || 0;
    if (left === 0) return false;
    counts.set(song.videoId, left - 1);
  }
  return true;
}

// The rows of one list that show the playing track. Where the list holds the
// track more than once and is the playback context, the context's position
// picks which one; anywhere else every row of the track is marked.
export function playingRowsOfList(rows, playingId, context, contextIndex) {
  const playing = rows.filter((row) => row.dataset.videoId === playingId);
  if (playing.length < 2) return playing;
  if (
    !Array.isArray(context) ||
    context[contextIndex]?.videoId !== playingId ||
    !sameTracks(rows, context)
  )
    return playing;
  const occurrence = occurrenceAt(context, contextIndex);
  return playing[occurrence] ? [playing[occurrence]] : playing;
}

// Marks the rows and cards that show the playing track, by track id (the
// position alone would mark unrelated rows of other lists).
export function highlightActive() {
  const playingId = state.currentSongId;
  const rows = [
    ...document.querySelectorAll('.song-card, .list-item, .artist-track-item, .album-track-row'),
  ];
  const lists = new Map(); // list element -> its rows, in page order
  for (const row of rows) {
    const list = listOf(row);
    if (!lists.has(list)) lists.set(list, []);
    lists.get(list).push(row);
  }
  const marked = new Set();
  if (playingId) {
    for (const listRows of lists.values()) {
      for (const row of playingRowsOfList(
        listRows,
        playingId,
        state.searchPlaybackQueue,
        state.searchPlaybackIndex,
      ))
        marked.add(row);
    }
  }
  for (const row of rows) row.classList.toggle('active', marked.has(row));
}

// Loading cards while a view waits for the catalogue.
export function showSkeletons(count = 10) {
  setHoveredQueueSong(null);
  const grid = resultsGrid();
  if (!grid) return;
  grid.style.removeProperty('grid-template-columns');
  grid.className = 'results-grid';
  grid.textContent = '';
  const cards = document.createDocumentFragment();
  for (let i = 0; i < count; i += 1) {
    const card = document.createElement('div');
    card.className = 'song-card loading';
    const art = document.createElement('div');
    art.className = 'thumb-wrap';
    const placeholder = document.createElement('span');
    placeholder.className = 'skeleton';
    art.append(placeholder);
    const title = document.createElement('div');
    title.className = 'skel-title skeleton';
    const sub = document.createElement('div');
    sub.className = 'skel-sub skeleton';
    card.append(art, title, sub);
    cards.append(card);
  }
  grid.append(cards);
}

// ---- which view is on screen, and the back history ----

export const NAV_HISTORY_LIMIT = 20;

// The catalogue page (artist, album, track, discography) on screen, as a history
// entry, with whether it has finished drawing; null while another view shows.
// The address fragment cannot tell: it keeps naming the last page opened after
// the rail or the back button have changed the view.
let pageOnScreen = null;

// Every navigation starts a new view load; a load that a newer navigation has
// overtaken draws nothing more. Page loaders call this (or `beginPageLoad`)
// after switching regions and check the answer after each wait.
let viewLoad = 0;

export function beginViewLoad() {
  viewLoad += 1;
  const mine = viewLoad;
  return () => mine === viewLoad;
}

// Catalogue pages are also overtaken by any later switch of region (the queue
// view, Donate, a search...), which need not record history.
let pageLoad = 0;

// A catalogue page starts drawing itself: it is the view on screen from now on.
// Call it after switching to the main area.
export function beginPageLoad(entry) {
  const isCurrentView = beginViewLoad();
  pageLoad += 1;
  const mine = pageLoad;
  pageOnScreen = { entry: { ...entry }, drawn: false };
  return () => isCurrentView() && mine === pageLoad;
}

// The page of `isCurrent` has drawn its content (or its failure message).
export function pageLoadFinished(isCurrent) {
  if (isCurrent() && pageOnScreen) pageOnScreen.drawn = true;
}

// The history entry of the view on screen.
export function detectCurrentPage() {
  if (pageOnScreen) return { ...pageOnScreen.entry };
  const title = byId('viewTitle')?.textContent;
  if (title === 'Playlist') return { type: 'playlist', id: state.currentPlaylistId ?? null };
  if (title === 'Library') return { type: 'library' };
  if (title === 'Recents') return { type: 'recents' };
  const tab = getCurrentTab();
  if (tab === 'search' || tab === 'changelog' || tab === 'settings' || tab === 'donate')
    return { type: tab };
  return { type: 'home' };
}

// Reopening a page without recording history (a page whose load the queue view
// interrupted); set only while the page's handler makes its first, synchronous step.
let reopening = false;

// The header's search box belongs to the search view: every other view starts
// with it empty, and the search view puts its query back.
export function emptyHeaderSearchBox() {
  if (dom.songSearchInput) dom.songSearchInput.value = '';
}

export function pushNavHistory(entry) {
  if (state._goingBack || reopening) return;
  emptyHeaderSearchBox();
  const recorded = rememberScroll(entry ? { ...entry } : detectCurrentPage());
  scrollShownViewToTop();
  state.navHistory.push(recorded);
  state.navForward = []; // a new way forward replaces the one the user went back from
  if (state.navHistory.length > NAV_HISTORY_LIMIT)
    state.navHistory.splice(0, state.navHistory.length - NAV_HISTORY_LIMIT);
  beginViewLoad();
  byId('headerBackBtn')?.style.removeProperty('display');
}

// Opens a page address. When the address already holds it (going back leaves the
// address alone), setting it again would fire no change, so the change is
// announced here instead; the page on screen is not opened a second time.
export function openPageAddress(address) {
  if (window.location.hash !== address) {
    window.location.hash = address;
    return;
  }
  const target = pageEntryOfAddress(address);
  const shown = pageOnScreen?.entry;
  if (target && shown && shown.type === target.type && shown.id === target.id) return;
  const here = window.location.href;
  window.dispatchEvent(new HashChangeEvent('hashchange', { oldURL: here, newURL: here }));
}

function decodePart(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text; // a stray "%": keep the text as written
  }
}

function pageEntryOfAddress(address) {
  const hash = String(address ?? '');
  /** @type {[string, string, boolean][]} */
  const kinds = [
    ['#album/', 'album', false],
    ['#track/', 'track', false],
    ['#discography/', 'discography', true],
    ['#artist/', 'artist', true],
  ];
  for (const [prefix, type, decode] of kinds) {
    if (hash.startsWith(prefix)) {
      const rest = hash.slice(prefix.length);
      return { type, id: decode ? decodePart(rest) : rest };
    }
  }
  return null;
}

// ---- the results grid taken aside (queue view) ----

export function captureCurrentResultsView() {
  const grid = resultsGrid();
  const fragment = document.createDocumentFragment();
  if (grid) fragment.append(...grid.childNodes);
  return {
    title: byId('viewTitle')?.textContent ?? '',
    label: dom.sectionLabel?.textContent ?? '',
    className: grid?.className ?? '',
    display: grid?.style.display ?? '',
    fragment,
    // not put back by restoreCapturedResultsView; closing the queue view uses them
    page: pageOnScreen,
    searchTabs: Boolean(byId('searchTabs')),
  };
}

// Puts back the very elements that were taken, so their listeners and the song
// records attached to them keep working.
export function restoreCapturedResultsView(view) {
  const grid = resultsGrid();
  if (!view || !grid) return;
  setViewTitle(view.title);
  if (dom.sectionLabel) dom.sectionLabel.textContent = view.label;
  if (view.className) grid.className = view.className;
  grid.replaceChildren(view.fragment);
  if (view.display) grid.style.display = view.display;
  else grid.style.removeProperty('display');
  highlightActive();
}

// The page on screen, as captured before the queue view covered it, is on screen again.
export function putPageBackOnScreen(page) {
  pageOnScreen = page;
}

// Runs `open` (a page's handler) without recording history: the page whose load
// the queue view interrupted opens again.
export function reopenWithoutHistory(open) {
  reopening = true;
  try {
    return open();
  } finally {
    reopening = false;
  }
}

// The playing track's rows are marked once its start has its source.
onPlayerEvent('songload', () => highlightActive());

/** @param {boolean} open whether the queue view has the results column */
export function setQueueViewOpen(open) {
  state.queueViewOpen = open;
}

/**
 * The view the queue view covered, to put back when it closes; null for none.
 * @param {{ tab: string, resultsView?: object } | null} view
 */
export function setPrevView(view) {
  state.prevView = view;
}

/** The newest history entry, taken off the history; undefined when it is empty. */
export function popNavHistory() {
  const entry = state.navHistory.pop();
  if (entry) {
    state.navForward.push(rememberScroll(detectCurrentPage()));
    emptyHeaderSearchBox();
  }
  return entry;
}

/** The entry the last back step left, taken off the forward history; undefined when none. */
export function popNavForward() {
  const entry = state.navForward.pop();
  if (entry) {
    state.navHistory.push(rememberScroll(detectCurrentPage()));
    emptyHeaderSearchBox();
    byId('headerBackBtn')?.style.removeProperty('display');
  }
  return entry;
}
