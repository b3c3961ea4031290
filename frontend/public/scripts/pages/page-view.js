// What the catalogue pages share on screen: element builders, the grid's
// messages, section headings, the opening steps every page
// takes, and playing a track of a page's list in its context.
//
// Catalogue text enters the page only as text nodes and attribute values.
import { state } from '../state.js';
import { dom, makeElement, resultsGrid } from '../utils/dom.js';
import { renderArtists } from '../utils/helpers.js';
import { playSong } from '../player/audio-core.js';
import { getImageColors } from '../player/imageTheme.js';
import {
  rebuildSearchPlaybackQueue,
  setCurrentIndex,
  setCurrentList,
  syncSearchPlaybackIndexBySongId,
} from '../queue/queue-manager.js';
import {
  beginPageLoad,
  clearRailHighlight,
  highlightActive,
  pageLoadFinished,
  pushNavHistory,
  setViewTitle,
  showHomeView,
  showSkeletons,
} from '../ui/navigation.js';
import { setLyricsPanel } from '../player/lyrics-panel.js';
import { showCtxMenu } from '../menus/context-menu.js';

// The style sheet's phone breakpoint.
export const PHONE_WINDOW_PX = 480;

export function isPhoneWindow() {
  return window.innerWidth <= PHONE_WINDOW_PX;
}

export function image(className, src, alt = '') {
  const img = makeElement('img', className);
  img.loading = 'lazy'; // before the source, so that off-screen images load nothing yet
  img.decoding = 'async';
  img.alt = alt;
  if (src) img.src = src;
  return img;
}

// A button holding one masked icon; `title` names it for the pointer and for
// assistive technology.
export function iconButton(className, title, icon) {
  const button = makeElement('button', className);
  button.type = 'button';
  button.title = title;
  button.setAttribute('aria-label', title);
  button.append(makeElement('span', `icon-mask ${icon}`));
  return button;
}

// Clickable artist names of an artist text, as the page-wide artist-link
// listener opens them.
export function artistLinks(className, artistText) {
  const line = makeElement('div', className);
  renderArtists(line, artistText);
  return line;
}

// A page section with its level-2 heading.
export function section(className, heading) {
  const node = makeElement('section', className);
  node.append(makeElement('h2', 'artist-section-title', heading));
  return node;
}

// A dim message in place of the grid's content.
export function showPageMessage(text, { clearLabel = true } = {}) {
  const grid = resultsGrid();
  if (clearLabel && dom.sectionLabel) dom.sectionLabel.textContent = '';
  if (!grid) return;
  grid.className = 'results-grid';
  grid.replaceChildren(makeElement('p', 'dim-message', text));
}

// The grid emptied as a page's list grid.
export function emptyListGrid() {
  const grid = resultsGrid();
  grid.className = 'list-grid';
  grid.style.removeProperty('grid-template-columns');
  grid.replaceChildren();
  return grid;
}

// The first steps of every catalogue page: the view being left goes into the
// history, the main area shows with the page's title, the lyrics panel closes
// and loading cards fill the grid. Answers the load's check: false once a newer
// navigation has overtaken it.
export function openPage(entry, { title, label = '', skeletons, clearRail = false }) {
  pushNavHistory();
  showHomeView();
  const isCurrent = beginPageLoad(entry);
  setViewTitle(title);
  if (dom.sectionLabel) dom.sectionLabel.textContent = label;
  setLyricsPanel(false);
  showSkeletons(skeletons);
  if (clearRail) clearRailHighlight();
  return isCurrent;
}

// Reads a catalogue reply as JSON; a refused request still answers its JSON
// body (the catalogue explains a missing artist or album that way).
export async function fetchJson(path) {
  const response = await fetch(path);
  return response.json();
}

// The reply of a page's own request, or null when the load has been overtaken or
// has failed; a failure shows `failure` in the grid and logs under `logLabel`.
export async function loadPageReply(path, isCurrent, { failure, logLabel }) {
  try {
    const reply = await fetchJson(path);
    return isCurrent() ? { reply } : null;
  } catch (error) {
    if (!isCurrent()) return null;
    console.error(logLabel, error);
    showPageMessage(failure);
    pageLoadFinished(isCurrent);
    return null;
  }
}

// Reads a reply only when it is 2xx JSON; anything else counts as nothing.
export async function fetchJsonIfOk(path) {
  try {
    const response = await fetch(path);
    if (!response.ok) return null;
    return await response.json();
  } catch {
    return null;
  }
}

// ---- playing from a page ----

// Makes `songs` the current list and the playback context (`source` names the
// page), leaving playback alone.
export function useAsContext(songs, source) {
  setCurrentList(songs);
  rebuildSearchPlaybackQueue(songs, source);
}

// Plays the song at `position` of the current list, moving the context's
// position to it.
export function playListPosition(position, { album = '' } = {}) {
  const song = state.currentSearchList[position];
  if (!song) return;
  setCurrentIndex(position);
  syncSearchPlaybackIndexBySongId(song.videoId);
  playSong(song.videoId, song.title, song.thumb, song.channel, album, song.duration);
  highlightActive();
}

function sameSource(left, right) {
  return (
    Boolean(left && right) &&
    left.type === right.type &&
    String(left.id ?? '') === String(right.id ?? '')
  );
}

// Plays the song at `position` of a page's list. The list becomes the current
// list; it also becomes the context again unless the context is still this
// page's and holds the song (a shuffled context keeps its order).
export function playFromPageList(songs, position, source, { album = '' } = {}) {
  const song = songs[position];
  if (!song) return;
  const context = Array.isArray(state.searchPlaybackQueue) ? state.searchPlaybackQueue : [];
  if (
    sameSource(state.playbackSource, source) &&
    context.some((entry) => entry?.videoId === song.videoId)
  ) {
    setCurrentList(songs);
  } else {
    useAsContext(songs, source);
  }
  playListPosition(position, { album });
}

// The hero of an album or track takes a tint from its cover; background work
// that fails quietly, and only while its page is on screen.
export function tintFromArtwork(hero, cover, isCurrent) {
  if (!cover) return;
  getImageColors(cover).then(
    (color) => {
      if (isCurrent() && /^#[0-9a-f]{6}/i.test(color))
        hero.style.setProperty('--hero-tint', color.slice(0, 7));
    },
    () => {},
  );
}

// Opens the track menu for a song, from a right click or the menu button.
export function openTrackMenu(event, song) {
  event.preventDefault();
  event.stopPropagation();
  showCtxMenu(event, song);
}
