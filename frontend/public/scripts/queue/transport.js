// What Play, Next and Previous do, and what follows a track that ends: the play
// queue first, then the playback context, then the list on screen.
import { state } from '../state.js';
import { asText, occurrenceAt, positionOfOccurrence, wrapIndex } from '../utils/helpers.js';
import { playSong, resumeMusic } from '../player/audio-core.js';
import { cleanupOfflineTemp } from '../player/offline-playback.js';
import { onPlayerEvent } from '../player/player-events.js';
import { highlightActive } from '../ui/navigation.js';
import {
  persistPlaybackContext,
  playFromQueue,
  reshuffleCurrentList,
  setCurrentIndex,
  setPlaybackPosition,
  syncSearchPlaybackIndexByListPosition,
  syncSearchPlaybackIndexBySongId,
} from './queue-manager.js';

function playEntry(entry) {
  playSong(entry.videoId, entry.title, entry.thumb, entry.channel, '', entry.duration);
  highlightActive();
}

// Play with no track in the deck starts the first track of the list on screen
// (as a click on its row would), or does nothing when there is none.
function playFirstOfCurrentList() {
  const list = Array.isArray(state.currentSearchList) ? state.currentSearchList : [];
  const first = list.find((song) => asText(song?.videoId).trim());
  if (!first) return;
  setCurrentIndex(list.indexOf(first));
  if (Array.isArray(state.searchPlaybackQueue) && state.searchPlaybackQueue.length > 0) {
    syncSearchPlaybackIndexByListPosition(list, state.currentIndex);
  }
  playEntry(first);
}

// Play: the track in the deck resumes; with none, the list on screen starts.
export function playMusic() {
  if (!state.currentSongId) {
    playFirstOfCurrentList();
    return;
  }
  resumeMusic();
}

// `direction`: 1 next, -1 previous, 0 replay the current position.
export function changeTrack(direction) {
  const step = direction === 1 || direction === -1 ? direction : 0;

  if (step === 1 && Array.isArray(state.queue) && state.queue.length > 0) {
    playFromQueue();
    return;
  }

  const context = state.searchPlaybackQueue;
  if (Array.isArray(context) && context.length > 0) {
    if (state.searchPlaybackIndex < 0) syncSearchPlaybackIndexBySongId(state.currentSongId);
    let index = state.searchPlaybackIndex;
    index = index < 0 ? 0 : wrapIndex(index + step, context.length);
    setPlaybackPosition(index);
    const entry = context[index];
    if (!entry) return;
    const list = Array.isArray(state.currentSearchList) ? state.currentSearchList : [];
    setCurrentIndex(positionOfOccurrence(list, entry.videoId, occurrenceAt(context, index)));
    persistPlaybackContext();
    playEntry(entry);
    return;
  }

  const list = state.currentSearchList;
  if (!Array.isArray(list) || list.length === 0) return;
  let index = state.currentIndex;
  if (state.shuffleOn && step !== 0) {
    index += step;
    if (index < 0) {
      index = list.length - 1;
    } else if (index >= list.length) {
      reshuffleCurrentList();
      index = 0;
    }
  } else {
    index = wrapIndex(index + step, list.length);
  }
  setCurrentIndex(index);
  const entry = list[index];
  if (entry) playEntry(entry);
}

// The end-of-track rule, run when the engine raises "songend". Repeat comes
// before the play queue.
export function handleTrackEnd() {
  if (state.offlinePlaybackMode) cleanupOfflineTemp();
  if (state.repeatOn) changeTrack(0);
  else if (Array.isArray(state.queue) && state.queue.length > 0) playFromQueue();
  else changeTrack(1);
}

onPlayerEvent('songend', () => handleTrackEnd());

/** @param {boolean} on */
export function setShuffle(on) {
  state.shuffleOn = on;
}

/** @param {boolean} on whether the end of a track replays it */
export function setRepeat(on) {
  state.repeatOn = on;
}
