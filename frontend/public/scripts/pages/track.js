// The track page: one track in the album page's layout, with a link to its album
// when known. It draws from what this program already knows of the track (its
// snapshot, the current list, the play queue) and asks the catalogue only when
// nothing is known, so that shared links open without the server.
import { state } from '../state.js';
import { dom, makeElement } from '../utils/dom.js';
import { safeGetStorage, safeSetStorage } from '../utils/storage.js';
import {
  highlightActive,
  openPageAddress,
  pageLoadFinished,
  setViewTitle,
} from '../ui/navigation.js';
import { trackSnapshot } from '../search/search-data.js';
import {
  albumAddress,
  knownTrackDetails,
  trackDetailsFromReply,
  trackRequestPath,
  trackSnapshotKeyFor,
} from './page-data.js';
import { albumHero, albumTrackRow, trackListHeader } from './album.js';
import {
  emptyListGrid,
  fetchJsonIfOk,
  iconButton,
  openPage,
  playFromPageList,
  showPageMessage,
  tintFromArtwork,
  useAsContext,
} from './page-view.js';
import { asText } from '../utils/values.js';

async function findTrackDetails(id) {
  const known = knownTrackDetails(id, {
    snapshotText: safeGetStorage(trackSnapshotKeyFor(id), null),
    currentList: state.currentSearchList,
    queue: state.queue,
  });
  if (known) return known;
  return trackDetailsFromReply(await fetchJsonIfOk(trackRequestPath(id)));
}

function albumLink(details) {
  const link = makeElement('a', 'track-album-link', details.album || 'Album');
  link.href = albumAddress(details.albumId);
  link.addEventListener('click', (event) => {
    event.preventDefault(); // the same address again must still open the album
    openPageAddress(albumAddress(details.albumId));
  });
  return link;
}

function drawTrackPage(id, details, isCurrent) {
  setViewTitle(details.title);
  if (dom.sectionLabel) dom.sectionLabel.textContent = '';
  const song = {
    videoId: id.trim(),
    title: details.title || 'Unknown',
    thumb: details.cover,
    channel: details.artist,
    duration: details.duration,
  };
  safeSetStorage(trackSnapshotKeyFor(id), JSON.stringify(trackSnapshot(song)));
  const songs = [song];
  useAsContext(songs, { type: 'track', id });

  const minutes = details.duration_ms ? Math.floor(details.duration_ms / 60000) : 0;
  const meta = ['1 song'];
  if (minutes > 0) meta.push(`${minutes} min`);
  const hero = albumHero({
    cover: details.cover,
    title: details.title,
    artist: details.artist,
    typeLabel: 'SINGLE',
    meta,
    extra: details.albumId ? albumLink(details) : null,
  });
  const play = () => playFromPageList(songs, 0, { type: 'track', id });
  const actions = makeElement('div', 'album-spotify-actions');
  const playButton = iconButton('album-spotify-play', 'Play', 'icon-play');
  playButton.addEventListener('click', play);
  actions.append(playButton);
  const list = makeElement('div', 'album-track-list');
  list.append(albumTrackRow(song, 1, play));

  const wrap = makeElement('div', 'album-page-wrap');
  wrap.append(hero, actions, trackListHeader(), list);
  emptyListGrid().append(wrap);
  tintFromArtwork(hero, details.cover, isCurrent);
  highlightActive();
}

export async function trackPageHandler(trackId) {
  const id = asText(trackId);
  const isCurrent = openPage(
    { type: 'track', id },
    { title: 'Track', label: 'Loading track...', skeletons: 4 },
  );
  try {
    const details = await findTrackDetails(id);
    if (!isCurrent()) return;
    if (!details)
      showPageMessage('Could not load track. Try playing this track first, then share it.');
    else drawTrackPage(id, details, isCurrent);
  } catch (error) {
    if (!isCurrent()) return;
    console.error('Track page load error:', error);
    showPageMessage('Could not load track.');
  }
  pageLoadFinished(isCurrent);
}
