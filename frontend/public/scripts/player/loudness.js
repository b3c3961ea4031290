// Loudness levelling: the catalogue measures each track (`gainDb`, the gain that
// brings it to a common loudness, and `peak`, its highest sample, 1 = full
// scale). Playback applies that gain on top of the user's volume slider: the
// slider keeps its meaning, and a track without the fields plays as it is.
//
// Two stages, one at a time:
// - the element's volume, which can only lower a track (it stops at 1);
// - a Web Audio gain node between the element and the output, made the first
//   time a track needs raising. Once made it carries every track (an element
//   plays through its Web Audio source for good), with the slider in the node.
// The gain is capped so that the peak never goes over full scale. Where Web
// Audio cannot take the element (no AudioContext, an output that does not
// start, a refused source), the volume stage stays.
import { dom } from '../utils/dom.js';
import { safeGetJSON, safeGetStorage } from '../utils/storage.js';
import { TRACK_SNAPSHOT_PREFIX } from '../search/search-data.js';
import { levelFactor, loudnessOf, stageSettings } from './loudness-values.js';

export const LEVELLING_KEY = 'orvel_loudness_levelling';

// Time constant of the gain's moves (slider, pause): quick, but without a click.
const GAIN_SMOOTHING_S = 0.015;

const measured = new Map(); // track id -> { gainDb, peak }
let userVolume = 0.8;
let trackFactor = 1;
let graph = null; // { context, source, gain } once the element plays through Web Audio
let outputContext = null; // the Web Audio output made for the stage, running or not yet
let graphRefused = false; // Web Audio could not take the element: volume stage for good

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

// A paused element's node is silenced at once: the engine may still hold a
// moment of decoded sound that would otherwise play on after the pause.
function audible() {
  return !dom.audio.paused;
}

function applyStage() {
  if (!dom.audio) return;
  const settings = stageSettings({ factor: trackFactor, userVolume, throughGain: Boolean(graph) });
  dom.audio.volume = settings.elementVolume;
  if (graph) {
    // Earlier moves still under way give way to this one.
    const { gain, context } = graph;
    const now = context.currentTime;
    gain.gain.cancelScheduledValues(now);
    gain.gain.setValueAtTime(gain.gain.value, now);
    gain.gain.setTargetAtTime(audible() ? settings.gain : 0, now, GAIN_SMOOTHING_S);
  } else if (settings.needsGain && !graphRefused) {
    startGainStage();
  }
}

// Puts a gain node between the element and the output. The element is handed
// to Web Audio only once the output runs, so that a context the engine keeps
// suspended (no gesture yet, a slow start) never silences playback; until then
// the volume stage goes on, and every track that needs raising asks the output
// to start again (a later start may come with a gesture).
function startGainStage() {
  if (outputContext) {
    if (outputContext.state !== 'running') outputContext.resume().catch(() => {});
    return;
  }
  const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (typeof Context !== 'function') {
    graphRefused = true;
    return;
  }
  try {
    outputContext = new Context();
  } catch (error) {
    refuseGainStage(error);
    return;
  }
  const context = outputContext;
  context.addEventListener('statechange', () => {
    if (context.state === 'running' && !graph && !graphRefused) takeElement(context);
    // An output that the system suspends later (device change) is started again while music plays.
    else if (context.state === 'suspended' && graph && !dom.audio.paused) context.resume().catch(() => {});
  });
  if (context.state === 'running') takeElement(context);
  else context.resume().catch(() => {});
}

function refuseGainStage(error) {
  console.warn('loudness gain stage unavailable, levelling through the volume:', error);
  graphRefused = true;
  outputContext?.close().catch(() => {});
  outputContext = null;
}

function takeElement(context) {
  try {
    const source = context.createMediaElementSource(dom.audio);
    const gain = context.createGain();
    gain.gain.value = 0;
    source.connect(gain).connect(context.destination);
    graph = { context, source, gain };
  } catch (error) {
    refuseGainStage(error);
    return;
  }
  dom.audio.addEventListener('play', applyStage);
  dom.audio.addEventListener('pause', applyStage);
  applyStage();
}

// The volume slider's value, 0 to 1.
export function setUserVolume(volume) {
  userVolume = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : userVolume;
  applyStage();
}

// Called at every start: the stage takes the track's gain (or none).
export function levelTrack(videoId) {
  trackFactor = levellingEnabled() ? levelFactor(knownLoudness(String(videoId ?? ''))) : 1;
  applyStage();
}

// The gain stage's nodes once the element plays through it, else null (for
// tests and benchmarks).
export function gainStage() {
  return graph ? { ...graph } : null;
}
