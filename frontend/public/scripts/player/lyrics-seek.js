// Jumping in the track from the lyrics: a click on a line lands just before it,
// dot k of the opening interlude k thirds into the silence.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { playMusic } from '../queue/transport.js';
import { DOT_COUNT } from './lyrics-markup.js';
import { gapOf, updateLyrics } from './lyrics-highlight.js';

const SEEK_LEAD_SECONDS = 0.05; // land just before the line, so it lights on arrival

function seekTo(seconds) {
  const audio = dom.audio;
  if (!audio) return;
  audio.currentTime = seconds;
  updateLyrics(seconds);
  if (audio.paused) playMusic();
}

// Dot k of the interlude leads to the point k thirds into the silence.
export function bindInterludeDots(box) {
  const interlude = box.querySelector('.lyrics-dots-interlude');
  if (!interlude) return;
  const entry = state.syncedLyrics[Number(interlude.dataset.index)];
  if (!entry?.isDot) return;
  interlude.querySelectorAll('.lyrics-dot').forEach((dot, k) => {
    dot.addEventListener('click', (event) => {
      event.stopPropagation();
      const end = Number.isFinite(entry.gapEnd) ? entry.gapEnd : dom.audio?.duration || 0;
      seekTo(entry.gapStart + (gapOf(entry.gapStart, end) * k) / DOT_COUNT);
    });
  });
}

// The point k thirds into the interlude's silence that dot k of `interlude` leads to.
function interludeDotTime(interlude, dot) {
  const entry = state.syncedLyrics[Number(interlude.dataset.index)];
  if (!entry?.isDot) return null;
  const k = [...interlude.getElementsByClassName('lyrics-dot')].indexOf(dot);
  const end = Number.isFinite(entry.gapEnd) ? entry.gapEnd : dom.audio?.duration || 0;
  return entry.gapStart + (gapOf(entry.gapStart, end) * Math.max(0, k)) / DOT_COUNT;
}

// A click on a line (in either box) jumps to just before it. The full player's
// copy has no actions of its own, so its interlude dots are served here too.
export function handleLyricsLineClick(event) {
  const dot = event.target.closest?.('.lyrics-dots-interlude .lyrics-dot');
  if (dot && event.currentTarget.contains(dot)) {
    const time = interludeDotTime(dot.closest('.lyrics-dots-interlude'), dot);
    if (time !== null) {
      seekTo(time);
      return;
    }
  }
  const line = event.target.closest('.lyrics-line');
  if (!line || !event.currentTarget.contains(line)) return;
  const text = line.dataset.index;
  const index = /^\d+$/.test(text ?? '') ? Number(text) : -1;
  if (index < 0 || index >= state.syncedLyrics.length) return;
  const time = state.syncedLyrics[index]?.time;
  if (typeof time !== 'number' || !Number.isFinite(time)) return;
  seekTo(Math.max(0, time - SEEK_LEAD_SECONDS));
}
