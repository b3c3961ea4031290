// The album page: a hero with the cover, title, artists, year, track count and
// length, Play All and Shuffle, and the numbered track list, which is the
// playback context. Each album shown goes to the front of the recent albums.
import { dom, makeElement } from '../utils/dom.js';
import { asText, shuffleSongsCopy } from '../utils/helpers.js';
import { safeGetStorage, safeSetStorage } from '../utils/storage.js';
import { setHoveredQueueSong } from '../queue/queue-manager.js';
import { flashToast } from '../ui/toast.js';
import { trackRow } from '../ui/track-row.js';
import { saveSongsForOffline } from '../library/offline.js';
import { highlightActive, pageLoadFinished, setViewTitle } from '../ui/navigation.js';
import {
  RECENT_ALBUMS_KEY,
  albumRequestPath,
  albumSongRecords,
  listField,
  recentAlbumRecord,
  totalMinutes,
  withRecentAlbum,
} from './page-data.js';
import { discHeading, discSections, releaseTypeName } from './browse-data.js';
import {
  artistLinks,
  emptyListGrid,
  iconButton,
  image,
  loadPageReply,
  openPage,
  openTrackMenu,
  playFromPageList,
  playListPosition,
  showPageMessage,
  tintFromArtwork,
  useAsContext,
} from './page-view.js';

export function saveRecentAlbum(album) {
  try {
    safeSetStorage(
      RECENT_ALBUMS_KEY,
      JSON.stringify(withRecentAlbum(safeGetStorage(RECENT_ALBUMS_KEY, null), album)),
    );
  } catch {
    // the list is a convenience; a failure to keep it changes nothing else
  }
}

// ---- shared with the track page ----

// The hero and the action row of an album-like page. `details`: cover, title,
// artist text, type label and the meta spans.
export function albumHero({ cover, title, artist, typeLabel, meta, extra = null }) {
  const hero = makeElement('div', 'album-spotify-hero');
  const inner = makeElement('div', 'album-spotify-inner');
  const art = makeElement('div', 'album-art-wrap');
  art.append(image('album-art', cover, title));
  const info = makeElement('div', 'album-meta-wrap');
  const metaLine = makeElement('div', 'album-spotify-meta');
  for (const text of meta) metaLine.append(makeElement('span', '', text));
  info.append(
    makeElement('div', 'album-type-label', typeLabel),
    makeElement('h1', 'album-spotify-title', title),
    artistLinks('album-spotify-artist', artist),
    metaLine,
  );
  if (extra) info.append(extra);
  inner.append(art, info);
  hero.append(inner);
  return hero;
}

export function trackListHeader() {
  const header = makeElement('div', 'album-track-header');
  const clock = makeElement('div', 'album-track-header-duration');
  clock.append(makeElement('span', 'icon-mask icon-clock'));
  clock.setAttribute('role', 'img');
  clock.setAttribute('aria-label', 'Duration');
  header.append(
    makeElement('div', 'album-track-header-num', '#'),
    makeElement('div', 'album-track-header-title', 'Title'),
    clock,
  );
  return header;
}

// One row of an album-like track list. `onPlay` runs on a click that does not
// land on an artist link or the menu button. The duration cell stays when the
// track has none, so that the grid's columns line up.
export function albumTrackRow(song, number, onPlay) {
  return trackRow(song, {
    layout: 'album',
    number,
    duration: asText(song.duration) ? 'known' : 'blank',
    onMenu: openTrackMenu,
    onPlay: () => onPlay(),
    onHover: setHoveredQueueSong,
  });
}

// ---- the page ----

// Keeps the album's tracks in the offline store; the Downloads list shows them arrive.
function saveOfflineButton(songs, title) {
  const button = makeElement('button', 'album-save-offline');
  button.type = 'button';
  button.title = 'Save for offline';
  button.append(
    makeElement('span', 'icon-mask icon-save-offline'),
    makeElement('span', '', 'Save for offline'),
  );
  button.addEventListener('click', () => {
    saveSongsForOffline(songs, title).catch((error) => {
      console.error('Could not queue the downloads:', error);
      flashToast('Unable to queue these songs for download.', 'error');
    });
  });
  return button;
}

function drawAlbumPage(reply, albumId, isCurrent) {
  const title = asText(reply.album) || 'Album';
  const source = { type: 'album', id: albumId };
  const songs = albumSongRecords(reply);
  setViewTitle(title);
  if (dom.sectionLabel) dom.sectionLabel.textContent = '';
  useAsContext(songs, source);

  const tracks = listField(reply, 'tracks');
  const meta = [];
  if (asText(reply.year).trim()) meta.push(asText(reply.year).trim());
  meta.push(
    `${Array.isArray(reply.tracks) ? reply.tracks.length : 0} songs`,
    `${totalMinutes(tracks)} min`,
  );

  const cover = asText(reply.cover);
  const hero = albumHero({
    cover,
    title,
    artist: asText(reply.artist),
    typeLabel: releaseTypeName(reply.type),
    meta,
  });
  const actions = makeElement('div', 'album-spotify-actions');
  const playAll = iconButton('album-spotify-play', 'Play All', 'icon-play');
  const shuffle = iconButton('album-spotify-shuffle', 'Shuffle', 'icon-shuffle');
  actions.append(playAll, shuffle, saveOfflineButton(songs, title));

  // The rows stay siblings under their disc headings: the playing mark reads one
  // list as the rows of one parent.
  const list = makeElement('div', 'album-track-list');
  const headingBefore = new Map();
  // the tracks that became songs (those with an id), in the same order
  const playable = tracks.filter((track) => asText(track.id).trim());
  for (const disc of discSections(playable)) headingBefore.set(disc.positions[0], disc);
  let numberOnDisc = 0;
  songs.forEach((song, position) => {
    const disc = headingBefore.get(position);
    if (disc) {
      list.append(makeElement('h3', 'album-disc-heading', discHeading(disc)));
      numberOnDisc = 0;
    }
    numberOnDisc += 1;
    list.append(
      albumTrackRow(song, numberOnDisc, () =>
        playFromPageList(songs, position, source, { album: title }),
      ),
    );
  });

  playAll.addEventListener('click', () => {
    if (songs.length > 0) playFromPageList(songs, 0, source);
  });
  shuffle.addEventListener('click', () => {
    if (songs.length === 0) return;
    useAsContext(shuffleSongsCopy(songs), source);
    playListPosition(0);
  });

  const wrap = makeElement('div', 'album-page-wrap');
  wrap.append(hero, actions, trackListHeader(), list);
  emptyListGrid().append(wrap);
  tintFromArtwork(hero, cover, isCurrent);
  highlightActive();
}

export async function albumPageHandler(albumId) {
  const id = asText(albumId);
  const isCurrent = openPage(
    { type: 'album', id },
    { title: 'Album', label: 'Loading album...', skeletons: 10 },
  );
  const loaded = await loadPageReply(albumRequestPath(id), isCurrent, {
    failure: 'Could not load album tracks.',
    logLabel: 'Album page load error:',
  });
  if (!loaded) return;
  const { reply } = loaded;
  if (listField(reply, 'tracks').length === 0) {
    showPageMessage('No tracks found for this album.');
  } else {
    saveRecentAlbum(recentAlbumRecord(id, reply));
    drawAlbumPage(reply, id, isCurrent);
  }
  pageLoadFinished(isCurrent);
}
