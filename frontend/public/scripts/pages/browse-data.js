// Pure pieces of the Browse view and the album page's release details: which
// list a history entry names (with its sort and filters), the catalogue request
// of one page of it, the release type names and the disc sections of an album.
// Nothing here touches the page.
import { asText, isRecord } from '../utils/values.js';

export const BROWSE_PAGE_SIZE = 100;

/** @type {{ list: string, label: string }[]} */
export const BROWSE_LISTS = [
  { list: 'artists', label: 'Artists' },
  { list: 'albums', label: 'Albums' },
  { list: 'genres', label: 'Genres' },
  { list: 'recent', label: 'Recently added' },
];

export const ALBUM_SORTS = [
  { value: 'name', label: 'Name' },
  { value: 'artist', label: 'Artist' },
  { value: 'year', label: 'Year' },
  { value: 'added', label: 'Date added' },
  { value: 'played', label: 'Most played' },
];

export const RELEASE_TYPES = [
  { value: 'album', label: 'Album' },
  { value: 'ep', label: 'EP' },
  { value: 'single', label: 'Single' },
  { value: 'compilation', label: 'Compilation' },
];

// The filters each list takes, in the order they enter an entry id and a request.
const FILTERS_OF = {
  artists: ['letter'],
  albums: ['sort', 'genre', 'yearFrom', 'yearTo', 'type'],
  genres: [],
  recent: ['genre', 'yearFrom', 'yearTo', 'type'],
};

// "Album", "EP", "Single" or "Compilation" for a catalogue release type; an
// unknown or missing type reads as an album.
export function releaseTypeName(type) {
  const known = RELEASE_TYPES.find((entry) => entry.value === asText(type).trim().toLowerCase());
  return known ? known.label : 'Album';
}

// ---- the list a history entry names ----

/**
 * The list on screen with its sort and filters; empty filters are left out.
 * @typedef {{ list: string, sort?: string, genre?: string, yearFrom?: string,
 *   yearTo?: string, type?: string, letter?: string }} BrowseView
 */

/** @returns {BrowseView} */
function cleanView(list, fields) {
  const known = Object.hasOwn(FILTERS_OF, list) ? list : 'artists';
  /** @type {BrowseView} */
  const view = { list: known };
  for (const key of FILTERS_OF[known]) {
    const value = asText(fields[key]).trim();
    if (value) view[key] = value;
  }
  if (view.sort === 'name') delete view.sort; // the catalogue's default order
  return view;
}

// The history entry id of a view: the list name, then its filters as a query.
export function browseEntryId(view) {
  const clean = cleanView(asText(view?.list), isRecord(view) ? view : {});
  const query = new URLSearchParams();
  for (const key of FILTERS_OF[clean.list]) if (clean[key]) query.set(key, clean[key]);
  const text = query.toString();
  return text ? `${clean.list}?${text}` : clean.list;
}

/** @returns {BrowseView} */
export function browseViewOfEntry(id) {
  const text = asText(id);
  const mark = text.indexOf('?');
  const list = mark < 0 ? text : text.slice(0, mark);
  const query = new URLSearchParams(mark < 0 ? '' : text.slice(mark + 1));
  return cleanView(list, Object.fromEntries(query));
}

// The view with some of its filters changed (an empty value removes one).
export function withFilters(view, changes) {
  return browseViewOfEntry(browseEntryId({ ...view, ...changes }));
}

// The catalogue path of one page of a view's list; `cursor` continues after an
// earlier page. The letter of the artists' index is not a catalogue filter: the
// view jumps there with the index's own cursor.
export function browseRequestPath(view, { cursor = '', limit = BROWSE_PAGE_SIZE } = {}) {
  const query = new URLSearchParams();
  for (const key of FILTERS_OF[view.list] ?? [])
    if (key !== 'letter' && view[key]) query.set(key, view[key]);
  if (cursor) query.set('cursor', cursor);
  query.set('limit', String(limit));
  return `/api/browse/${view.list}?${query}`;
}

// The index entries of an artists' first page that the view can jump to.
export function artistIndex(reply) {
  const index = isRecord(reply) && Array.isArray(reply.index) ? reply.index : [];
  return index
    .filter((entry) => isRecord(entry) && asText(entry.letter) && asText(entry.cursor))
    .map((entry) => ({
      letter: asText(entry.letter),
      count: Number(entry.count) || 0,
      cursor: asText(entry.cursor),
    }));
}

// ---- an album's discs ----

// The disc sections of an album's tracks, in the reply's order: one per change of
// disc number, with the tracks' positions; an album of one disc has no sections.
export function discSections(tracks) {
  const list = Array.isArray(tracks) ? tracks : [];
  /** @type {{ disc: number, subtitle: string, positions: number[] }[]} */
  const sections = [];
  list.forEach((track, position) => {
    const disc = Number(isRecord(track) ? track.disc : undefined);
    const number = Number.isInteger(disc) && disc > 0 ? disc : 1;
    const last = sections.at(-1);
    if (last && last.disc === number) {
      last.positions.push(position);
      if (!last.subtitle) last.subtitle = asText(track?.discSubtitle).trim();
      return;
    }
    sections.push({
      disc: number,
      subtitle: asText(track?.discSubtitle).trim(),
      positions: [position],
    });
  });
  return sections.length > 1 ? sections : [];
}

export function discHeading({ disc, subtitle }) {
  return subtitle ? `Disc ${disc}: ${subtitle}` : `Disc ${disc}`;
}
