// The Browse view: the library's artists A to Z, its albums in any order the
// catalogue keeps (filtered by genre, years and release type), its genres and
// what was added lately. Each list, sort and filter is a history entry; the rows
// are drawn windowed and the next page is fetched as the end comes near.
import { dom, makeElement } from '../utils/dom.js';
import { asText, isRecord } from '../utils/values.js';
import { thumbnailAddress } from '../utils/helpers.js';
import { openPageAddress, pageLoadFinished, setActiveNav } from '../ui/navigation.js';
import { windowedList } from '../ui/windowed-list.js';
import { albumAddress, artistAddress, proxyImg } from './page-data.js';
import { emptyListGrid, image, openPage, showPageMessage } from './page-view.js';
import {
  ALBUM_SORTS,
  BROWSE_LISTS,
  RELEASE_TYPES,
  artistIndex,
  browseEntryId,
  browseRequestPath,
  browseViewOfEntry,
  releaseTypeName,
  withFilters,
} from './browse-data.js';

export const BROWSE_ROW_HEIGHT = 64;
// Rows left below the drawn part when the next page is asked for.
const FETCH_AHEAD_ROWS = 40;

const NOUNS = { artists: 'artists', albums: 'albums', genres: 'genres', recent: 'albums' };

// The list drawn last; its listeners go when another replaces it.
let shownList = null;

// ---- requests ----

// One page of a list: its items and the cursor after them, or the catalogue's
// message when it refused.
async function fetchListPage(path) {
  let response;
  try {
    response = await fetch(path);
  } catch (error) {
    return { error: `the catalogue cannot be reached (${asText(error?.message) || 'network'})` };
  }
  const reply = await response.json().catch(() => null);
  if (!response.ok || !isRecord(reply))
    return { error: asText(reply?.error) || `the catalogue answered ${response.status}` };
  return {
    reply,
    items: Array.isArray(reply.items) ? reply.items.filter(isRecord) : [],
    next: asText(reply.next),
  };
}

// Every genre, for the genre filter; an empty list when they cannot be had.
async function fetchAllGenres() {
  const names = [];
  let cursor = '';
  do {
    const page = await fetchListPage(browseRequestPath({ list: 'genres' }, { cursor, limit: 200 }));
    if (page.error) return names;
    for (const genre of page.items) names.push(asText(genre.name));
    cursor = page.next;
  } while (cursor);
  return names;
}

// ---- rows ----

function activateOnEnter(row, open) {
  row.tabIndex = 0;
  row.addEventListener('click', open);
  row.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    open();
  });
}

function countText(count, one, many) {
  const value = Number(count) || 0;
  return `${value.toLocaleString('en')} ${value === 1 ? one : many}`;
}

function rowWith(artwork, title, detail) {
  const row = makeElement('div', 'browse-row');
  const text = makeElement('div', 'browse-row-text');
  text.append(
    makeElement('div', 'browse-row-title', title),
    makeElement('div', 'browse-row-detail', detail),
  );
  row.append(artwork, text);
  return row;
}

function artistRow(artist) {
  const name = asText(artist.name);
  const picture = asText(artist.picture);
  const artwork = picture
    ? image('browse-row-art round', thumbnailAddress(proxyImg(picture)), '')
    : makeElement('div', 'browse-row-art round placeholder', Array.from(name.trim() || '?')[0]);
  const row = rowWith(
    artwork,
    name,
    `${countText(artist.albumCount, 'release', 'releases')} \u00b7 ${countText(artist.trackCount, 'track', 'tracks')}`,
  );
  activateOnEnter(row, () => openPageAddress(artistAddress(name)));
  return row;
}

function albumRow(album) {
  const detail = [asText(album.artist), asText(album.year), releaseTypeName(album.type)]
    .filter(Boolean)
    .join(' \u00b7 ');
  const row = rowWith(
    image('browse-row-art', thumbnailAddress(proxyImg(album.cover)), ''),
    asText(album.title),
    detail,
  );
  const id = asText(album.id).trim();
  if (id) row.dataset.albumId = id;
  activateOnEnter(row, () => {
    if (id) openPageAddress(albumAddress(id));
  });
  return row;
}

function genreRow(genre) {
  const name = asText(genre.name);
  const row = rowWith(
    makeElement('div', 'browse-row-art placeholder', Array.from(name.trim() || '?')[0]),
    name,
    `${countText(genre.albumCount, 'album', 'albums')} \u00b7 ${countText(genre.trackCount, 'track', 'tracks')}`,
  );
  activateOnEnter(row, () => showBrowseView(browseEntryId({ list: 'albums', genre: name })));
  return row;
}

const ROW_OF = { artists: artistRow, albums: albumRow, recent: albumRow, genres: genreRow };

// ---- controls ----

function openView(view) {
  return showBrowseView(browseEntryId(view));
}

function listTabs(view) {
  const tabs = makeElement('div', 'browse-tabs');
  tabs.setAttribute('role', 'toolbar');
  tabs.setAttribute('aria-label', 'Browse by');
  for (const { list, label } of BROWSE_LISTS) {
    const tab = makeElement('button', 'browse-tab', label);
    tab.type = 'button';
    tab.dataset.list = list;
    tab.setAttribute('aria-pressed', String(list === view.list));
    tab.addEventListener('click', () => {
      if (list !== view.list) openView({ list });
    });
    tabs.append(tab);
  }
  return tabs;
}

function labelled(text, control) {
  const label = makeElement('label', 'browse-control');
  label.append(makeElement('span', 'browse-control-label', text), control);
  return label;
}

function selectOf(name, options, value) {
  const select = makeElement('select', 'browse-select');
  select.name = name;
  for (const option of options) {
    const node = makeElement('option', '', option.label);
    node.value = option.value;
    select.append(node);
  }
  select.value = value;
  return select;
}

function yearInput(name, value) {
  const input = makeElement('input', 'browse-year');
  input.type = 'number';
  input.name = name;
  input.min = '1';
  input.max = '9999';
  input.placeholder = name === 'yearFrom' ? 'From' : 'To';
  input.value = value ?? '';
  return input;
}

// The genre filter fills in once every genre is known; the chosen one shows at once.
function genreSelect(view, isCurrent) {
  const chosen = view.genre ?? '';
  const select = selectOf('genre', [{ value: '', label: 'Any genre' }], chosen);
  if (chosen) {
    select.append(Object.assign(makeElement('option', '', chosen), { value: chosen }));
    select.value = chosen;
  }
  fetchAllGenres().then((names) => {
    if (!isCurrent()) return;
    for (const name of names) {
      if (name === chosen) continue;
      select.append(Object.assign(makeElement('option', '', name), { value: name }));
    }
  });
  return select;
}

function albumControls(view, isCurrent) {
  const controls = makeElement('div', 'browse-controls');
  if (view.list === 'albums')
    controls.append(labelled('Sort', selectOf('sort', ALBUM_SORTS, view.sort ?? 'name')));
  controls.append(
    labelled('Genre', genreSelect(view, isCurrent)),
    labelled('Years', yearInput('yearFrom', view.yearFrom)),
    labelled('to', yearInput('yearTo', view.yearTo)),
    labelled(
      'Type',
      selectOf('type', [{ value: '', label: 'Any type' }, ...RELEASE_TYPES], view.type ?? ''),
    ),
  );
  // Every control is read, not only the one changed: a second change made
  // before the first one's list has drawn keeps both.
  // The first change opens another list and these controls are done: the
  // field that changed reports its change again as opening the list moves the
  // focus away from it.
  let done = false;
  controls.addEventListener('change', () => {
    if (done || !controls.isConnected) return;
    const chosen = {};
    for (const control of controls.querySelectorAll('select, input'))
      chosen[control.name] = /** @type {HTMLInputElement} */ (control).value.trim();
    const next = withFilters(view, chosen);
    if (browseEntryId(next) === browseEntryId(view)) return;
    done = true;
    openView(next);
  });
  return controls;
}

function letterIndex(view, index) {
  const bar = makeElement('div', 'browse-index');
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Jump to letter');
  const all = makeElement('button', 'browse-letter', 'All');
  all.type = 'button';
  all.setAttribute('aria-pressed', String(!view.letter));
  all.addEventListener('click', () => openView({ list: 'artists' }));
  bar.append(all);
  for (const entry of index) {
    const button = makeElement('button', 'browse-letter', entry.letter);
    button.type = 'button';
    button.title = countText(entry.count, 'artist', 'artists');
    button.setAttribute('aria-pressed', String(view.letter === entry.letter));
    button.addEventListener('click', () => openView({ list: 'artists', letter: entry.letter }));
    bar.append(button);
  }
  return bar;
}

// ---- the view ----

// The rows of a list and the fetching of its next pages.
function drawList(view, first, isCurrent) {
  const items = [...first.items];
  let next = first.next;
  let fetching = false;
  const status = makeElement('p', 'browse-status dim-message');
  const drawRow = ROW_OF[view.list];
  const list = windowedList({
    className: `browse-list browse-${view.list}`,
    rowHeight: BROWSE_ROW_HEIGHT,
    drawRow: (index) => drawRow(items[index]),
    onRangeDrawn: ({ end, count }) => {
      if (next && !fetching && end >= count - FETCH_AHEAD_ROWS) fetchMore();
    },
  });

  async function fetchMore() {
    fetching = true;
    status.textContent = 'Loading more\u2026';
    const page = await fetchListPage(browseRequestPath(view, { cursor: next }));
    if (!isCurrent()) return;
    fetching = false;
    if (page.error) {
      status.textContent = `Could not load more ${NOUNS[view.list]}: ${page.error}`;
      const retry = makeElement('button', 'browse-retry', 'Try again');
      retry.type = 'button';
      retry.addEventListener('click', () => fetchMore());
      status.append(' ', retry);
      return;
    }
    items.push(...page.items);
    next = page.next;
    status.textContent = '';
    list.setCount(items.length);
  }

  shownList?.dispose();
  shownList = list;
  return { list, status };
}

function emptyText(view) {
  if (view.list === 'genres') return 'No genres in the library.';
  if (view.list === 'artists') return 'No artists in the library.';
  return Object.keys(view).length > 1
    ? 'No albums match these filters.'
    : 'No albums in the library.';
}

function drawBrowseView(view, first, index, isCurrent) {
  const wrap = makeElement('div', 'browse-view');
  wrap.append(listTabs(view));
  if (view.list === 'albums' || view.list === 'recent') wrap.append(albumControls(view, isCurrent));
  if (view.list === 'artists' && index.length > 0) wrap.append(letterIndex(view, index));
  const total = first.reply.total;
  if (total !== undefined && total !== null)
    wrap.append(
      makeElement(
        'p',
        'browse-total',
        countText(total, NOUNS[view.list].replace(/s$/, ''), NOUNS[view.list]),
      ),
    );
  if (first.items.length === 0) {
    wrap.append(makeElement('p', 'dim-message', emptyText(view)));
    emptyListGrid().append(wrap);
    return;
  }
  const { list, status } = drawList(view, first, isCurrent);
  wrap.append(list.element, status);
  emptyListGrid().append(wrap);
  list.setCount(first.items.length);
}

// Opens the Browse view on the list an entry id names (the artists without one).
export async function showBrowseView(entryId = 'artists') {
  const view = browseViewOfEntry(entryId);
  const isCurrent = openPage(
    { type: 'browse', id: browseEntryId(view) },
    { title: 'Browse', skeletons: 8 },
  );
  setActiveNav(dom.navBrowse);
  const noun = NOUNS[view.list];
  let first = await fetchListPage(browseRequestPath(view));
  if (!isCurrent()) return;
  const index = view.list === 'artists' ? artistIndex(first.reply) : [];
  if (!first.error && view.letter) {
    // The first page gives the index; the list then starts at the letter's cursor.
    const entry = index.find((candidate) => candidate.letter === view.letter);
    const total = first.reply.total;
    first = entry
      ? await fetchListPage(browseRequestPath(view, { cursor: entry.cursor }))
      : { reply: {}, items: [], next: '' };
    if (!isCurrent()) return;
    if (!first.error) first.reply = { ...first.reply, total };
  }
  if (first.error) showPageMessage(`Could not load ${noun}: ${first.error}`);
  else drawBrowseView(view, first, index, isCurrent);
  pageLoadFinished(isCurrent);
}
