// Which view each place of the page opens: the home view with its content, a
// history entry when the back button replays it, and the view the queue view
// covered when it closes. The pages and views it opens import nothing of it;
// the entry module and the listeners below call it.
import { state } from '../state.js';
import { dom, resultsGrid } from '../utils/dom.js';
import {
  beginViewLoad,
  clearRailHighlight,
  popNavForward,
  popNavHistory,
  putPageBackOnScreen,
  reopenWithoutHistory,
  restoreCapturedResultsView,
  restoreEntryScroll,
  setActiveNav,
  setPrevView,
  setQueueViewOpen,
  setViewTitle,
  showChangelogView,
  showDonateView,
  showHomeView,
  showMainArea,
  showSettingsView,
} from '../ui/navigation.js';
import { albumPageHandler } from './album.js';
import { artistPageHandler } from './artist.js';
import { trackPageHandler } from './track.js';
import { showDiscographyView } from './discography.js';
import { loadRecommendations } from './recommendations.js';
import { showRecentsView } from './recents.js';
import { showBrowseView } from './browse.js';
import { openPlaylist } from '../library/playlist-view.js';
import { loadPlaylists } from '../library/playlist-ui.js';
import { onSearchLeave, onSearchStart, showSearchView } from '../search/search.js';
import { renderSearchTabs } from '../search/search-ui.js';

// The home view with its own content: what another view left in the grid and
// the section label goes, then the recommendations draw.
export function showHomeContent() {
  showHomeView();
  setActiveNav(dom.navHome);
  const grid = resultsGrid();
  if (grid) {
    grid.replaceChildren();
    grid.className = 'results-grid';
    grid.style.removeProperty('grid-template-columns');
  }
  if (dom.sectionLabel) dom.sectionLabel.textContent = '';
  return loadRecommendations();
}

function replayHome() {
  return showHomeContent();
}

function replay(entry) {
  switch (entry.type) {
    case 'album':
      return albumPageHandler(entry.id);
    case 'artist':
      return artistPageHandler(entry.id);
    case 'track':
      return trackPageHandler(entry.id);
    case 'playlist':
      return entry.id ? openPlaylist(entry.id) : replayHome();
    case 'discography':
      return showDiscographyView(entry.id);
    case 'search':
      return showSearchView();
    case 'recents':
      return showRecentsView();
    case 'browse':
      return showBrowseView(entry.id);
    case 'library':
      return loadPlaylists(true);
    default:
      return replayHome();
  }
}

// A back press while an earlier replay still loads takes the next entry at once;
// the newer replay makes the older one's load stale, so only the newest draws,
// and only the newest clears the flag.
let replayNumber = 0;

export async function goBack() {
  const entry = popNavHistory();
  if (!entry) {
    await loadRecommendations();
    return;
  }
  await replayHistoryEntry(entry);
}

// Forward again through the views the user went back from; nothing when there are none.
export async function goForward() {
  const entry = popNavForward();
  if (entry) await replayHistoryEntry(entry);
}

async function replayHistoryEntry(entry) {
  replayNumber += 1;
  const mine = replayNumber;
  state._goingBack = true;
  beginViewLoad();
  try {
    await replay(entry);
    if (mine === replayNumber) restoreEntryScroll(entry);
  } catch (error) {
    console.error('Could not go back:', error);
  } finally {
    if (mine === replayNumber) state._goingBack = false;
  }
}

export function closeQueueView() {
  setQueueViewOpen(false);
  const previous = state.prevView;
  const restored = Boolean(previous?.resultsView);
  if (restored) restoreCapturedResultsView(previous.resultsView);
  else loadRecommendations();
  switch (previous?.tab) {
    case 'changelog':
      setActiveNav(dom.navChangelog);
      showChangelogView();
      break;
    case 'settings':
      setActiveNav(dom.navSettings);
      showSettingsView();
      break;
    case 'recents':
      setActiveNav(dom.navRecents);
      showRecentsView();
      break;
    case 'donate':
      setActiveNav(dom.navDonate);
      showDonateView();
      break;
    case 'search':
      setActiveNav(dom.navSearch);
      showMainArea();
      if (previous.resultsView?.searchTabs) renderSearchTabs();
      break;
    default:
      setActiveNav(dom.navHome);
      showMainArea();
      if (!restored) setViewTitle('Explore');
      else resumeCapturedPage(previous.resultsView.page);
  }
  setPrevView(null);
}

// A catalogue page that the queue view covered is on screen again; one whose load
// the queue view interrupted loads again, without a history entry.
function resumeCapturedPage(page) {
  if (!page) return;
  if (page.entry.type === 'artist' || page.entry.type === 'discography') clearRailHighlight();
  if (page.entry.type === 'browse') setActiveNav(dom.navBrowse);
  if (page.drawn) {
    putPageBackOnScreen(page);
    return;
  }
  reopenWithoutHistory(() => replay(page.entry));
}

// A search that starts while the queue view is open closes it first.
onSearchStart(() => {
  if (state.queueViewOpen) closeQueueView();
});
// An emptied search box leaves for the home view.
onSearchLeave(() => showHomeContent());
