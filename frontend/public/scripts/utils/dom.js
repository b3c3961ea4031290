// Looks the element up on every call: for elements that are rebuilt or added later.
// Typed loosely: what kind of element an id names is the caller's to know.
/** @type {(id: string) => any} */
export const byId = (id) => document.getElementById(id);
// The list area that every view fills with its own content.
export const resultsGrid = () => byId('resultsGrid');
/** @type {(name: string) => HTMLElement | null} */
const byClass = (name) =>
  /** @type {HTMLElement} */ (document.getElementsByClassName(name)[0]) || null;

// Handles of the page elements that several modules use, looked up once when
// the scripts start (they load after the markup). Elements that are rebuilt
// later are never reached through these.
export const dom = {
  audio: /** @type {HTMLAudioElement} */ (byId('audio')),
  playBtn: byId('playBtn'),
  pauseBtn: byId('pauseBtn'),
  miniBarFill: byId('miniBarFill'),
  volumeBar: byId('volumeBar'),
  trackThumb: byId('trackThumb'),
  ctxMenu: byId('ctxMenu'),
  sectionLabel: byId('sectionLabel'),
  lyricsToggleBtn: byId('lyricsToggleBtn'),
  lyricsPanel: byId('lyricsPanel'),
  fullPlayer: byId('fullPlayer'),
  fpClose: byId('fpClose'),
  fpThumb: byId('fpThumb'),
  fpTitle: byId('fpTitle'),
  fpArtist: byId('fpArtist'),
  fpPlay: byId('fpPlay'),
  fpPrev: byId('fpPrev'),
  fpNext: byId('fpNext'),
  fpShuffle: byId('fpShuffle'),
  fpRepeat: byId('fpRepeat'),
  fpVolume: byId('fpVolume'),
  fpCurrentTime: byId('fpCurrentTime'),
  fpDuration: byId('fpDuration'),
  fpProgressFill: byId('fpProgressFill'),
  fpProgressBg: byId('fpProgressBg'),
  fpLyricsContainer: byId('fpLyricsContainer'),
  deckPlayBtn: byId('deckPlayBtn'),
  deckPauseBtn: byId('deckPauseBtn'),
  deckNowPlaying: byId('deckNowPlaying'),
  navHome: byId('navHome'),
  navSearch: byId('navSearch'),
  navBrowse: byId('navBrowse'),
  navRecents: byId('navRecents'),
  navLibrary: byId('navLibrary'),
  changelogContent: byId('changelogContent'),
  navChangelog: byId('navChangelog'),
  navSettings: byId('navSettings'),
  settingsContent: byId('settingsContent'),
  navDonate: byId('navDonate'),
  navMobile: byId('navMobile'),
  mobileContent: byId('mobileContent'),
  navCredits: byId('navCredits'),
  creditsContent: byId('creditsContent'),

  currentTimeEl: byId('currentTime'),
  durationEl: byId('duration'),
  currentTitleEl: byId('currentTitle'),
  currentStatusEl: byId('currentStatus'),
  lyricsContainer: byId('lyrics-container'),
  songSearchInput: byId('songSearch'),
  mainArea: byClass('main-area'),
  changelog: byClass('changelog'),
  playerDeck: byClass('player-deck'),
  donateContent: byClass('donate'),
  timeDisplay: byClass('time-display'),
};

// A new element with an optional class list and text (set as text, never as markup).
export function makeElement(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// Shows `text` in `node` unless it shows it already. Even an equal write replaces
// the text node and lays its line out again, which the time displays would do
// four times a second for a figure that changes once a second.
export function showText(node, text) {
  if (node && node.textContent !== text) node.textContent = text;
}

// The same for an attribute: an equal value still queues a mutation record and
// tells assistive technology of a change.
export function showAttribute(node, name, value) {
  if (node && node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// An icon of the style sheet's mask set, e.g. icon('trash') for "icon-trash".
export function makeIcon(name) {
  return makeElement('span', `icon-mask icon-${name}`);
}
