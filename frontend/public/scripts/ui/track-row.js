// One track row for every list of songs (search results, playlists, the offline
// songs, an artist's discography and popular tracks, an album's tracks, recent
// plays, the queue): number, artwork,
// title, artists, duration and the "More" button, from one song record.
//
//   const wrap = trackRow(song, { number: 3, onMenu: showCtxMenu, onPlay });
//
// The row carries the song's id (`data-video-id`) and the record itself
// (`songRecord`): the gestures, the keyboard and the playing mark find rows
// that way. Catalogue text enters the row only as text and attribute values.
import { state } from '../state.js';
import { dlIconSvg } from '../config.js';
import { makeElement } from '../utils/dom.js';
import { asText, renderArtists, thumbnailAddress } from '../utils/helpers.js';

export const ARTWORK_PX = 44;

// The cells' classes of each row kind: a list row (inside a `list-item-wrap`, which
// the swipe gesture slides), a queue row (no wrapper; reordered by drag), an album
// page's row (a grid of number, title and artists, duration and More; no artwork)
// and an artist page's popular track. Only list rows have the wrapper.
const LAYOUTS = {
  list: {
    row: 'list-item',
    number: 'list-num',
    thumb: 'list-thumb',
    info: 'list-info',
    title: 'list-title',
    titleTag: 'div',
    artists: 'list-channel',
    duration: 'list-duration',
    more: 'dotted',
    wrapped: true,
  },
  queue: {
    row: 'queue-item',
    number: 'list-num',
    thumb: 'queue-thumb',
    info: 'queue-info',
    title: 'queue-title',
    titleTag: 'h4',
    artists: 'queue-artists',
    duration: 'list-duration',
    more: 'dotted',
    wrapped: false,
  },
  album: {
    row: 'album-track-row',
    number: 'album-track-num',
    thumb: '',
    info: 'album-track-info',
    title: 'album-track-title',
    titleTag: 'div',
    artists: 'album-track-artist',
    duration: 'album-track-duration list-duration',
    more: 'dotted album-track-ctx',
    wrapped: false,
  },
  artist: {
    row: 'artist-track-item',
    number: 'artist-track-num',
    thumb: 'artist-track-art',
    info: 'artist-track-info',
    title: 'artist-track-title',
    titleTag: 'div',
    artists: 'artist-track-meta',
    duration: 'artist-track-duration',
    more: 'dotted',
    wrapped: false,
  },
};

/** The "More" button's accessible name for one song. */
export function moreLabel(song) {
  return `More options for ${asText(song?.title).trim() || 'this track'}`;
}

function artworkImage(className, address, setArtwork) {
  const thumb = makeElement('img', className);
  thumb.decoding = 'async';
  thumb.width = ARTWORK_PX; // the box is known before the image arrives: no relayout when it does
  thumb.height = ARTWORK_PX;
  thumb.alt = '';
  if (setArtwork) {
    setArtwork(thumb, address);
  } else {
    thumb.loading = 'lazy'; // before the source, so that off-screen rows load nothing yet
    if (address) thumb.src = address;
  }
  return thumb;
}

// The artist line's links: one per comma-separated name, or one for the whole
// text where the catalogue's display text names a single artist page.
function fillArtists(element, text, whole) {
  if (!whole) {
    renderArtists(element, text);
    return;
  }
  if (!text) return;
  const link = makeElement('span', 'artist-link', text);
  link.dataset.artist = text;
  element.append(link);
}

// A click on a control inside the row (a button, an artist link) is not a click
// on the row itself.
const NOT_THE_ROW = '.artist-link, button, .queue-item-actions';

/**
 * Builds one track row.
 *
 * @param {{ videoId: string, title?: string, thumb?: string, channel?: string, artist?: string,
 *   duration?: string | number }} song
 * @param {object} [options]
 * @param {'list' | 'queue' | 'album' | 'artist'} [options.layout] 'list' (default) answers
 *   the `list-item-wrap`; the others answer the row itself: 'queue' draggable, with a grip
 *   first; 'album' without artwork
 * @param {number} [options.number] shown first (1-based); omitted: no number cell
 * @param {string} [options.artwork] the artwork address; default: the song's `thumb`
 * @param {string} [options.fallbackArtwork] shown when the song has no artwork
 * @param {(thumb: HTMLImageElement, address: string) => void} [options.setArtwork] sets the
 *   image's source itself (for example once it nears the screen); default: lazy loading
 * @param {string} [options.title] default: the song's title
 * @param {boolean} [options.downloaded] shows the downloaded mark; default: when the id is
 *   among the downloaded ones
 * @param {string} [options.artists] the artist text; default: its `channel`, else `artist`
 * @param {boolean} [options.wholeArtistLink] one link for the whole artist text
 * @param {boolean} [options.plainArtists] the artist text as plain text, without links
 * @param {string} [options.artistsWrapClass] a span of this class holds the links
 * @param {'known' | 'blank' | 'none'} [options.duration] 'known' (default): a duration cell
 *   when the song has one; 'blank': an empty cell, which keeps the column; 'none': no cell
 * @param {(event: Event, song: object) => void} [options.onMenu] opens the track menu, from
 *   the "More" button and the right-click
 * @param {boolean} [options.more] draws the "More" button; default: when `onMenu` is given.
 *   A list that answers for all its rows at once draws it without `onMenu`
 * @param {boolean} [options.moreNeedsDuration] the "More" button only beside a known duration
 * @param {HTMLElement[]} [options.actions] further controls, before the "More" button
 * @param {(event: MouseEvent) => void} [options.onPlay] a click on the row outside its controls
 * @param {(song: object | null) => void} [options.onHover] the song under the pointer, or null
 */
export function trackRow(song, options = {}) {
  const layout = LAYOUTS[options.layout ?? 'list'] ?? LAYOUTS.list;
  const row = makeElement('div', layout.row);
  row.dataset.videoId = asText(song.videoId);
  row.songRecord = song; // swipe-to-queue, long press and the keyboard read the row's record

  if (options.layout === 'queue') {
    row.draggable = true;
    row.append(makeElement('span', 'icon-mask icon-grip queue-grip'));
  }
  if (options.number !== undefined)
    row.append(makeElement('div', layout.number, String(options.number)));

  if (layout.thumb) {
    const address =
      thumbnailAddress(options.artwork ?? song.thumb) || options.fallbackArtwork || '';
    row.append(artworkImage(layout.thumb, address, options.setArtwork));
  }

  const info = makeElement('div', layout.info);
  const title = makeElement(layout.titleTag, layout.title, options.title ?? asText(song.title));
  if (options.downloaded ?? state.downloadedIds?.has(song.videoId))
    title.insertAdjacentHTML('afterbegin', dlIconSvg);
  const artistLine = makeElement('div', layout.artists);
  let links = artistLine;
  if (options.artistsWrapClass) {
    links = makeElement('span', options.artistsWrapClass);
    links.dataset.videoId = asText(song.videoId);
    artistLine.append(links);
  }
  const artistText = options.artists ?? asText(song.channel || song.artist);
  if (options.plainArtists) links.textContent = artistText;
  else fillArtists(links, artistText, options.wholeArtistLink);
  info.append(title, artistLine);
  row.append(info);

  const duration = asText(song.duration);
  const durationMode = options.duration ?? 'known';
  if (durationMode === 'blank') row.append(makeElement('div', layout.duration));
  else if (durationMode === 'known' && duration)
    row.append(makeElement('div', layout.duration, duration));
  if (options.actions) row.append(...options.actions);

  const { onMenu } = options;
  if ((options.more ?? Boolean(onMenu)) && (duration || !options.moreNeedsDuration)) {
    const more = makeElement('button', layout.more);
    more.type = 'button';
    more.append(makeElement('span', 'icon-mask icon-ellipsis'));
    more.title = 'More';
    more.setAttribute('aria-label', moreLabel(song));
    if (onMenu) {
      more.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation(); // not a click on the row
        onMenu(event, song);
      });
    }
    row.append(more);
  }
  if (onMenu) {
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      onMenu(event, song);
    });
  }
  if (options.onPlay) {
    const { onPlay } = options;
    row.addEventListener('click', (event) => {
      if (/** @type {Element} */ (event.target).closest?.(NOT_THE_ROW)) return;
      onPlay(event);
    });
  }
  if (options.onHover) {
    const { onHover } = options;
    row.addEventListener('mouseenter', () => onHover(song));
    row.addEventListener('mouseleave', () => onHover(null));
  }

  if (!layout.wrapped) return row;
  const wrap = makeElement('div', 'list-item-wrap');
  wrap.append(row);
  return wrap;
}
