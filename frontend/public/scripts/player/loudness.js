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
//   The second element that the next track waits on gets its own node.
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
// Each element has its own track's factor and, once taken by Web Audio, its own
// gain node: the next track waiting on a second element is levelled before it
// sounds, while the one ending still plays at its own level.
const factors = new Map(); // element -> factor
const graphs = new Map(); // element -> { source, gain } once it plays through Web Audio
let outputContext = null; // the Web Audio output made for the stage, running or not yet
let outputRuns = false; // the output ran once: every levelled element plays through it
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
  return (
    measured.get(videoId) ?? loudnessOf(safeGetJSON(`${TRACK_SNAPSHOT_PREFIX}${videoId}`, null))
  );
}

// A paused element's node is silenced at once: the engine may still hold a
// moment of decoded sound that would otherwise play on after the pause.
// `sounding` is an element about to be started, whose "play" comes too late.
function applyStage(element, { sounding = !element.paused } = {}) {
  if (!element) return;
  const factor = factors.get(element) ?? 1;
  if (outputRuns && !graphs.has(element) && !graphRefused) takeElement(outputContext, element);
  const graph = graphs.get(element);
  const settings = stageSettings({
    factor,
    userVolume,
    throughGain: Boolean(graph),
  });
  element.volume = settings.elementVolume;
  if (graph) {
    // Earlier moves still under way give way to this one.
    const { gain } = graph;
    const now = outputContext.currentTime;
    gain.gain.cancelScheduledValues(now);
    gain.gain.setValueAtTime(gain.gain.value, now);
    gain.gain.setTargetAtTime(sounding ? settings.gain : 0, now, GAIN_SMOOTHING_S);
  } else if (settings.needsGain && !graphRefused) {
    startGainStage();
  }
}

function applyAllStages() {
  for (const element of factors.keys()) applyStage(element);
}

// Puts a gain node between the elements and the output. An element is handed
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
    if (context.state === 'running' && !outputRuns && !graphRefused) {
      outputRuns = true;
      applyAllStages();
    } else if (context.state === 'suspended' && graphs.size > 0 && !dom.audio.paused) {
      // An output that the system suspends later (device change) is started again while music plays.
      context.resume().catch(() => {});
    }
  });
  if (context.state === 'running') {
    outputRuns = true;
    applyAllStages();
  } else {
    context.resume().catch(() => {});
  }
}

function refuseGainStage(error) {
  console.warn('loudness gain stage unavailable, levelling through the volume:', error);
  graphRefused = true;
  outputRuns = false;
  outputContext?.close().catch(() => {});
  outputContext = null;
}

function takeElement(context, element) {
  try {
    const source = context.createMediaElementSource(element);
    const gain = context.createGain();
    gain.gain.value = 0;
    source.connect(gain).connect(context.destination);
    graphs.set(element, { source, gain });
  } catch (error) {
    refuseGainStage(error);
    return;
  }
  const follow = () => applyStage(element);
  element.addEventListener('play', follow);
  element.addEventListener('pause', follow);
}

// The volume slider's value, 0 to 1.
export function setUserVolume(volume) {
  userVolume = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : userVolume;
  if (!factors.has(dom.audio)) factors.set(dom.audio, 1);
  applyAllStages();
}

// Called at every start: the element (the page's, or the one the next track
// waits on) takes the track's gain, or none. With `sounding`, the element is
// about to be started and its node opens now rather than at its "play".
/**
 * @param {string} videoId
 * @param {HTMLMediaElement} [element]
 * @param {{ sounding?: boolean }} [options]
 */
export function levelTrack(videoId, element = dom.audio, { sounding } = {}) {
  if (!element) return;
  factors.set(element, levellingEnabled() ? levelFactor(knownLoudness(String(videoId ?? ''))) : 1);
  applyStage(element, sounding === undefined ? {} : { sounding });
}

// The gain stage's nodes of the page's element once it plays through one, else
// null (for tests and benchmarks).
export function gainStage() {
  const graph = graphs.get(dom.audio);
  return graph && outputContext ? { context: outputContext, ...graph } : null;
}
