// Search: turns the text of a search box into one catalogue request and hands the
// reply to the results view. The last query and its reply are kept for as long as
// the page stays loaded, so coming back to search shows them without a request.
// Replies are numbered; one that a newer search has overtaken is dropped.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import {
  beginViewLoad,
  isNarrowWindow,
  scrollShownViewToTop,
  setActiveNav,
  setPrevView,
  setViewTitle,
  showHomeView,
  showSkeletons,
} from '../ui/navigation.js';
import {
  hasTracksField,
  limitSearchReply,
  normaliseQuery,
  normaliseSearchReply,
  resultsLabel,
  searchRequestPath,
  SEARCH_DEBOUNCE_MS,
} from './search-data.js';
import {
  onSearchAsked,
  onSearchBoxShown,
  renderEmptySearchView,
  showGridMessage,
  showSearchResults,
} from './search-ui.js';
import { clearPlaybackContext } from '../queue/queue-manager.js';

// A search starting ("searchstart") and an emptied search box leaving for the
// home view ("searchleave"): the views around search (../pages/routes.js) answer them.
/** @param {'searchstart'|'searchleave'} name */
function raiseSearchEvent(name) {
  window.dispatchEvent(new Event(name));
}

/** @param {() => void} listener */
export function onSearchStart(listener) {
  window.addEventListener('searchstart', () => listener());
}

/** @param {() => void} listener */
export function onSearchLeave(listener) {
  window.addEventListener('searchleave', () => listener());
}

export function cancelScheduledSearch() {
  if (state.searchDebounceTimer) clearTimeout(state.searchDebounceTimer);
  state.searchDebounceTimer = 0;
}

// An emptied search box: forget the search and go back to the home view.
function leaveSearchForHome() {
  clearSearchState();
  raiseSearchEvent('searchleave');
}

// The reply drawn, and kept as the one on screen.
function showReply(query, reply) {
  rememberShownReply(query, reply);
  showSearchResults(query, reply);
}

export async function runSearch(query) {
  const text = normaliseQuery(query);
  if (!text) {
    leaveSearchForHome();
    return;
  }
  raiseSearchEvent('searchstart');
  setPrevView(null); // a later closing of the queue view must not bring back an older view

  showHomeView();
  scrollShownViewToTop(); // new results, or the view typed from, start at the top
  setActiveNav(dom.navSearch);
  setViewTitle('Search');
  dom.sectionLabel.textContent = resultsLabel(text);

  if (
    state.loadedSearchQuery === text &&
    state.lastSearchQuery === text &&
    state.lastSearchResults
  ) {
    showReply(text, state.lastSearchResults);
    state.pendingSearchQuery = '';
    return;
  }

  state.activeSearchRequestId += 1;
  const requestId = state.activeSearchRequestId;
  state.pendingSearchQuery = text;
  showSkeletons(10);
  // A page opened meanwhile owns the grid: the reply is kept for the Search
  // button but not drawn.
  const isCurrentView = beginViewLoad();

  let reply;
  try {
    const response = await fetch(searchRequestPath(text));
    reply = await response.json();
  } catch (error) {
    if (requestId !== state.activeSearchRequestId) return;
    state.lastSearchQuery = text;
    state.lastSearchResults = null;
    state.loadedSearchQuery = '';
    state.pendingSearchQuery = '';
    if (!isCurrentView()) return;
    showGridMessage('Could not load search results.');
    console.error('Search failed:', error);
    return;
  }
  if (requestId !== state.activeSearchRequestId) return;
  state.lastSearchQuery = text;
  state.lastSearchResults = limitSearchReply(normaliseSearchReply(reply), state.maxSearchResults);
  state.pendingSearchQuery = '';
  if (!isCurrentView()) return;
  showReply(text, state.lastSearchResults);
}

// Searches after a quiet interval; a later call within it replaces the earlier one.
export function scheduleSearch(query) {
  cancelScheduledSearch();
  state.searchDebounceTimer = setTimeout(() => {
    state.searchDebounceTimer = 0;
    runSearch(query);
  }, SEARCH_DEBOUNCE_MS);
}

export function clearSearchState() {
  // The playback context is emptied in memory only; its stored copy stays until
  // the context is written again.
  clearPlaybackContext();
  state.lastSearchQuery = '';
  state.loadedSearchQuery = '';
  state.pendingSearchQuery = '';
  state.lastSearchResults = null;
  cancelScheduledSearch();
  state.activeSearchRequestId += 1; // a reply still in flight is now stale
}

export function showSearchView() {
  showHomeView();
  setActiveNav(dom.navSearch);
  if (state.lastSearchQuery && dom.songSearchInput)
    dom.songSearchInput.value = state.lastSearchQuery;
  if (
    !state.lastSearchQuery ||
    !state.lastSearchResults ||
    !hasTracksField(state.lastSearchResults)
  ) {
    renderEmptySearchView();
    return;
  }
  try {
    showReply(state.lastSearchQuery, state.lastSearchResults);
  } catch (error) {
    console.error('Could not show the held search results:', error);
  }
  const heading = document.getElementById('searchHeading');
  if (isNarrowWindow() && heading) {
    heading.style.display = 'block';
    document.querySelector('.main-content')?.prepend(heading);
  }
}

// The search view with nothing searched yet: the recent searches, for a new search.
export function showRecentSearchesView() {
  showHomeView();
  scrollShownViewToTop();
  setActiveNav(dom.navSearch);
  renderEmptySearchView({ withLastQuery: false });
}

// ---- the search boxes (the header's and the one of the empty search view) ----

export function handleSearchInput(value) {
  const text = normaliseQuery(value);
  if (!text) leaveSearchForHome();
  else scheduleSearch(text);
}

// Enter searches at once, unless the box is empty or its text is already shown
// or on its way. The header box also keeps Enter's default action from an empty box.
export function handleSearchEnter(event, value, { header = false } = {}) {
  const text = normaliseQuery(value);
  if (!text) {
    if (header) event.preventDefault();
    return;
  }
  if (text === state.loadedSearchQuery || text === state.pendingSearchQuery) {
    if (header) event.preventDefault();
    return;
  }
  event.preventDefault();
  cancelScheduledSearch();
  runSearch(text);
}

export function wireSearchBox(input, { header = false } = {}) {
  if (!input) return;
  input.addEventListener('input', () => handleSearchInput(input.value));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') handleSearchEnter(event, input.value, { header });
  });
}

/**
 * The reply on screen and its query: showing the same query again uses it.
 * @param {string} query
 * @param {object} reply
 */
export function rememberShownReply(query, reply) {
  state.loadedSearchQuery = query;
  state.lastSearchResults = reply;
}

// The search view's own box and its recent searches search as the header's box does.
onSearchAsked((query) => runSearch(query));
onSearchBoxShown((box) => wireSearchBox(box));
