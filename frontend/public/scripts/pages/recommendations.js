// The home view ("Explore"): built from what was played and looked at on this
// machine. Plays are completed from the song cache or the catalogue, then up to
// five sections are drawn: the Recents quick grid, tracks related to the latest
// plays, recently seen artists, recently opened albums and the recently played
// tracks. A first start (no history) gets a welcome with a way in.
import { state } from '../state.js';
import { dom, makeElement, resultsGrid } from '../utils/dom.js';
import {
  artworkSourceSet,
  asText,
  easeOutCubic,
  getImageUrl,
  imageProxyAddress,
  prefersReducedMotion,
  renderArtists,
} from '../utils/helpers.js';
import { isRecord } from '../utils/values.js';
import { safeGetJSON, safeGetList, safeGetStorage, safeSetJSON } from '../utils/storage.js';
import { playSong } from '../player/audio-core.js';
import { writeTrackSnapshot } from '../search/track-snapshots.js';
import { RECENT_ALBUMS_KEY, RECENT_ALBUM_LIMIT, albumAddress, artistAddress } from './page-data.js';
import { fetchJsonIfOk } from './page-view.js';
import {
  SONG_CACHE_KEY,
  albumImage,
  artistFromReply,
  artistImageReference,
  artistInitial,
  buildListeningRecommendations as selectListeningRecommendations,
  cacheKey,
  enrichedSong,
  fallbackSong,
  playId,
  quickItems,
  recentArtistNames,
  recentlyPlayedOrder,
  recommendationItems,
  recommendationSong,
  scrollRowSong,
  scrollTarget,
} from './recommendations-data.js';
import { highlightActive, openPageAddress, showSkeletons } from '../ui/navigation.js';
import { showCtxMenu } from '../menus/context-menu.js';
import { showSearchView } from '../search/search.js';

const FAILURE_TEXT =
  'Could not load recommendations. Please click the home button again or try again later.';
const HISTORY_KEY = 'orvel_play_history';
const SCROLL_ANIMATION_MS = 400;
const SCROLL_EDGE_PX = 4;

function icon(name, className = 'icon-mask') {
  const node = makeElement('span', `${className} icon-${name}`);
  node.setAttribute('aria-hidden', 'true');
  return node;
}

// ---- the song cache: read once per page load, then kept in memory ----

let songCache = null;

export function getSongCache() {
  if (!songCache) {
    const stored = safeGetJSON(SONG_CACHE_KEY, null);
    songCache = isRecord(stored) ? stored : {};
  }
  return songCache;
}

export function saveSongCache() {
  safeSetJSON(SONG_CACHE_KEY, getSongCache()); // a full storage keeps the entry in memory only
}

export function enrichFromCache(play) {
  const entry = getSongCache()[cacheKey(play)];
  return entry && typeof entry === 'object' ? entry : null;
}

export function cacheEnriched(play, song) {
  getSongCache()[cacheKey(play)] = song;
  saveSongCache();
}

// Test support: the next read comes from storage again.
export function forgetSongCache() {
  songCache = null;
}

async function completePlay(play) {
  try {
    const reply = await fetchJsonIfOk(`/api/search?id=${encodeURIComponent(playId(play))}`);
    const song = reply === null ? null : enrichedSong(reply);
    if (!song) return fallbackSong(play);
    cacheEnriched(play, song);
    return song;
  } catch {
    return fallbackSong(play);
  }
}

// Every play, cached ones at once and the others from the catalogue all together.
async function completePlays(history) {
  return Promise.all(
    history.map(async (play) => {
      const cached = enrichFromCache(play);
      return cached
        ? { cached: true, song: cached }
        : { cached: false, song: await completePlay(play) };
    }),
  );
}

// ---- cards ----

// Through openPageAddress: after going back the address may already name the page.
function openAlbum(id) {
  if (id) openPageAddress(albumAddress(id));
}

function startSong(song) {
  playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
}

// Cards of the scroll rows show their picture 160 pixels wide; the quick grid's
// tiles 56: no full-size picture is decoded for them where a small one fills them.
function cardArtwork(src, alt, shownPixels = 160) {
  const image = makeElement('img');
  image.loading = 'lazy';
  image.decoding = 'async';
  image.alt = alt;
  const sources = artworkSourceSet(src);
  if (sources) {
    image.sizes = `${shownPixels}px`;
    image.srcset = sources;
  }
  image.src = src;
  return image;
}

export function createSongCard(song) {
  const card = makeElement('div', 'song-card');
  card.dataset.videoId = song.videoId;
  card.songRecord = song;
  const art = makeElement('div', 'thumb-wrap');
  art.append(cardArtwork(imageProxyAddress(song.thumb), ''));
  const overlay = makeElement('div', 'play-overlay');
  const button = makeElement('button', 'ov-btn');
  button.type = 'button';
  button.setAttribute('aria-label', `Play ${song.title}`);
  button.append(icon('play', 'icon-mask icon-mask-strong'));
  overlay.append(button);
  art.append(overlay);
  const artists = makeElement('p');
  if (song.channel) renderArtists(artists, song.channel);
  else artists.textContent = 'Unknown artist';
  card.append(art, makeElement('h3', '', song.title), artists);
  card.addEventListener('click', (event) => {
    if (event.target.closest('.artist-link')) return;
    startSong(song);
  });
  card.addEventListener('contextmenu', (event) => showCtxMenu(event, song));
  return card;
}

function placeholder(className, gradientTo, content) {
  const box = makeElement('div', `card-placeholder ${className}`);
  box.style.background = `linear-gradient(135deg, var(--accent), ${gradientTo})`;
  box.append(content);
  return box;
}

export function createMediaCard(item, type = 'album') {
  const card = makeElement('div', 'song-card media-card');
  card.dataset.type = type;
  const art = makeElement('div', 'thumb-wrap');
  const image = albumImage(item);
  const title = asText(item.title) || asText(item.name) || 'Untitled';
  if (image) art.append(cardArtwork(imageProxyAddress(image), title));
  else
    art.append(
      placeholder('album-placeholder', '#8b5cf6', icon('music', 'icon-mask placeholder-icon')),
    );
  card.append(
    art,
    makeElement('h3', '', title),
    makeElement('p', '', asText(item.subtitle) || 'Album'),
  );
  const id = asText(item.id);
  card.addEventListener('click', () => openAlbum(id));
  return card;
}

export function getArtistImage(artist) {
  const reference = artistImageReference(artist);
  return reference ? getImageUrl(reference, 750) : '';
}

export function createArtistCard(name, artist) {
  const card = makeElement('div', 'song-card artist-card');
  const art = makeElement('div', 'thumb-wrap');
  const image = getArtistImage(artist);
  if (image) art.append(cardArtwork(image, name));
  else
    art.append(
      placeholder(
        'artist-placeholder',
        '#06b6d4',
        makeElement('span', 'artist-initial', artistInitial(name)),
      ),
    );
  card.append(art, makeElement('h3', '', name), makeElement('p', '', 'Artist'));
  card.addEventListener('click', () => openPageAddress(artistAddress(name)));
  return card;
}

// ---- scroll rows ----

function scrollButton(direction) {
  const button = makeElement('button', `scroll-btn ${direction < 0 ? 'prev' : 'next'}`);
  button.type = 'button';
  button.setAttribute('aria-label', direction < 0 ? 'Scroll left' : 'Scroll right');
  button.append(
    icon(direction < 0 ? 'chevron-left' : 'chevron-right', 'icon-mask icon-mask-strong'),
  );
  return button;
}

export function createScrollRow() {
  const wrap = makeElement('div', 'scroll-row-wrap');
  const prev = scrollButton(-1);
  const next = scrollButton(1);
  const row = makeElement('div', 'scroll-row');
  wrap.append(prev, row, next);

  const updateButtons = () => {
    const end = row.scrollWidth - row.clientWidth - SCROLL_EDGE_PX;
    prev.hidden = row.scrollLeft <= SCROLL_EDGE_PX;
    next.hidden = row.scrollLeft >= end;
  };
  let animation = 0;
  const scrollBy = (direction) => {
    cancelAnimationFrame(animation);
    const from = row.scrollLeft;
    const to = scrollTarget(from, row.clientWidth, row.scrollWidth, direction);
    if (prefersReducedMotion()) {
      row.scrollLeft = to;
      return;
    }
    const started = performance.now();
    const step = (now) => {
      const progress = (now - started) / SCROLL_ANIMATION_MS;
      row.scrollLeft = from + (to - from) * easeOutCubic(progress);
      animation = progress < 1 ? requestAnimationFrame(step) : 0;
    };
    animation = requestAnimationFrame(step);
  };
  prev.addEventListener('click', () => scrollBy(-1));
  next.addEventListener('click', () => scrollBy(1));
  row.addEventListener('scroll', updateButtons, { passive: true });
  if (typeof ResizeObserver === 'function') new ResizeObserver(updateButtons).observe(row);
  wrap.whenFilled = () => requestAnimationFrame(updateButtons);
  return { wrap, row };
}

// Song cards of catalogue items (search or recommendation fields); a snapshot of
// each track is kept so that it can be shown later without the catalogue.
export function renderScrollRow(items) {
  const { wrap, row } = createScrollRow();
  for (const item of items) {
    const song = scrollRowSong(item);
    if (!song) continue;
    try {
      writeTrackSnapshot(song);
    } catch {
      // a snapshot that cannot be written only costs the offline view
    }
    row.append(createSongCard(song));
  }
  wrap.whenFilled();
  return wrap;
}

function songsRow(songs) {
  return renderScrollRow(songs.map((song) => ({ id: song.videoId, ...song })));
}

function sectionHeading(text, { size = 23, first = false } = {}) {
  const block = makeElement('div', first ? 'home-section-head first' : 'home-section-head');
  const heading = makeElement('h2', 'home-section-title', text);
  if (size !== 23) heading.style.fontSize = `${size}px`;
  block.append(heading);
  return block;
}

// ---- sections ----

function quickCard(item, runAction) {
  const card = makeElement('div', 'recent-quick-card');
  card.dataset.type = item.type;
  card.tabIndex = 0;
  card.setAttribute('role', 'button');
  if (item.image) {
    card.append(
      cardArtwork(imageProxyAddress(item.image), '', 56),
      makeElement('span', 'rq-label', item.title),
    );
  } else {
    const fallback = makeElement('div', 'rq-fallback');
    const iconName = item.type === 'song' ? 'music' : item.type === 'album' ? 'disc' : 'user';
    fallback.append(
      icon(iconName, 'icon-mask rq-icon'),
      makeElement('span', 'rq-label', item.title),
    );
    card.append(fallback);
  }
  card.addEventListener('click', runAction);
  card.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      runAction();
    }
  });
  return card;
}

function quickGrid(history, albums, artistNames) {
  const items = quickItems(history, albums, artistNames);
  if (items.length === 0) return null;
  const section = document.createDocumentFragment();
  section.append(sectionHeading('Recents', { first: true }));
  const grid = makeElement('div', 'recent-quick-grid');
  for (const item of items) {
    const action =
      item.type === 'song'
        ? () => startSong(item.song)
        : item.type === 'album'
          ? () => openAlbum(item.albumId)
          : () => openPageAddress(artistAddress(item.artistName));
    grid.append(quickCard(item, action));
  }
  section.append(grid);
  return section;
}

async function relatedTracks(seed, played) {
  const history = played.slice(0, 50).map(encodeURIComponent).join(',');
  const response = await fetch(
    `/api/recommendations?id=${encodeURIComponent(seed)}&history=${history}`,
  );
  if (!response.ok) return null;
  return response.json();
}

export function buildListeningRecommendations(recentSongs) {
  return selectListeningRecommendations(recentSongs, relatedTracks);
}

async function artistCards(names) {
  const lookups = names.map(async (name) => {
    try {
      const response = await fetch(`/api/search?a=${encodeURIComponent(name)}`);
      if (!response.ok) return null;
      let artist = null;
      try {
        artist = artistFromReply(await response.json());
      } catch {
        artist = null; // an unreadable reply still shows the artist, without picture
      }
      return createArtistCard(name, artist);
    } catch {
      return createArtistCard(name, null);
    }
  });
  return (await Promise.all(lookups)).filter(Boolean);
}

// ---- the view ----

let homeLoad = 0;

// A load draws only while it is the newest one and the grid still shows home.
function homeLoadCheck() {
  homeLoad += 1;
  const mine = homeLoad;
  return () =>
    mine === homeLoad &&
    !state.queueViewOpen &&
    dom.mainArea?.style.display !== 'none' &&
    document.getElementById('viewTitle')?.textContent === 'Explore';
}

// Home is where going back ends, so its load hides the Back button; while the
// history still holds views (home reached by a rail click or a back press), Back
// stays, or the views behind it could never be reached again.
function hideBackButton() {
  const back = document.getElementById('headerBackBtn');
  if (back && state.navHistory.length === 0) back.style.display = 'none';
}

function showFailure(grid) {
  grid.className = 'results-grid';
  grid.replaceChildren(makeElement('p', 'dim-message', FAILURE_TEXT));
}

// A first start: the welcome, a way into search, and a selection from the
// catalogue to start from.
async function showWelcome(grid, isCurrent) {
  grid.style.gridTemplateColumns = '1fr';
  grid.className = 'results-grid';
  const search = makeElement('button', 'welcome-search-btn', 'Search the catalogue');
  search.type = 'button';
  search.addEventListener('click', () => {
    showSearchView();
    dom.songSearchInput?.focus();
  });
  const welcome = makeElement('div', 'home-welcome');
  welcome.append(
    makeElement('h1', '', 'Hi! Welcome to Orvel!'),
    makeElement('br'),
    makeElement(
      'p',
      'section-empty',
      "It looks like you're new here! Search for songs to get started!",
    ),
    search,
  );
  grid.replaceChildren(welcome);

  let items;
  try {
    const reply = await fetchJsonIfOk('/api/recommendations');
    items =
      reply === null
        ? null
        : recommendationItems(reply)
            .map(recommendationSong)
            .filter((song) => song?.videoId);
  } catch {
    items = null;
  }
  if (!isCurrent()) return;
  if (items === null) {
    grid.append(makeElement('p', 'dim-message', FAILURE_TEXT));
  } else if (items.length > 0) {
    grid.append(sectionHeading('Start listening'), songsRow(items));
  }
}

export async function loadRecommendations() {
  const grid = resultsGrid();
  if (!grid) return;
  hideBackButton();
  document.getElementById('viewTitle').textContent = 'Explore';
  const isCurrent = homeLoadCheck();

  const historyText = safeGetStorage(HISTORY_KEY, null);
  if (historyText === null) return showWelcome(grid, isCurrent);
  let history;
  try {
    history = JSON.parse(historyText);
  } catch {
    return; // damaged history: leave the view as it is
  }
  if (!Array.isArray(history) || history.length === 0) return showWelcome(grid, isCurrent);

  if (dom.sectionLabel) dom.sectionLabel.textContent = '';
  showSkeletons(10);

  try {
    const plays = history.filter((play) => play !== null && typeof play === 'object').slice(0, 50);
    const recentlyPlayed = recentlyPlayedOrder(await completePlays(plays));
    if (!isCurrent()) return;

    const albums = safeGetList(RECENT_ALBUMS_KEY).slice(0, RECENT_ALBUM_LIMIT);
    const artistNames = recentArtistNames(state.recentArtists, safeGetList('orvel_recent_artists'));

    grid.replaceChildren();
    grid.className = 'results-grid home-grid';
    grid.style.removeProperty('grid-template-columns');
    const quick = quickGrid(plays, albums, artistNames);
    if (quick) grid.append(quick);

    const listening = await buildListeningRecommendations(plays);
    if (!isCurrent()) return;
    if (listening.songs.length > 0) {
      grid.append(
        sectionHeading('Based on your listening', { first: true }),
        songsRow(listening.songs),
      );
    } else if (listening.seeds > 0 && listening.failedSeeds === listening.seeds) {
      // Every request failed: say so where the section would be.
      grid.append(
        sectionHeading('Based on your listening', { first: true }),
        makeElement('p', 'dim-message', FAILURE_TEXT),
      );
    }

    if (artistNames.length > 0) {
      grid.append(sectionHeading('Recently Viewed Artists'));
      const cards = await artistCards(artistNames);
      if (!isCurrent()) return;
      if (cards.length > 0) {
        const { wrap, row } = createScrollRow();
        row.append(...cards);
        grid.append(wrap);
        wrap.whenFilled();
      }
    }

    if (albums.length > 0) {
      const { wrap, row } = createScrollRow();
      for (const album of albums) row.append(createMediaCard(album, 'album'));
      grid.append(sectionHeading('Jump back in'), wrap);
      wrap.whenFilled();
    }

    if (recentlyPlayed.length > 0) {
      grid.append(sectionHeading('Recently Played', { size: 18 }), songsRow(recentlyPlayed));
    }
    highlightActive();
  } catch (error) {
    console.error('Could not load recommendations:', error);
    if (isCurrent()) showFailure(grid);
  }
}
