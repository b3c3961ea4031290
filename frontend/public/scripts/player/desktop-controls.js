// The desktop's media controls show and set more than a media session carries:
// the volume, repeat and shuffle, and where the user seeked to. The desktop host
// gives the page `__orvelPlayerControls` for them; elsewhere there is none, and
// this does nothing.
import { state } from '../state.js';
import { byId, dom } from '../utils/dom.js';
import { onAudioEvent } from './audio-element.js';

const SWITCHES = { shuffle: 'shuffleBtn', repeat: 'repeatBtn' };
const MIRRORED_SWITCHES = ['shuffleBtn', 'repeatBtn', 'fpShuffle', 'fpRepeat'];

// Where the page's own last seek went: the "seeked" that lands there is not the
// user's. A seek to where the element already stands may raise no event at all,
// so the mark is matched by place, never left to swallow the user's next seek.
let quietSeekTarget = null;
// An element lands a seek on a frame near the asked second, not on it.
const QUIET_SEEK_SLACK_SECONDS = 0.25;
let settledGeneration = -1; // the start whose seeks are the user's from now on

function controls() {
  return globalThis.__orvelPlayerControls || null;
}

// Without repeat the end of the list starts it again, so the list loops either way.
export function loopStatus(s = state) {
  return s.repeatOn ? 'Track' : 'Playlist';
}

export function reportPlayerSettings() {
  const bar = dom.volumeBar;
  controls()?.report({
    volume: Number(bar?.value ?? 80) / 100,
    loop: loopStatus(),
    shuffle: Boolean(state.shuffleOn),
  });
}

// Moves the slider as a drag would, so that its own listeners follow.
function setVolume(volume) {
  const bar = dom.volumeBar;
  if (!bar || !Number.isFinite(volume)) return;
  bar.value = String(Math.round(Math.min(1, Math.max(0, volume)) * 100));
  bar.dispatchEvent(new Event('input'));
}

// The transport's button, as a click would switch it.
function setSwitch(name, on) {
  const current = name === 'shuffle' ? state.shuffleOn : state.repeatOn;
  if (Boolean(current) !== on) byId(SWITCHES[name])?.click();
  else reportPlayerSettings(); // the controls asked for what is already so: tell them again
}

// A seek the page makes itself (a restored track put at its second, a stop going
// to 0:00) is not announced as the user's.
export function seekQuietly(audio, seconds) {
  quietSeekTarget = audio.readyState >= 1 ? seconds : null;
  audio.currentTime = seconds;
}

// From here on a seek of the current track is the user's: the start's own
// positioning (the stream attached, a restore) is behind it.
export function markStartSettled() {
  settledGeneration = state.playGeneration;
}

function announceSeek() {
  const target = quietSeekTarget;
  quietSeekTarget = null;
  if (target !== null && Math.abs(dom.audio.currentTime - target) < QUIET_SEEK_SLACK_SECONDS)
    return;
  if (settledGeneration !== state.playGeneration) return;
  controls()?.seeked(dom.audio.currentTime);
}

export function wireDesktopControls() {
  const bridge = controls();
  if (!bridge) return;
  bridge.setHandler('setvolume', setVolume);
  bridge.setHandler('setloop', (loop) => setSwitch('repeat', loop === 'Track'));
  bridge.setHandler('setshuffle', (on) => setSwitch('shuffle', Boolean(on)));
  onAudioEvent('playing', markStartSettled);
  // The track that stood by for a gapless switch is playing when it takes over.
  onAudioEvent('timeupdate', () => {
    if (!dom.audio.paused) markStartSettled();
  });
  onAudioEvent('seeked', announceSeek);
  for (const slider of [dom.volumeBar, dom.fpVolume])
    slider?.addEventListener('input', () => queueMicrotask(reportPlayerSettings));
  // Several modules switch these (the transport, the full player, an artist's
  // shuffle); their class is what they all set.
  const observer = new MutationObserver(() => reportPlayerSettings());
  for (const id of MIRRORED_SWITCHES) {
    const button = byId(id);
    if (button) observer.observe(button, { attributes: true, attributeFilter: ['class'] });
  }
  reportPlayerSettings();
}
