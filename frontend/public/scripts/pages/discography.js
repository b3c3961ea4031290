// The discography view: every release of an artist with all its tracks, newest
// first, albums before singles and EPs. A click on a track makes its release the
// playback context.
import { makeElement, resultsGrid } from '../utils/dom.js';
import { asText } from '../utils/helpers.js';
import { setHoveredQueueSong } from '../queue/queue-manager.js';
import { trackRow } from '../ui/track-row.js';
import { highlightActive, pageLoadFinished } from '../ui/navigation.js';
import {
  albumRequestPath,
  albumSongRecords,
  artistRequestPath,
  groupReleases,
  listField,
} from './page-data.js';
import {
  emptyListGrid,
  fetchJsonIfOk,
  image,
  loadPageReply,
  openPage,
  openTrackMenu,
  playListPosition,
  section,
  showPageMessage,
  useAsContext,
} from './page-view.js';

export function discographyTitle(artistName) {
  return `${artistName} \u2022  Discography`;
}

function releaseTrackRow(song, position, songs, artistName) {
  return trackRow(song, {
    number: position + 1,
    artistsWrapClass: 'playlist-track-artist',
    moreNeedsDuration: true,
    onMenu: openTrackMenu,
    onHover: setHoveredQueueSong,
    onPlay: () => {
      useAsContext(songs, { type: 'artist', id: artistName });
      playListPosition(position);
    },
  });
}

function releaseEntry(release, songs, artistName) {
  const entry = makeElement('div', 'discog-entry');
  const header = makeElement('div', 'discog-header');
  const info = makeElement('div', 'discog-info');
  info.append(
    makeElement('div', 'discog-title', asText(release.title)),
    makeElement('div', 'discog-year', asText(release.year)),
  );
  header.append(image('discog-cover', asText(release.cover), asText(release.title)), info);
  entry.append(header);
  if (songs.length > 0) {
    const list = makeElement('div', 'discog-tracks');
    songs.forEach((song, position) =>
      list.append(releaseTrackRow(song, position, songs, artistName)),
    );
    entry.append(list);
  }
  return entry;
}

// The tracks of every release at once; a release without id, a failed request
// or a reply without tracks gives none.
function releaseTracks(releases) {
  return Promise.all(
    releases.map(async (release) => {
      const id = asText(release.id).trim();
      if (!id) return [];
      const reply = await fetchJsonIfOk(albumRequestPath(id, { encode: false }));
      return albumSongRecords(reply, { cover: asText(release.cover) });
    }),
  );
}

// Draws one section once all its releases have their tracks; false when the
// view was left meanwhile.
async function drawSection(heading, releases, artistName, isCurrent) {
  if (releases.length === 0) return true;
  const node = section('artist-section', heading);
  resultsGrid().append(node);
  const tracks = await releaseTracks(releases);
  if (!isCurrent()) return false;
  releases.forEach((release, position) =>
    node.append(releaseEntry(release, tracks[position], artistName)),
  );
  highlightActive();
  return true;
}

export async function showDiscographyView(artistName) {
  const name = asText(artistName);
  const isCurrent = openPage(
    { type: 'discography', id: name },
    { title: discographyTitle(name), skeletons: 5, clearRail: true },
  );
  const loaded = await loadPageReply(artistRequestPath(name), isCurrent, {
    failure: 'Could not load discography.',
    logLabel: 'Discography load error:',
  });
  if (!loaded) return;
  const { reply } = loaded;
  // An unknown artist is said so; a known one without releases leaves the grid empty.
  if (!reply || typeof reply !== 'object' || !reply.artist) {
    showPageMessage('No releases found for this artist.');
    pageLoadFinished(isCurrent);
    return;
  }
  const { albums, singles } = groupReleases(listField(reply, 'albums'));
  emptyListGrid();
  if (await drawSection('Albums', albums, name, isCurrent)) {
    await drawSection('Singles & EPs', singles, name, isCurrent);
  }
  pageLoadFinished(isCurrent);
}
