// Which region of the window shows, which rail button is lit, the playing row's
// mark and the loading cards of the results grid.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { provideOperations } from '../player/hooks.js';

// The scripts share the style sheet's breakpoints.
export const NARROW_WINDOW_PX = 768;

export function isNarrowWindow() {
  return window.innerWidth <= NARROW_WINDOW_PX;
}

function byId(id) {
  return document.getElementById(id);
}

function setDisplay(element, value) {
  if (element) element.style.display = value;
}

export function setViewTitle(text) {
  const title = byId('viewTitle');
  if (title) title.textContent = text;
}

// The browsing view (main area) with nothing else beside it.
export function showHomeView() {
  setDisplay(dom.mainArea, 'flex');
  for (const region of [dom.changelogContent, dom.settingsContent, dom.creditsContent, dom.donateContent, dom.mobileContent]) {
    setDisplay(region, 'none');
  }
  setViewTitle('Explore');
  document.querySelector('.back-btn:not(#headerBackBtn)')?.remove();
  const back = byId('headerBackBtn');
  if (back) {
    if (state.navHistory.length > 0) back.style.removeProperty('display');
    else back.style.display = 'none';
  }
  byId('searchTabs')?.remove();
  if (isNarrowWindow()) setDisplay(byId('searchHeading'), 'none');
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
export function highlightActive() {
  const playingId = state.currentSongId;
  const isPlaying = (element) => Boolean(playingId) && element.dataset.videoId === playingId;
  for (const selector of ['.song-card', '.list-item']) {
    document.querySelectorAll(selector).forEach((element, position) => {
      element.classList.toggle('active', isPlaying(element) || position === state.currentIndex);
    });
  }
  for (const element of document.querySelectorAll('.artist-track-item, .album-track-row')) {
    element.classList.toggle('active', isPlaying(element));
  }
}

// Loading cards while a view waits for the catalogue.
export function showSkeletons(count = 10) {
  state.hoveredQueueSong = null;
  const grid = byId('resultsGrid');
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

provideOperations({ showHomeView, setActiveNav, getCurrentTab, highlightActive, showSkeletons });
