// The Recents view: the play history, newest first, as numbered rows from which
// any track plays again. The rows keep their order until the view is shown again,
// even as playing moves a track to the front of the history.
import { state } from '../state.js';
import { dom, makeElement, resultsGrid } from '../utils/dom.js';
import { asText } from '../utils/helpers.js';
import { trackRow } from '../ui/track-row.js';
import { playSong } from '../player/audio-core.js';
import { showCtxMenu } from '../menus/context-menu.js';
import { highlightActive, setViewTitle, showHomeView } from '../ui/navigation.js';
import { setCurrentIndex, setCurrentList, setHoveredQueueSong } from '../queue/queue-manager.js';

// The history's records as the rows show and play them.
export function recentPlaySongs(history) {
  return (Array.isArray(history) ? history : [])
    .filter((play) => play !== null && typeof play === 'object')
    .map((play) => ({
      videoId: asText(play.videoId).trim(),
      title: asText(play.title),
      thumb: asText(play.thumb),
      channel: asText(play.artist),
      artist: asText(play.artist),
      duration: play.duration ?? '',
    }));
}

function recentRow(song, position, onPlay) {
  return trackRow(song, {
    number: position + 1,
    title: song.title || 'Unknown',
    fallbackArtwork: 'icon.png',
    duration: 'blank',
    onMenu: showCtxMenu,
    onPlay: () => onPlay(position),
  });
}

export function renderRecentPlays() {
  setHoveredQueueSong(null);
  const grid = document.getElementById('resultsGrid');
  if (!grid) return;
  grid.className = 'list-grid';
  grid.style.removeProperty('grid-template-columns');
  grid.replaceChildren();

  const songs = recentPlaySongs(state.playHistory);
  if (songs.length === 0) {
    grid.append(makeElement('p', 'dim-message', 'No recently played songs yet.'));
    return;
  }
  // The list as drawn is what a row click plays from; the playback context stays.
  const play = (position) => {
    setCurrentList(songs);
    setCurrentIndex(position);
    const song = songs[position];
    playSong(song.videoId, song.title, song.thumb, song.artist, '', song.duration);
  };
  const rows = document.createDocumentFragment();
  songs.forEach((song, position) => rows.append(recentRow(song, position, play)));
  grid.append(rows);
  highlightActive();
}

// The recents view: the recent plays in the main area.
export function showRecentsView() {
  resultsGrid()?.replaceChildren();
  showHomeView();
  setViewTitle('Recents');
  if (dom.sectionLabel) dom.sectionLabel.textContent = 'Recently played';
  renderRecentPlays();
}
