// Loudness levelling: the catalogue measures each track (`gainDb`, the gain that
// brings it to a common loudness, and `peak`, its highest sample, 1 = full
// scale). Playback applies that gain through the element's volume, on top of the
// user's volume slider: the slider keeps its meaning, and a track without the
// fields plays as it is.
//
// The element's volume cannot go above 1, so the stage only ever lowers a track:
// loud tracks come down to the common level, and a quiet one is not raised
// (raising it could also clip its peaks). The gain is capped so that the peak
// never goes over full scale.
import { dom } from '../utils/dom.js';
import { safeGetJSON, safeGetStorage } from '../utils/storage.js';
import { TRACK_SNAPSHOT_PREFIX } from '../search/search-data.js';
import { levelFactor, loudnessOf } from './loudness-values.js';

export const LEVELLING_KEY = 'orvel_loudness_levelling';

const measured = new Map(); // track id -> { gainDb, peak }
let userVolume = 0.8;
let trackFactor = 1;

// On unless the user switched it off.
export function levellingEnabled() {
  return safeGetStorage(LEVELLING_KEY, null) !== 'false';
}

// Lists that show tracks hand their records over, so that a start knows them.
export function rememberLoudness(songs) {
  if (!Array.isArray(songs)) return;
  for (const song of songs) {
    const loudness = loudnessOf(song);
    if (loudness && song.videoId) measured.set(String(song.videoId), loudness);
  }
}

// What is known of a track: from a list shown in this run, else from its
// stored snapshot (a track restored after a restart).
function knownLoudness(videoId) {
  return measured.get(videoId) ?? loudnessOf(safeGetJSON(`${TRACK_SNAPSHOT_PREFIX}${videoId}`, null));
}

function applyVolume() {
  if (!dom.audio) return;
  dom.audio.volume = Math.min(1, Math.max(0, userVolume * trackFactor));
}

// The volume slider's value, 0 to 1.
export function setUserVolume(volume) {
  userVolume = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : userVolume;
  applyVolume();
}

// Called at every start: the stage takes the track's gain (or none).
export function levelTrack(videoId) {
  trackFactor = levellingEnabled() ? levelFactor(knownLoudness(String(videoId ?? ''))) : 1;
  applyVolume();
}
